#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/removal/removal_guard.h"
#include "platform/locations.h"
#include "platform/file_facts.h"
#include "platform/helper_process.h"
#include "support/bind_mount.h"
#include "support/mount_namespace.h"
#include "support/refused_removal.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;

class IgnoreList : public TestEnv {};

TEST_F(IgnoreList, NoFileMeansEmptyAndNothingCreated) {
    EXPECT_TRUE(Ignores::paths().empty());
    EXPECT_FALSE(Ignores::isIgnored(home() / "x"));
    EXPECT_FALSE(std::filesystem::exists(Locations::supportFolder()));
}

TEST_F(IgnoreList, FileIsWrittenByteForByte) {
    ASSERT_EQ(Ignores::add("/b"), Ignores::Edit::changed);
    ASSERT_EQ(Ignores::add("/a"), Ignores::Edit::changed);
    const std::string expected =
        "# Vessiltane ignore list.\n"
        "# One absolute path per line. Anything listed here \xE2\x80\x94 and everything\n"
        "# inside it \xE2\x80\x94 is never scanned and never removed.\n"
        "#\n"
        "/a\n/b\n";
    EXPECT_EQ(Ignores::header.size(), 150u);
    EXPECT_EQ(readFile(Ignores::fileURL()), expected);
    // The process keeps insertion order; the file is sorted.
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/b", "/a"}));
    ASSERT_EQ(Ignores::remove("/b"), Ignores::Edit::changed);
    ASSERT_EQ(Ignores::remove("/a"), Ignores::Edit::changed);
    EXPECT_EQ(readFile(Ignores::fileURL()), std::string(Ignores::header) + "\n");
}

TEST_F(IgnoreList, TildeExpansionOnAddButNotOnRemove) {
    const std::string projects = home().string() + "/Projects";
    EXPECT_EQ(Ignores::add("~/Projects"), Ignores::Edit::changed);
    EXPECT_EQ(Ignores::paths(), std::vector<std::string>{projects});
    EXPECT_EQ(Ignores::add("~/Projects"), Ignores::Edit::unchanged);
    EXPECT_EQ(Ignores::add(projects), Ignores::Edit::unchanged);
    EXPECT_EQ(Ignores::remove("~/Projects"), Ignores::Edit::unchanged);
    EXPECT_EQ(Ignores::remove(projects), Ignores::Edit::changed);

    // "~name" is that user's home folder.
    passwd* pw = ::getpwnam("root");
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(Locations::expandTilde("~root/Keep"), std::string(pw->pw_dir) + "/Keep");
    EXPECT_EQ(Locations::expandTilde("~no-such-user-here/x"), "~no-such-user-here/x");
}

TEST_F(IgnoreList, HandEditedFileAndMatching) {
    writeFile(Ignores::fileURL(),
              "# my list\n"
              "   /Volumes/Archive  \n"
              "\n"
              "   # a note\n"
              "/Users/me/Keep\r\n"
              "/Users/me/Keep\n"
              "/Users/me/Folder/\n"
              "relative/path\n"
              "/with#hash\n"
              "/Users/me/Docs/../Kept\n"
              "/Users/me//Doubled/./here\n");
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/Volumes/Archive", "/Users/me/Keep", "/Users/me/Keep",
                                                         "/Users/me/Folder/", "relative/path", "/with#hash",
                                                         "/Users/me/Docs/../Kept", "/Users/me//Doubled/./here"}));
    struct Case {
        const char* path;
        bool ignored;
    } cases[] = {
        {"/Users/me/Keep", true},         {"/Users/me/Keep/a/b.txt", true},
        {"/Users/me/Keeper", false},      {"/Users/me/Other/../Keep/x", true},
        {"/Users/me/Folder", true},       {"/Users/me/Folder/inside", true},
        {"/Volumes/Archive/x", true},     {"/relative/path", false},
        {"/with#hash", true},             {"/Users/me", false},
        // An entry written with "..", "." or doubled slashes keeps the place it names.
        {"/Users/me/Kept/x", true},       {"/Users/me/Doubled/here", true},
        {"/Users/me/Docs", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Ignores::isIgnored(c.path), c.ignored) << c.path;
    // The relative entry protects nothing anyone can tell: removal stops until it is mended.
    EXPECT_EQ(Ignores::unreadable(), "its entry \"relative/path\" is not an absolute path");
    EXPECT_EQ(Ignores::remove("relative/path"), Ignores::Edit::changed);
    EXPECT_EQ(Ignores::unreadable(), std::nullopt);
    // One remove drops both copies.
    EXPECT_EQ(Ignores::remove("/Users/me/Keep"), Ignores::Edit::changed);
    EXPECT_FALSE(Ignores::isIgnored("/Users/me/Keep"));
}

