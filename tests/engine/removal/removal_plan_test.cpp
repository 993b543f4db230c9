// The one removal plan: its guard, its executor and its preview, which is the
// executor with the act replaced.
#include "engine/removal/removal_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/own_files.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/race_seam.h"
#include "platform/trash.h"
#include "support/measured.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using RemovalPlan::Road;

namespace {

ScanItem item(const fs::path& path, int64_t size = 4096, Safety safety = Safety::safe) {
    return scannedItem(path, size, safety);
}

RemovalPlan::Entry entry(ScanItem i, Road road = Road::forGood) { return {std::move(i), road, "chosen"}; }

// Every path under a folder with its type and size: what "nothing changed on disk" compares.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        auto facts = lstatFacts(e.path());
        out[e.path().native()] = facts ? std::to_string(int(facts->type)) + ":" + std::to_string(facts->logicalSize)
                                       : "?";
    }
    return out;
}

std::vector<std::string> lines(const RemovalPlan::Outcome& out) {
    std::vector<std::string> l;
    for (const auto& f : out.failures) l.push_back(RemovalPlan::failureLine(f));
    return l;
}

std::vector<std::string> paths(const std::vector<ScanItem>& items) {
    std::vector<std::string> p;
    for (const auto& i : items) p.push_back(i.url.native());
    return p;
}

std::vector<std::string> paths(const std::vector<fs::path>& list) {
    std::vector<std::string> p;
    for (const auto& i : list) p.push_back(i.native());
    return p;
}

}  // namespace

class RemovalPlanTest : public TestEnv {};

// One plan holding every case the counting rule has: a folder and a file
// inside it listed after it, a file listed before its folder, an item for the
// Trash inside a folder deleted for good, an item gone before its turn, one
// rewritten since the scan, one on the ignore list, one rated protected, one
// for the privileged batch that is not allowed. The preview acts on nothing
// and says exactly what the removal then does.
TEST_F(RemovalPlanTest, ThePreviewForetellsExactlyWhatTheRemovalDoes) {
    const fs::path caches = home() / "Library/Caches";
    const fs::path folder = caches / "com.example.mail";
    const fs::path index = folder / "index.db";
    const fs::path attachment = folder / "Attachments/report.pdf";
    const fs::path logs = home() / "Library/Logs/old";
    const fs::path log = logs / "one.log";
    const fs::path notes = caches / "notes.cache";
    const fs::path ignored = caches / "com.example.kept";
    const fs::path photos = caches / "com.example.photos";
    const fs::path installer = home() / "Downloads/setup.dmg";
    const fs::path system = sys("/Library/Caches/com.example.system");
    for (const fs::path& p : {index, attachment, log, notes, ignored / "data", photos / "data", installer, system / "blob"})
        writeFile(p, "x");
    ASSERT_EQ(Ignores::add(ignored.native()), Ignores::Edit::changed);
    const RemovalPlan::Plan plan = {
        entry(item(folder, 16384)),
        entry(item(index)),
        entry(item(attachment), Road::toTrash),
        entry(item(log)),
        entry(item(logs, 8192)),
        entry(item(caches / "never-there")),
        entry(item(notes)),
        entry(item(ignored)),
        entry(item(photos, 4096, Safety::protected_)),
        entry(item(installer), Road::toTrash),
        entry(item(system), Road::asRoot),
    };
    writeFile(notes, "rewritten since the scan");
    RemovalPlan::Options options;
    options.allowAdmin = false;

    const auto before = snapshot(tmp());
    const RemovalPlan::Outcome foretold = RemovalPlan::preview(plan, options);
    EXPECT_EQ(snapshot(tmp()), before) << "the preview changed the disk";
    const RemovalPlan::Outcome done = RemovalPlan::execute(plan, options);

    // The attachment first, to the Trash; the folder then counts what is
    // left of it; the index went with it; the log before its folder counts
    // its own bytes, the folder the rest.
    EXPECT_EQ(done.reclaimed, 4096 + 12288 + 4096 + 4096 + 4096);
    EXPECT_EQ(done.removedCount, 5);
    EXPECT_EQ(done.trashedBytes, 8192);
    EXPECT_EQ(paths(done.removed),
              paths(std::vector<fs::path>{attachment, folder, log, logs, installer}));
    EXPECT_EQ(lines(done), (std::vector<std::string>{notes.native() + ": Changed since the scan",
                                                     ignored.native() + ": On the ignore list",
                                                     photos.native() + ": Protected item"}));
    EXPECT_EQ(paths(done.skippedForAdmin), std::vector<std::string>{system.native()});
    EXPECT_TRUE(existsItself(home() / ".Trash/report.pdf")) << "the attachment lost the road chosen for it";
    EXPECT_FALSE(existsItself(folder));
    EXPECT_TRUE(existsItself(system / "blob"));

    EXPECT_EQ(foretold.reclaimed, done.reclaimed);
    EXPECT_EQ(foretold.removedCount, done.removedCount);
    EXPECT_EQ(foretold.trashedBytes, done.trashedBytes);
    EXPECT_EQ(paths(foretold.removed), paths(done.removed));
    EXPECT_EQ(lines(foretold), lines(done));
    EXPECT_EQ(paths(foretold.gone), paths(done.gone));
    EXPECT_EQ(paths(foretold.skippedForAdmin), paths(done.skippedForAdmin));
}