TEST_F(IgnoreList, CanonicallyEquivalentPathsMatch) {
    ASSERT_EQ(Ignores::add("/Users/me/Caf\xC3\xA9"), Ignores::Edit::changed);  // composed é
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/Cafe\xCC\x81/menu.txt"));       // decomposed é
    EXPECT_EQ(Ignores::add("/Users/me/Cafe\xCC\x81"), Ignores::Edit::unchanged);
}

TEST_F(IgnoreList, FailedWriteIsReportedAndForgotten) {
    // A file standing where the support folder should be: even root cannot write.
    writeFile(home() / "Library/Application Support/Vessiltane", "not a folder");
    EXPECT_EQ(Ignores::add("/Users/me/Projects"), Ignores::Edit::writeFailed);
    EXPECT_TRUE(Ignores::paths().empty());
    EXPECT_FALSE(Ignores::isIgnored("/Users/me/Projects"));
}

// Whatever add() accepts reads back from the file as exactly that entry;
// whatever would read back as another entry (or none) is refused.
TEST_F(IgnoreList, AnEntryIsStoredOnlyWhenItReadsBackExactly) {
    const std::string h = home().string();
    struct Case {
        std::string entry;
        bool stored;
    } cases[] = {
        {"/Users/me/Keep", true},
        {"/Users/me/two  spaces inside", true},
        {"/Users/me/with#hash", true},
        {"/Users/me/Caf\xC3\xA9", true},
        {"/Users/me/not utf-8 \xFF\xFE", true},
        {"~/Projects", true},
        {"/Users/me/trailing ", false},
        {"/Users/me/trailing\t", false},
        {"/Users/me/no-break\xC2\xA0", false},
        {" /Users/me/leading", false},
        {"/Users/me/cr\r", false},
        {"/Users/me/lf\n/Users/me/Other", false},
        {"/Users/me/tab\tinside", false},
        {"/Users/me/bell\x07", false},
        {"", false},
        {"# a comment", false},
        {"relative/path", false},
        {"~no-such-user-here/x", false},
    };
    std::vector<std::string> stored;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string value = c.entry.rfind("~/", 0) == 0 ? h + c.entry.substr(1) : c.entry;
        EXPECT_EQ(Ignores::add(c.entry), c.stored ? Ignores::Edit::changed : Ignores::Edit::refused);
        EXPECT_EQ(Ignores::unstorable(value).has_value(), !c.stored);
        if (c.stored) stored.push_back(value);
    }
    Ignores::resetCache();
    auto reread = Ignores::paths();
    std::sort(reread.begin(), reread.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(reread, stored);
    EXPECT_FALSE(Ignores::isIgnored("/Users/me/Other"));
}

// A line that is not UTF-8 is an entry like any other: matched byte for byte,
// kept on every rewrite, and the other entries stand.
TEST_F(IgnoreList, ALineThatIsNotUtf8IsKeptAndMatchedByteForByte) {
    writeFile(Ignores::fileURL(), std::string(Ignores::header) + "/Users/me/ok\n/Users/me/bad\xFF\n");
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/Users/me/ok", "/Users/me/bad\xFF"}));
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/ok/file"));
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/bad\xFF/file"));
    EXPECT_FALSE(Ignores::isIgnored("/Users/me/bad\xFE/file"));

    ASSERT_EQ(Ignores::add("/Users/me/new"), Ignores::Edit::changed);
    ASSERT_EQ(Ignores::remove("/Users/me/ok"), Ignores::Edit::changed);
    EXPECT_EQ(readFile(Ignores::fileURL()), std::string(Ignores::header) + "/Users/me/bad\xFF\n/Users/me/new\n");
    Ignores::resetCache();
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/bad\xFF"));
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/new"));
}

// An entry names a place; a link on the way to it does not let the place
// itself, reached by its real path, slip out of the list.
TEST_F(IgnoreList, AnEntryCoversTheRealPathOfThePlaceItNames) {
    const std::filesystem::path real = tmp() / "data/Documents";
    writeFile(real / "thesis.pdf", "precious");
    makeSymlink(tmp() / "data", home() / "Data");
    ASSERT_EQ(Ignores::add("~/Data/Documents"), Ignores::Edit::changed);
    EXPECT_TRUE(Ignores::isIgnored(home() / "Data/Documents/thesis.pdf"));
    EXPECT_TRUE(Ignores::isIgnored(real / "thesis.pdf"));
    EXPECT_TRUE(Ignores::holdsIgnored(tmp() / "data"));
    EXPECT_FALSE(Ignores::isIgnored(tmp() / "data/Other"));
}

// A list that is there but cannot be read fails closed: nothing says what it
// protects, so it is never rewritten without its entries, and every removal
// stops (the removal roads' own tests check that).
TEST_F(IgnoreList, AListThatCannotBeReadIsNeverRewrittenAndSaysWhy) {
    const auto file = Ignores::fileURL();
    makeFolders(file.parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, "it is not a regular file"},
        {"folder", [&] { makeFolders(file / "inside"); }, "it is not a regular file"},
        {"link", [&] {
             writeFile(tmp() / "elsewhere.txt", "/Users/me/Keep\n");
             makeSymlink(tmp() / "elsewhere.txt", file);
         }, "a symbolic link stands in its place"},
        {"too large", [&] { allocateFile(file, 17 * 1024 * 1024); }, "it is larger than 16 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make();
        Ignores::resetCache();
        EXPECT_EQ(Ignores::unreadable(), c.reason);
        EXPECT_TRUE(Ignores::paths().empty());
        EXPECT_EQ(Ignores::add("/Users/me/New"), Ignores::Edit::unreadable);
        EXPECT_EQ(Ignores::remove("/Users/me/Keep"), Ignores::Edit::unreadable);
        EXPECT_TRUE(existsItself(file));
    }
    std::filesystem::remove_all(file);
    Ignores::resetCache();
    EXPECT_EQ(Ignores::unreadable(), std::nullopt);
}

TEST_F(IgnoreList, AListOnlyRootMayReadIsUnreadableToTheUser) {
    writeFile(Ignores::fileURL(), "/Users/me/Keep\n");
    ::chmod(Ignores::fileURL().c_str(), 0600);
    std::string failure = inUnprivilegedChild([&]() -> std::string {
        Ignores::resetCache();
        if (Ignores::unreadable() != std::optional<std::string>("Permission denied")) return "not reported unreadable";
        if (Ignores::add("/Users/me/New") != Ignores::Edit::unreadable) return "the list was rewritten";
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(Ignores::fileURL()), "/Users/me/Keep\n");
}

// However a hand-edited file spells its line ends, and whether an editor put a
// byte-order mark in front, every entry is read, the first one included.
TEST_F(IgnoreList, ByteOrderMarkAndEveryLineEndAreRead) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::string> both{"/Users/me/Keep", "/Users/me/Also"};
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"byte-order mark", bom + "/Users/me/Keep\n/Users/me/Also\n"},
        {"byte-order mark before the header", bom + std::string(Ignores::header) + "/Users/me/Keep\n/Users/me/Also"},
        {"CR alone", "# list\r/Users/me/Keep\r/Users/me/Also\r"},
        {"CR LF", "# list\r\n/Users/me/Keep\r\n\r\n/Users/me/Also\r\n"},
        {"mixed", bom + "/Users/me/Keep\r/Users/me/Also\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(Ignores::fileURL(), c.text);
        Ignores::resetCache();
        EXPECT_EQ(Ignores::paths(), both);
        EXPECT_EQ(Ignores::unreadable(), std::nullopt);
        EXPECT_TRUE(Ignores::isIgnored("/Users/me/Keep/cache.db"));
        EXPECT_TRUE(Ignores::isIgnored("/Users/me/Also"));
    }
    // Only a mark at the very start is dropped.
    EXPECT_EQ(Ignores::parse("/a\n" + bom + "/b\n"), (std::vector<std::string>{"/a", bom + "/b"}));
}