// Each rule of the guard, on its own: what it refuses, and why.
TEST_F(RemovalPlanTest, TheGuardRefusesEachPlaceAndObjectNoRoadMayRemove) {
    const fs::path caches = home() / "Library/Caches";
    writeFile(caches / "com.example.plain/data", "p");
    writeFile(caches / "com.example.ignored/data", "i");
    writeFile(caches / "com.example.holder/kept/data", "k");
    writeFile(caches / "rewritten.cache", "old");
    writeFile(sys("/System/Library/Caches/com.example.system/data"), "s");
    writeFile(OwnFiles::logFolder() / "daily.log", "own");
    writeFile(tmp() / "elsewhere/com.example.plain/data", "e");
    makeSymlink(tmp() / "elsewhere", home() / "Library/Linked");
    ASSERT_EQ(Ignores::add((caches / "com.example.ignored").native()), Ignores::Edit::changed);
    ASSERT_EQ(Ignores::add((caches / "com.example.holder/kept").native()), Ignores::Edit::changed);
    ScanItem rewritten = item(caches / "rewritten.cache");
    writeFile(caches / "rewritten.cache", "the user's own, longer");
    ScanItem unmeasured = item(caches / "com.example.plain");
    unmeasured.measured.reset();
    ScanItem unmeasuredGone = item(caches / "never-there");
    unmeasuredGone.measured.reset();
    writeFile(caches / "vanished.cache", "v");
    writeFile(caches / "com.example.vanished/data", "v");
    const ScanItem vanished = item(caches / "vanished.cache");
    const ScanItem vanishedWithItsFolder = item(caches / "com.example.vanished/data");
    fs::remove_all(caches / "vanished.cache");
    fs::remove_all(caches / "com.example.vanished");
    makeFolders(sys("/Applications/Editor.app"));

    using Kind = RemovalPlan::Verdict::Kind;
    struct Case {
        const char* what;
        ScanItem item;
        Kind kind;
        std::string reason;
    } cases[] = {
        {"a relative path", item("Library/Caches"), Kind::refused, "Not an absolute path to one item"},
        {"a dotted path", item(caches / "com.example.plain/../com.example.plain"), Kind::refused,
         "Not an absolute path to one item"},
        {"on the ignore list", item(caches / "com.example.ignored"), Kind::refused, "On the ignore list"},
        {"holding an entry of the ignore list", item(caches / "com.example.holder"), Kind::refused,
         "On the ignore list"},
        {"a protected place", item(sys("/System/Library/Caches/com.example.system")), Kind::refused,
         "Protected item"},
        {"the program's own files", item(OwnFiles::logFolder()), Kind::refused, "Protected item"},
        {"rated protected", item(caches / "com.example.plain", 4096, Safety::protected_), Kind::refused,
         "Protected item"},
        {"measured by no scan", unmeasured, Kind::refused, "Not measured by a scan"},
        {"measured by no scan and gone", unmeasuredGone, Kind::gone, ""},
        {"rewritten since the scan", rewritten, Kind::refused, "Changed since the scan"},
        {"reached through a link", item(home() / "Library/Linked/com.example.plain"), Kind::refused,
         "A folder on its path is a symbolic link"},
        {"the root of a location", item(sys("/Applications")), Kind::refused, "Protected item"},
        {"gone since the scan", vanished, Kind::gone, ""},
        {"gone with its folder since the scan", vanishedWithItsFolder, Kind::gone, ""},
        {"a plain cache", item(caches / "com.example.plain"), Kind::passes, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RemovalPlan::Verdict verdict = RemovalPlan::judge(entry(c.item));
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.reason, c.reason);
        // The executor holds to the verdict, on every road.
        for (Road road : {Road::forGood, Road::toTrash}) {
            const auto out = RemovalPlan::execute({entry(c.item, road)});
            EXPECT_EQ(out.removedCount, c.kind == Kind::passes ? 1 : 0);
            EXPECT_EQ(lines(out), c.kind == Kind::refused
                                      ? std::vector<std::string>{c.item.url.native() + ": " + c.reason}
                                      : std::vector<std::string>{});
            if (c.kind == Kind::passes) break;  // removed: nothing left for the next road
        }
    }
    EXPECT_EQ(readFile(caches / "com.example.ignored/data"), "i");
    EXPECT_EQ(readFile(caches / "com.example.holder/kept/data"), "k");
    EXPECT_EQ(readFile(caches / "rewritten.cache"), "the user's own, longer");
    EXPECT_EQ(readFile(sys("/System/Library/Caches/com.example.system/data")), "s");
    EXPECT_EQ(readFile(OwnFiles::logFolder() / "daily.log"), "own");
    EXPECT_EQ(readFile(tmp() / "elsewhere/com.example.plain/data"), "e");
}