// A list holding an entry that names no absolute path stops every removal
// with a reason naming the entry, wherever the entry stands in the list.
TEST_F(IgnoreList, AnEntryThatIsNoAbsolutePathStopsRemovalNamingIt) {
    const auto victim = home() / "Library/Caches/com.example.app";
    writeFile(victim / "blob", "cached");
    for (const std::string& text : {std::string("Documents/Thesis\n/Users/me/Keep\n"),
                                    std::string("/Users/me/Keep\n~no-such-user-here/Thesis\n")}) {
        SCOPED_TRACE(text);
        writeFile(Ignores::fileURL(), text);
        Ignores::resetCache();
        auto why = Ignores::unreadable();
        ASSERT_TRUE(why);
        const std::string bad = text.front() == 'D' ? "Documents/Thesis" : "~no-such-user-here/Thesis";
        EXPECT_EQ(*why, "its entry \"" + bad + "\" is not an absolute path");
        ScanItem item;
        item.url = victim;
        item.name = "com.example.app";
        item.safety = Safety::safe;
        auto outcome = FS::remove({item}, false);
        EXPECT_TRUE(outcome.removed.empty());
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].second, "The ignore list cannot be read");
        EXPECT_TRUE(std::filesystem::exists(victim / "blob"));
        // Still an edit can mend it; nothing else on the list is lost.
        EXPECT_EQ(Ignores::add("/Users/me/New"), Ignores::Edit::changed);
        EXPECT_NE(readFile(Ignores::fileURL()).find(bad), std::string::npos);
    }
}

// Another process's edit is heeded at once by a process that read the list
// before: no stale copy lets a removal take what was added meanwhile.
TEST_F(IgnoreList, AnEditByAnotherProcessIsSeenWithoutRestarting) {
    ASSERT_EQ(Ignores::add("/Users/me/Old"), Ignores::Edit::changed);
    EXPECT_FALSE(Ignores::isIgnored("/Users/me/New/x", Ignores::RealPaths::fresh));
    // What another process's write leaves: a new file renamed into place.
    const auto next = Ignores::fileURL().native() + ".other";
    writeFile(next, std::string(Ignores::header) + "/Users/me/New\n/Users/me/Old\n");
    ASSERT_EQ(::rename(next.c_str(), Ignores::fileURL().c_str()), 0);
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/New/x", Ignores::RealPaths::fresh));
    EXPECT_TRUE(Ignores::isIgnored("/Users/me/New/x"));
    // An edit starts from the file, not from what this process last saw.
    ASSERT_EQ(Ignores::add("/Users/me/Third"), Ignores::Edit::changed);
    Ignores::resetCache();
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/Users/me/New", "/Users/me/Old", "/Users/me/Third"}));
}

namespace {

// Sixteen entries, one per editor, for a round.
std::vector<std::string> roundEntries(int round) {
    std::vector<std::string> out;
    for (int k = 0; k < 16; ++k) out.push_back("/Users/me/round" + std::to_string(round) + "/entry" + std::to_string(k));
    return out;
}

std::string missingFrom(const std::vector<std::string>& wanted) {
    Ignores::resetCache();
    auto got = Ignores::paths();
    const std::set<std::string> have(got.begin(), got.end());
    std::string missing;
    for (const auto& w : wanted)
        if (!have.count(w)) missing += w + " ";
    return missing;
}

}  // namespace

// Sixteen processes add at once, twenty times over: every entry lands.
TEST_F(IgnoreList, SixteenProcessesAddingAtOnceLoseNoEntry) {
    std::vector<std::string> all;
    for (int round = 0; round < 20; ++round) {
        const auto entries = roundEntries(round);
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (const auto& entry : entries) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
                }
                _exit(Ignores::add(entry) == Ignores::Edit::changed ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);  // every child starts now
        int failed = 0;
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        EXPECT_EQ(failed, 0) << "round " << round;
        all.insert(all.end(), entries.begin(), entries.end());
        EXPECT_EQ(missingFrom(all), "") << "round " << round;
    }
}

// The same with threads of one process, which take the lock file each for itself.
TEST_F(IgnoreList, SixteenThreadsAddingAtOnceLoseNoEntry) {
    std::vector<std::string> all;
    for (int round = 0; round < 20; ++round) {
        const auto entries = roundEntries(round);
        std::latch start(16);
        std::vector<Ignores::Edit> edits(16, Ignores::Edit::unchanged);
        std::vector<std::thread> threads;
        for (size_t k = 0; k < entries.size(); ++k)
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                edits[k] = Ignores::add(entries[k]);
            });
        for (auto& t : threads) t.join();
        for (auto e : edits) EXPECT_EQ(e, Ignores::Edit::changed) << "round " << round;
        all.insert(all.end(), entries.begin(), entries.end());
        EXPECT_EQ(missingFrom(all), "") << "round " << round;
    }
}

// Without the lock an edit could lose another's entries: when it cannot be
// taken (a folder, or a link to a file elsewhere, stands at its name) no edit
// is made, the list stays as it was, and the link's target is not touched.
TEST_F(IgnoreList, NoEditIsMadeWithoutTheLock) {
    const auto lockFile = Ignores::fileURL().parent_path() / "ignore.txt.lock";
    const auto elsewhere = tmp() / "elsewhere.txt";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a folder", [&] { makeFolders(lockFile); }},
        {"a link", [&] { makeSymlink(elsewhere, lockFile); }},
    };
    for (const auto& [name, block] : cases) {
        SCOPED_TRACE(name);
        writeFile(elsewhere, "another file");
        ASSERT_EQ(Ignores::add("/Users/me/Keep"), Ignores::Edit::changed);
        const std::string before = readFile(Ignores::fileURL());
        std::filesystem::remove(lockFile);
        block();
        EXPECT_EQ(Ignores::add("/Users/me/Other"), Ignores::Edit::writeFailed);
        EXPECT_EQ(Ignores::remove("/Users/me/Keep"), Ignores::Edit::writeFailed);
        EXPECT_EQ(readFile(Ignores::fileURL()), before);
        EXPECT_EQ(readFile(elsewhere), "another file");
        std::filesystem::remove_all(lockFile);
        ASSERT_EQ(Ignores::remove("/Users/me/Keep"), Ignores::Edit::changed);
    }
}

// A write killed half-way leaves its temporary file beside the list; the next
// write clears it away, and nothing else of that folder.
TEST_F(IgnoreList, TemporaryFilesOfAKilledWriteAreRemovedByTheNextWrite) {
    const auto folder = Ignores::fileURL().parent_path();
    writeFile(folder / "ignore.txt.tmp-a1B2c3", "/Users/me/half");
    writeFile(folder / "ignore.txt.tmp-Z9y8X7", "");
    makeFolders(folder / "ignore.txt.tmp-folder/inside");
    writeFile(folder / "history.jsonl", "{}\n");
    writeFile(folder / "ignore.txt.tmp", "not one of ours");
    ASSERT_EQ(Ignores::add("/Users/me/Keep"), Ignores::Edit::changed);
    EXPECT_FALSE(existsItself(folder / "ignore.txt.tmp-a1B2c3"));
    EXPECT_FALSE(existsItself(folder / "ignore.txt.tmp-Z9y8X7"));
    EXPECT_TRUE(existsItself(folder / "ignore.txt.tmp-folder/inside"));
    EXPECT_TRUE(existsItself(folder / "history.jsonl"));
    EXPECT_TRUE(existsItself(folder / "ignore.txt.tmp"));
    EXPECT_EQ(Ignores::paths(), std::vector<std::string>{"/Users/me/Keep"});
}

// "/" on the list covers the whole disk: nothing is removed, nor offered.
TEST_F(IgnoreList, TheWholeDiskOnTheListCoversEverything) {
    const auto cache = home() / "Library/Caches/com.example.app";
    writeFile(cache / "blob", "cached");
    ASSERT_EQ(Ignores::add("/"), Ignores::Edit::changed);
    for (const std::string& path : std::vector<std::string>{"/", "/x", "/Users/me/Library/Caches/a/b", cache.string()})
        EXPECT_TRUE(Ignores::isIgnored(path)) << path;
    expectRemovalRefused(cache, "On the ignore list");
    EXPECT_TRUE(existsItself(cache / "blob"));
}

// In a process that lives on (the window), an entry reached through a link
// follows the link as it stands at each removal, not as it stood when the
// list was read.
TEST_F(IgnoreList, AnEntrysRealPathIsLookedUpAgainBeforeEachRemoval) {
    writeFile(home() / "v1/keep/a.txt", "one");
    writeFile(home() / "v2/keep/b.txt", "two");
    makeSymlink(home() / "v1", home() / "Cur");
    ASSERT_EQ(Ignores::add("~/Cur/keep"), Ignores::Edit::changed);
    EXPECT_TRUE(Ignores::isIgnored(home() / "v1/keep"));
    std::filesystem::remove(home() / "Cur");
    makeSymlink(home() / "v2", home() / "Cur");

    expectRemovalRefused(home() / "v2/keep", "On the ignore list");
    EXPECT_EQ(readFile(home() / "v2/keep/b.txt"), "two");
}