// The guard judges each entry just before it is acted on, not when the plan
// was made: an item put on the ignore list while the items before it went,
// or moved away and replaced, stays.
TEST_F(RemovalPlanTest, EachEntryIsJudgedJustBeforeItsAct) {
    const fs::path caches = home() / "Library/Caches";
    const fs::path first = caches / "com.example.first", second = caches / "com.example.second";
    const fs::path third = caches / "com.example.third";
    for (const fs::path& p : {first, second, third}) writeFile(p / "data", p.filename().native());
    const RemovalPlan::Plan plan = {entry(item(first)), entry(item(second)), entry(item(third), Road::toTrash)};
    RemovalPlan::setAfterEntryHookForTesting([&](const RemovalPlan::Step& step) {
        if (step.done != 1) return;
        ASSERT_EQ(Ignores::add(second.native()), Ignores::Edit::changed);
        fs::rename(third, caches / "com.example.third.aside");
        writeFile(third / "data", "the user's own");
    });
    const auto out = RemovalPlan::execute(plan);
    RemovalPlan::setAfterEntryHookForTesting({});
    EXPECT_EQ(out.removedCount, 1);
    EXPECT_EQ(lines(out), (std::vector<std::string>{second.native() + ": On the ignore list",
                                                    third.native() + ": Changed since the scan"}));
    EXPECT_FALSE(existsItself(first));
    EXPECT_EQ(readFile(second / "data"), "com.example.second");
    EXPECT_EQ(readFile(third / "data"), "the user's own");
}

// The guard has looked and found the object measured; before the act takes
// it, the user's own folder is renamed into its place. The act holds the item
// to the object measured on the handle it acts through, on both of the
// user's roads: the folder renamed in stays whole.
TEST_F(RemovalPlanTest, TheActHoldsTheItemToTheObjectMeasuredAfterTheGuardLooked) {
    const fs::path cache = home() / "Library/Caches/com.example.cache";
    const fs::path thesis = home() / "Documents/Thesis";
    for (Road road : {Road::forGood, Road::toTrash}) {
        SCOPED_TRACE(road == Road::forGood ? "for good" : "to the Trash");
        fs::remove_all(home() / "Library/Caches");
        writeFile(cache / "entry", "cache");
        writeFile(thesis / "chapter.tex", "chapter");
        const RemovalPlan::Plan plan{entry(item(cache), road)};
        bool swapped = false;
        auto swap = [&] {
            if (swapped) return;
            fs::rename(cache, cache.native() + ".aside");
            fs::rename(thesis, cache);
            swapped = true;
        };
        // The moment between the last look and the act: the removal's as it
        // enters the item, the Trash's as it finds its folder.
        RaceSeam::setForTesting([&](RaceSeam::Site site, int, const std::string& name) {
            if (site == RaceSeam::Site::removal && name == cache.filename()) swap();
        });
        Trash::setFolderForTesting([&](const fs::path&) {
            swap();
            return std::optional<fs::path>(home() / ".Trash");
        });
        const auto out = RemovalPlan::execute(plan);
        RaceSeam::setForTesting(nullptr);
        Trash::setFolderForTesting(nullptr);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(out.removedCount, 0);
        EXPECT_EQ(lines(out), std::vector<std::string>{cache.native() + ": Changed since the scan"});
        EXPECT_EQ(readFile(cache / "chapter.tex"), "chapter");
        fs::rename(cache, thesis);
    }
}