// The home reached through another mount: on macOS every home is also
// /System/Volumes/Data/Users/... through a firmlink; here a bind mount.
class IgnoreListThroughAnotherMount : public IgnoreList {
protected:
    void SetUp() override {
        IgnoreList::SetUp();
        alias = tmp() / "Data/Users/me";
        caches = home() / "Library/Caches";
        data.emplace(home(), alias);
        REQUIRE_BIND_MOUNT(*data);
    }
    void TearDown() override {
        data.reset();
        IgnoreList::TearDown();
    }
    std::filesystem::path alias;
    std::filesystem::path caches;
    std::optional<BindMount> data;
};

// An entry written through the other mount holds the very object it names,
// whatever path a removal names it by, what lies inside it and every folder
// holding it. A hard link to a listed file is that file; a link to a listed
// folder is only a link, and a name that merely begins like an entry is
// another place.
TEST_F(IgnoreListThroughAnotherMount, AnEntryHoldsItsObjectUnderAnySpelling) {
    writeFile(caches / "com.example.kept/inner/data", "kept");
    writeFile(caches / "com.example.kept-not/data", "not kept");
    writeFile(home() / "Documents/notes.txt", "notes");
    std::filesystem::create_hard_link(home() / "Documents/notes.txt", caches / "notes-again.txt");
    makeSymlink(caches / "com.example.kept", caches / "shortcut");
    ASSERT_EQ(Ignores::add((alias / "Library/Caches/com.example.kept").native()), Ignores::Edit::changed);
    ASSERT_EQ(Ignores::add((alias / "Documents/notes.txt").native()), Ignores::Edit::changed);

    using enum RemovalGuard::Verdict;
    struct Case {
        std::filesystem::path path;
        RemovalGuard::Verdict alone;  // check()
        RemovalGuard::Verdict whole;  // checkWhole()
    } cases[] = {
        {caches / "com.example.kept", ignored, ignored},
        {caches / "com.example.kept/inner", ignored, ignored},
        {caches / "com.example.kept/inner/data", ignored, ignored},
        {caches, allowed, ignored},
        {home() / "Documents", allowed, ignored},
        {home() / "Documents/notes.txt", ignored, ignored},
        {caches / "notes-again.txt", ignored, ignored},
        {caches / "shortcut", allowed, allowed},
        {caches / "com.example.kept-not", allowed, allowed},
        {home() / "Documents/other.txt", allowed, allowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.native());
        EXPECT_EQ(RemovalGuard::check(c.path), c.alone);
        EXPECT_EQ(RemovalGuard::checkWhole(c.path), c.whole);
    }
    // A scan leaves out what the list named when it was read, and what lies inside it.
    EXPECT_TRUE(Ignores::isIgnored(caches / "com.example.kept"));
    EXPECT_TRUE(Ignores::isIgnored(caches / "com.example.kept/inner"));
    EXPECT_TRUE(Ignores::isIgnored(caches / "notes-again.txt"));
    EXPECT_FALSE(Ignores::isIgnored(caches / "com.example.kept-not"));
    EXPECT_FALSE(Ignores::isIgnored(caches / "shortcut"));
    EXPECT_FALSE(Ignores::isIgnored(caches));
    // Met inside an item being walked, an entry is judged by its own object.
    EXPECT_EQ(RemovalGuard::checkInside(caches / "notes-again.txt", caches / "notes-again.txt"), ignored);
    EXPECT_EQ(RemovalGuard::checkInside(caches / "com.example.kept", caches / "com.example.kept"), ignored);
    EXPECT_EQ(RemovalGuard::checkInside(caches / "com.example.kept-not", caches / "com.example.kept-not"), allowed);

    expectRemovalRefused(caches / "com.example.kept", "On the ignore list");
    EXPECT_EQ(readFile(caches / "com.example.kept/inner/data"), "kept");
}

// The object an entry names is looked up again for every removal, and
// within one removal pass again whenever the list changed: a folder made
// anew at the entry's place is the one held, the one moved away no longer.
TEST_F(IgnoreListThroughAnotherMount, AnEntrysObjectIsLookedUpAgainForEveryPass) {
    writeFile(caches / "com.example.kept/data", "first");
    writeFile(caches / "com.example.later/data", "later");
    ASSERT_EQ(Ignores::add((alias / "Library/Caches/com.example.kept").native()), Ignores::Edit::changed);
    EXPECT_EQ(RemovalGuard::check(caches / "com.example.kept"), RemovalGuard::Verdict::ignored);

    std::filesystem::rename(caches / "com.example.kept", caches / "com.example.moved");
    writeFile(caches / "com.example.kept/data", "second");
    EXPECT_EQ(RemovalGuard::check(caches / "com.example.kept"), RemovalGuard::Verdict::ignored);
    EXPECT_EQ(RemovalGuard::check(caches / "com.example.moved"), RemovalGuard::Verdict::allowed);

    const Ignores::Pass pass;
    EXPECT_EQ(RemovalGuard::check(caches / "com.example.later"), RemovalGuard::Verdict::allowed);
    ASSERT_EQ(Ignores::add((alias / "Library/Caches/com.example.later").native()), Ignores::Edit::changed);
    EXPECT_EQ(RemovalGuard::check(caches / "com.example.later"), RemovalGuard::Verdict::ignored);
}

namespace {

// A file system of its own on the folder: a third volume, neither the startup
// volume nor the home's.
std::string mountThirdVolume(const std::filesystem::path& folder) {
    if (::mount("vessiltane-third", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0)
        return "mounting " + folder.native() + ": " + std::strerror(errno);
    return "";
}

}  // namespace

// An entry on a third volume, whose file a removal reaches through a link at
// a location root: no object of that volume is looked up for every check (it
// could be a share whose server went away), so the entry holds the file only
// because it is matched against where the item really is.
TEST_F(IgnoreList, AnEntryOnAThirdVolumeHoldsTheFileReachedThroughALinkAtALocationRoot) {
    const std::filesystem::path third = tmp() / "Third";
    makeFolders(third);
    for (const std::string& entry : {(third / "keep/file.txt").native(), std::string("/")}) {
        SCOPED_TRACE(entry);
        NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
            if (auto error = mountThirdVolume(third); !error.empty()) return error;
            writeFile(third / "keep/file.txt", "keep me");
            std::filesystem::remove(root() / "Shares");
            std::filesystem::remove(Ignores::fileURL());
            makeSymlink(third, root() / "Shares");
            if (Ignores::add(entry) != Ignores::Edit::changed) return "adding the entry";
            const std::filesystem::path reached = root() / "Shares/keep/file.txt";
            ScanItem item;
            item.url = reached;
            item.name = "file.txt";
            item.safety = Safety::safe;
            item.measured = measureObject(reached);
            std::string problems;
            for (bool toTrash : {false, true}) {
                const auto outcome = FS::remove({item}, toTrash);
                if (outcome.failures.size() != 1 || outcome.failures.front().second != "On the ignore list")
                    problems += std::string(toTrash ? "to the Trash" : "for good") + ": not refused\n";
            }
            if (readFile(third / "keep/file.txt") != "keep me") problems += "the ignored file was removed\n";
            return problems;
        });
        if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
        EXPECT_EQ(run.failure, "");
    }
}

// An entry on another volume is looked up there once, when the list is read,
// not again at every check: a volume slow to answer (or one that stopped)
// would hold every removal, each item's check once.
TEST_F(IgnoreList, AnEntryOnAnotherVolumeIsNotLookedUpAgainAtEveryCheck) {
    const std::filesystem::path third = tmp() / "Third";
    makeFolders(third);
    // A helper that takes its time over every look, and answers it.
    const std::filesystem::path helper = tmp() / "slow-helper";
    writeFile(helper, "#!/bin/sh\nsleep 0.4\neval last=\\${$#}\nf=\"4:real,${#last}:$last,\"\n"
                      "printf '%d:%s,6:3:end,,' \"${#f}\" \"$f\"\n");
    ::chmod(helper.c_str(), 0755);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (auto error = mountThirdVolume(third); !error.empty()) return error;
        HelperProcess::setExecutableForTesting(helper);
        if (Ignores::add((third / "keep").native()) != Ignores::Edit::changed) return "adding the entry";
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i)
            if (RemovalGuard::check(home() / ("item" + std::to_string(i))) != RemovalGuard::Verdict::allowed)
                return "an item beside the entry was refused";
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        HelperProcess::setExecutableForTesting(std::nullopt);
        if (took > 2.0) return "ten checks took " + std::to_string(took) + " s";
        return "";
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}
