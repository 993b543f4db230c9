// The privileged batch from the side that asks: no character of a path may
// reach a shell, a batch that names the whole disk or a relative path never
// runs, what the root side would refuse is refused before any prompt, and
// what runs as root is the program's own root side and nothing a user could
// change. (What the root side itself decides: root_side_test.cpp.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "engine/removal/admin.h"
#include "engine/removal/privileged_batch.h"
#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/root/place_owners.h"
#include "engine/root/removal_request.h"
#include "engine/root/root_side.h"
#include "engine/root/system_places.h"
#include "platform/beneath.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/reach.h"
#include "platform/resources.h"
#include "platform/user.h"
#include "safety/removal_safety.h"
#include "safety/root_requests.h"
#include "support/measured.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every file below the folder named "pwned", wherever it was created.
bool anyPwned(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename() == "pwned") return true;
    return false;
}

// A backend that must never be reached: the batch is refused before any prompt.
std::shared_ptr<int> countRuns() {
    auto runs = std::make_shared<int>(0);
    Admin::setPrivilegedBackendForTesting([runs](const Admin::RootCommand&, const std::optional<std::string>&) {
        ++*runs;
        return Admin::Result{};
    });
    return runs;
}

}  // namespace

class PrivilegedBatch : public TestEnv {};

TEST_F(PrivilegedBatch, RemovesExactlyTheGivenPathsWhateverTheyHold) {
    auto log = installPlainShellBackend(tmp());
    fs::path caches = sys("/Library/Caches");
    const std::string names[] = {
        "it's",          "$(touch pwned)", "`touch pwned`", "say \"hi\"", "back\\slash",
        "  two  spaces", "$HOME",          "semi;colon",    "-rf",        "star *",
    };
    std::vector<fs::path> batch;
    for (const auto& n : names) {
        writeFile(caches / n / "inner", "x");
        batch.push_back(caches / n);
    }
    // A neighbour whose name a broken quoting would reach.
    writeFile(caches / "it" / "keep", "k");
    writeFile(caches / "back" / "keep", "k");
    writeFile(caches / "star" / "keep", "k");

    auto out = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_FALSE(out.cancelled);
    EXPECT_FALSE(out.authorizationUnavailable);
    EXPECT_TRUE(out.failed.empty()) << out.reasons[0];
    ASSERT_EQ(out.removed.size(), batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(out.removed[i], batch[i].native());
        EXPECT_FALSE(fs::exists(fs::symlink_status(batch[i]))) << batch[i];
    }
    EXPECT_EQ(readFile(caches / "it/keep"), "k");
    EXPECT_EQ(readFile(caches / "back/keep"), "k");
    EXPECT_EQ(readFile(caches / "star/keep"), "k");
    EXPECT_FALSE(anyPwned(tmp()));
    EXPECT_FALSE(fs::exists("pwned"));
    ASSERT_EQ(log->commands.size(), 1u);
}

// The root side is this executable, handed the request on its standard
// input: the command names no file but the program itself, and no shell reads
// a path again. The request names the user, what the user's side saw of each
// location, the never-touch entries, and each path; no root and no home.
TEST_F(PrivilegedBatch, TheCommandForOnePath) {
    auto log = installPlainShellBackend(tmp());
    const fs::path helper = tmp() / "it's the $(helper)";
    fs::copy_file(fs::path(VESSILTANE_BINARY_DIR) / RootSide::kProgram, helper);
    fs::permissions(helper, fs::perms::owner_all);
    Admin::setPrivilegedHelperForTesting(helper);
    const fs::path kept = home() / "Documents/kept";
    writeFile(kept / "notes", "n");
    ASSERT_EQ(Ignores::add(kept.native()), Ignores::Edit::changed);
    fs::path p = sys("/Library/Caches/it's $(touch pwned) `x` \"q\" \\");
    writeFile(p / "f", "x");
    const std::string measured = measuredLine(p);
    auto out = Admin::removeAsRoot(measuredNow({p}));
    ASSERT_EQ(out.removed.size(), 1u) << out.reasons[0];
    ASSERT_EQ(log->commands.size(), 1u);
    EXPECT_EQ(log->commands[0].arguments, (std::vector<std::string>{helper.native(), "--privileged-removal"}));
    const std::string neverTouch = "never-path " + kept.native() + "\nnever-object " + identityWords(kept) + "\n";
    const std::string& input = log->commands[0].input;
    EXPECT_EQ(input.substr(0, input.find("never-holder")),
              "vessiltane-removal 5\nuid " + std::to_string(::getuid()) + "\nlocation " + located(sys("/Library")) +
                  "\n" + neverTouch);
    EXPECT_EQ(input.substr(input.find("rating")), "rating review\n" + measured + "path " + p.native() + "\nend\n");
    EXPECT_NE(input.find("never-holder " + identityWords(kept.parent_path()) + "\n"), std::string::npos);
    EXPECT_FALSE(existsItself(p));
    EXPECT_FALSE(anyPwned(tmp()));
}

// What the root side would refuse on its places, protection rules and owners
// is refused here, before anyone is asked, with the root side's own line: an
// item in the user's home that only an administrator could remove, a system
// file outside the places, a protected application's files rated safe, one of
// the system's own files, another user's cache.
TEST_F(PrivilegedBatch, WhatTheRootSideWouldRefuseIsRefusedBeforeAnyPrompt) {
    const fs::path rootsFile = home() / "Library/Caches/com.example.roots-cache";
    const fs::path config = sys("/private/etc/sudoers");
    const fs::path manager = sys("/Library/Caches/com.1password.helper");
    const fs::path firewall = sys("/Library/Preferences/com.apple.alf.plist");
    const fs::path theirs = sys("/Library/Caches/com.example.theirs");
    const fs::path sent = sys("/Library/Caches/com.example.cache");
    for (const fs::path& p : {rootsFile, config, manager, firewall, theirs, sent}) writeFile(p, "x");
    ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);
    auto log = installPlainShellBackend(tmp());
    auto targets = measuredNow({rootsFile, config, manager, firewall, theirs, sent});
    for (auto& t : targets) t.rating = Safety::safe;
    auto out = Admin::removeAsRoot(targets);
    EXPECT_EQ(out.removed, std::vector<std::string>{sent.native()});
    EXPECT_EQ(out.failed, (std::vector<std::string>{rootsFile.native(), config.native(), manager.native(),
                                                     firewall.native(), theirs.native()}));
    const std::string outside(SystemPlaces::kOutside);
    EXPECT_EQ(out.reasons, (std::vector<std::string>{outside, outside, "Protected item",
                                                      std::string(SystemPlaces::kSystemsOwn),
                                                      std::string(PlaceOwners::kAnotherUsers)}));
    ASSERT_EQ(log->commands.size(), 1u);
    const auto request = RemovalRequest::parse(log->commands[0].input);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->items.size(), 1u) << "only what the root side accepts is sent";
    EXPECT_EQ(request->items[0].path, sent.native());
    for (const fs::path& p : {rootsFile, config, manager, firewall, theirs}) EXPECT_EQ(readFile(p), "x");
    // The preview of any road says the same.
    EXPECT_EQ(Admin::placesRefusal(firewall), SystemPlaces::kSystemsOwn);
    EXPECT_EQ(Admin::placesRefusal(theirs), PlaceOwners::kAnotherUsers);
}

// An unprivileged process plants a link to a folder only root may write, in
// a place it may write (the applications folder, as an administrator may),
// so the items it names need administrator rights: the batch, run as root,
// meets the link on its way and removes nothing behind it.
TEST_F(PrivilegedBatch, ALinkAnUnprivilegedUserPlantsLeadsTheRootSideNowhere) {
    const fs::path rootOnly = sys("/Library/Application Support/com.vendor.service");
    writeFile(rootOnly / "precious.app/data", "root's data");
    ::chmod(rootOnly.c_str(), 0755);
    const fs::path applications = sys("/Applications");
    makeFolders(applications);
    ::chmod(applications.c_str(), 01777);
    const fs::path planted = applications / "Tools";

    std::string failure = inUnprivilegedChildWithRootBatches([&]() -> std::string {
        fs::create_directory_symlink(rootOnly, planted);
        const fs::path item = planted / "precious.app";
        if (!FS::requiresElevation(item)) return "the planted item did not need elevation";
        auto out = Admin::removeAsRoot(measuredNow({item}));
        if (out.authorizationUnavailable || out.cancelled) return "the batch did not run";
        if (out.failed.empty() || out.failed[0] != item.native()) return "the item was not reported failed";
        if (out.reasons[0] != "A folder on its path is a symbolic link") return "reason: " + out.reasons[0];
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(rootOnly / "precious.app/data"), "root's data");
}

// A batch that cannot be sent as asked is refused whole: the path at fault
// says why, every other that it was not attempted.
TEST_F(PrivilegedBatch, RefusesTheWholeBatchForTheRootOrARelativePath) {
    // A backend that runs nothing: this test names the root of the real disk.
    auto runs = countRuns();
    fs::path keep = sys("/Library/Caches/com.example.keep");
    writeFile(keep / "f", "x");
    const struct {
        fs::path path;
        const char* why;
    } poison[] = {
        {"/", "The whole disk is never removed"},
        {"//", "The whole disk is never removed"},
        {"/.", "The whole disk is never removed"},
        {"/tmp/..", "The whole disk is never removed"},
        {"relative/path", "Not an absolute path to one item"},
        {"", "Not an absolute path to one item"},
        {sys("/Library/Caches/line\nfeed"), "Its name holds a line feed, which cannot be sent to the administrator batch"},
    };
    for (const auto& bad : poison) {
        SCOPED_TRACE(bad.path.native());
        auto out = Admin::removeAsRoot(measuredNow({keep, bad.path}));
        EXPECT_TRUE(out.removed.empty());
        EXPECT_EQ(out.failed, (std::vector<std::string>{keep.native(), bad.path.native()}));
        EXPECT_EQ(out.reasons, (std::vector<std::string>{
                                   "Not attempted: another item in the batch could not be sent safely", bad.why}));
        EXPECT_FALSE(out.cancelled);
        EXPECT_FALSE(out.authorizationUnavailable);
    }
    EXPECT_EQ(*runs, 0) << "a refused batch never runs";
    EXPECT_EQ(readFile(keep / "f"), "x");
}

// A location root is trusted only where no one but root and the user can
// change what leads to it: every folder from "/" down to it owned by one of
// them and writable by no one else, a sticky folder (as /tmp) only when the
// next folder in it is theirs too. Both sides judge so; the user's side before
// any prompt.
TEST_F(PrivilegedBatch, ALocationAnotherUserCouldChangeIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& base)> arrange;
        const char* atFault;  // below the case's folder; nullptr when the batch may run
    } cases[] = {
        {"a folder above the system root owned by another user",
         [](const fs::path& b) { ::chown((b / "disk").c_str(), 12345, 12345); }, "disk"},
        {"a folder above the system root its group may write", [](const fs::path& b) { ::chmod((b / "disk").c_str(), 0775); }, "disk"},
        {"a folder above the system root anyone may write", [](const fs::path& b) { ::chmod((b / "disk").c_str(), 0777); }, "disk"},
        {"a sticky folder above the system root, the next folder root's", [](const fs::path& b) { ::chmod((b / "disk").c_str(), 01777); }, nullptr},
        {"a sticky folder above the system root, the next folder another's",
         [](const fs::path& b) {
             ::chmod((b / "disk").c_str(), 01777);
             ::chown((b / "disk/root").c_str(), 12345, 12345);
         },
         "disk"},
        {"the system's location root anyone may write", [](const fs::path& b) { ::chmod((b / "disk/root/Library").c_str(), 0777); }, "disk/root/Library"},
        {"the system's location root another user owns", [](const fs::path& b) { ::chown((b / "disk/root/Library").c_str(), 12345, 0); }, "disk/root/Library"},
        // As macOS shares the applications folder with its administrators:
        // the folder is root's, and each item in it is held to what was measured.
        {"the system's location root root shares with a group", [](const fs::path& b) { ::chmod((b / "disk/root/Library").c_str(), 0775); }, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = tmp() / ("case" + std::to_string(index++));
        const fs::path item = base / "disk/root/Library/Caches/com.example.cache";
        writeFile(item / "blob", "b");
        Locations::setRoot((base / "disk/root").native());
        c.arrange(base);

        auto runs = countRuns();
        auto out = Admin::removeAsRoot(measuredNow({item}));
        auto run = RootSide::run(requestFor({}, {item}), ::getuid());
        if (!c.atFault) {
            EXPECT_EQ(*runs, 1);
            EXPECT_EQ(run.output, "removed 0\n");
            continue;
        }
        const std::string why = "A folder on the way to it can be changed by another user: " + (base / c.atFault).native();
        EXPECT_EQ(*runs, 0) << "a batch that will be refused shows no prompt";
        EXPECT_EQ(out.failed, std::vector<std::string>{item.native()});
        EXPECT_EQ(out.reasons, std::vector<std::string>{why});
        EXPECT_EQ(run.output, "failed 0 " + why + "\n");
        EXPECT_EQ(readFile(item / "blob"), "b");
    }
}

namespace {

// A system root below a folder of its own, with an item in two of its
// location roots, and a look-alike of the whole root elsewhere: the same
// folders, each holding a file of its own.
struct SwapLayout {
    explicit SwapLayout(const fs::path& base)
        : base(base),
          systemRoot(base / "disk/root"),
          cacheItem(systemRoot / "Library/Caches/com.example.cache"),
          appItem(systemRoot / "Applications/Example.app") {
        writeFile(cacheItem / "blob", "the system's cache");
        writeFile(appItem / "blob", "an application");
        writeFile(base / "decoy-disk/root/Library/Caches/com.example.cache/precious", "look-alike's own");
        writeFile(base / "decoy-disk/root/Applications/Example.app/precious", "look-alike's own");
        Locations::setRoot(systemRoot.native());
    }

    // Puts the look-alike of a folder in its place: a link to it, or the
    // look-alike folder itself; the folder goes aside.
    void swap(const std::string& below, bool byLink) const {
        const fs::path folder = base / below;
        const fs::path decoy = base / ("decoy-" + below);
        fs::rename(folder, folder.native() + ".aside");
        if (byLink) makeSymlink(decoy, folder);
        else fs::rename(decoy, folder);
    }

    // Empty when every look-alike's file is whole, wherever it now lies.
    std::string damage() const {
        std::string d;
        for (const auto& root : {"decoy-disk/root", "disk/root"})
            for (const auto& item : {"Library/Caches/com.example.cache", "Applications/Example.app"}) {
                const fs::path file = base / root / item / "precious";
                if (existsItself(file) && readFile(file) != "look-alike's own") d += file.native() + " ";
            }
        return d;
    }

    fs::path base, systemRoot, cacheItem, appItem;
};

}  // namespace

// While the administrator prompt waits, the folder above the system root is
// swapped for a link to a look-alike or for the look-alike itself, or a
// location root for a link. The root side takes hold of each root from "/"
// and finds it is not what the user's side saw: it removes nothing anywhere,
// and each path says why.
TEST_F(PrivilegedBatch, ASwapAboveALocationWhileThePromptWaitsRemovesNothing) {
    const std::string changed(RootSide::kChanged), other(RootSide::kOtherLocation);
    const struct {
        const char* folder;
        bool byLink;
        std::vector<std::string> reasons;  // of the cache, then the application
    } swaps[] = {
        {"disk", true, {changed, changed}},
        {"disk", false, {changed, changed}},
        {"disk/root/Library", true, {changed, other}},
    };
    int index = 0;
    for (const auto& s : swaps) {
        SCOPED_TRACE(std::string(s.folder) + (s.byLink ? " for a link" : " for another folder"));
        SwapLayout layout(tmp() / ("swap" + std::to_string(index++)));
        Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>&) {
            // The prompt is up: the swap happens now.
            layout.swap(s.folder, s.byLink);
            return runLikeTheAuthorizationTool(command);
        });
        auto out = Admin::removeAsRoot(measuredNow({layout.cacheItem, layout.appItem}));
        EXPECT_TRUE(out.removed.empty());
        EXPECT_EQ(out.failed, (std::vector<std::string>{layout.cacheItem.native(), layout.appItem.native()}));
        EXPECT_EQ(out.reasons, s.reasons);
        EXPECT_EQ(layout.damage(), "");
        // The system's own items are still there, wherever the swap put them.
        int left = 0;
        for (const auto& entry : fs::recursive_directory_iterator(layout.base))
            if (entry.path().filename() == "blob") ++left;
        EXPECT_EQ(left, 2);
    }
}

// Once the root side holds its roots, a swap above them changes nothing it
// does: it removes what the user chose, in the folders it holds, and nothing
// the new links lead to. Both ways of walking down from a root keep to it.
TEST_F(PrivilegedBatch, TheRootSideKeepsToTheRootsItHolds) {
    for (auto method : {Beneath::Method::automatic, Beneath::Method::componentWalk}) {
        SCOPED_TRACE(method == Beneath::Method::automatic ? "kernel walk" : "component walk");
        Beneath::setMethodForTesting(method);
        SwapLayout layout(tmp() / (method == Beneath::Method::automatic ? "kernel" : "components"));
        const std::string request = requestFor({layout.systemRoot / "Library", layout.systemRoot / "Applications"},
                                               {layout.cacheItem, layout.appItem});
        RootSide::setHookForTesting([&] { layout.swap("disk", true); });
        auto run = RootSide::run(request, ::getuid());
        RootSide::setHookForTesting(nullptr);
        EXPECT_EQ(run.output, "removed 0\nremoved 1\n");
        EXPECT_EQ(layout.damage(), "");
        EXPECT_FALSE(existsItself(layout.base / "disk.aside/root/Library/Caches/com.example.cache"));
        EXPECT_FALSE(existsItself(layout.base / "disk.aside/root/Applications/Example.app"));
        EXPECT_TRUE(existsItself(layout.base / "decoy-disk/root/Library/Caches/com.example.cache/precious"));
    }
}

TEST_F(PrivilegedBatch, LinksAreRemovedNotFollowed) {
    installPlainShellBackend(tmp());
    fs::path target = tmp() / "outside";
    writeFile(target / "precious", "p");
    fs::path link = sys("/Library/Caches/link");
    makeSymlink(target, link);
    fs::path dangling = sys("/Library/Caches/dangling");
    makeSymlink(tmp() / "nowhere", dangling);
    // A trailing slash would make rm walk into the link's target. The scan
    // measured the link itself.
    auto out = Admin::removeAsRoot({{link.native() + "/", measureObject(link)}, {dangling, measureObject(dangling)}});
    EXPECT_EQ(out.removed.size(), 2u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
    EXPECT_EQ(readFile(target / "precious"), "p");
}

namespace {

constexpr const char* kInstall =
    "Install Vessiltane where only root can write (sudo cmake --install build/release) and run it from there";

// A copy of the root side's program at a path of the test's choosing.
fs::path copyOfTheProgram(const fs::path& at) {
    makeFolders(at.parent_path());
    fs::copy_file(fs::path(VESSILTANE_BINARY_DIR) / RootSide::kProgram, at);
    ::chmod(at.c_str(), 0755);
    return at;
}

// Gives the user everything below a folder, the folder too.
void handOver(const fs::path& folder, uid_t user) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) ::lchown(entry.path().c_str(), user, user);
    ::lchown(folder.c_str(), user, user);
}

}  // namespace

// What runs as root is the root side's program beside this one, judged by
// the same rule as any: the tests' programs have none beside them, so it
// cannot be checked and no batch is asked for.
TEST_F(PrivilegedBatch, TheRootSidesProgramIsTheOneBesideThisOne) {
    Admin::setPrivilegedHelperForTesting(std::nullopt);
    auto runs = countRuns();
    const fs::path item = sys("/Library/Caches/com.example.cache");
    writeFile(item, "x");
    const fs::path beside = Resources::executablePath()->parent_path() / RootSide::kProgram;
    const auto out = Admin::removeAsRoot(measuredNow({item}));
    EXPECT_EQ(*runs, 0);
    EXPECT_EQ(out.reasons, std::vector<std::string>{"Not run with administrator rights: the program at " +
                                                    beside.native() + " cannot be checked. " + kInstall});
    EXPECT_EQ(readFile(item), "x");
}

// A program someone other than root can change is never started as root: the
// user's side refuses the batch before any prompt, every item with one line
// that says what is at fault and how to install the program. The root side,
// started from such a place all the same, judges the image it runs and does
// nothing either.
TEST_F(PrivilegedBatch, AProgramAnotherUserCanChangeIsNeverGivenAdministratorRights) {
    const fs::path item = sys("/Library/Caches/com.example.cache");
    struct Case {
        const char* what;
        std::function<void(const fs::path& program)> arrange;
        bool folderAtFault;  // else the program itself; nothing when neither
        bool refused = true;
    } cases[] = {
        {"in a folder the user owns",
         [](const fs::path& p) { ::chown(p.parent_path().c_str(), kUnprivilegedId, kUnprivilegedId); }, true},
        {"a file the user owns", [](const fs::path& p) { ::chown(p.c_str(), kUnprivilegedId, kUnprivilegedId); }, false},
        {"a file anyone may write", [](const fs::path& p) { ::chmod(p.c_str(), 0757); }, false},
        {"root's own, where only root can change it", [](const fs::path&) {}, false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(item / "blob", "b");
        const fs::path program = copyOfTheProgram(tmp() / ("programs" + std::to_string(index++)) / RootSide::kProgram);
        c.arrange(program);
        const std::string why = std::string("Not run with administrator rights: ") +
                                (c.folderAtFault ? program.parent_path() : program).native() +
                                " can be changed by a user other than root. " + kInstall;
        Admin::setPrivilegedHelperForTesting(program);

        // With a path already gone: the batch is refused whole all the same.
        const fs::path gone = sys("/Library/Caches/gone");
        auto runs = countRuns();
        auto out = Admin::removeAsRoot(measuredNow({item, gone}));
        if (c.refused) {
            EXPECT_EQ(*runs, 0) << "no prompt";
            EXPECT_EQ(out.failed, (std::vector<std::string>{item.native(), gone.native()}));
            EXPECT_EQ(out.reasons, (std::vector<std::string>{why, why}));
        } else {
            EXPECT_EQ(*runs, 1);
        }

        // The root side started from there directly, as a user's side that
        // skipped its own judgement would have it started.
        auto direct = runLikeTheAuthorizationTool({{program.native(), "--privileged-removal"},
                                                   requestFor({sys("/Library")}, {item})});
        EXPECT_EQ(direct.exitStatus, 0);
        EXPECT_EQ(direct.output, c.refused ? "failed 0 " + why + "\n" : std::string("removed 0\n"));
        EXPECT_EQ(existsItself(item / "blob"), c.refused);
    }
}

// While the prompt is up, a process of the user swaps everything the user can
// write: each file and folder in the temporary folder (and a script at the
// kind of name a batch once left there), and the program itself where it lies
// in a folder of the user's. Root runs the program's own request and nothing
// else: a root-owned file elsewhere keeps its bytes, nothing planted runs, and
// a program in the user's folder is never started at all.
TEST_F(PrivilegedBatch, WhatTheUserCanWriteSwappedDuringThePromptChangesNothingRunAsRoot) {
    const fs::path canary = tmp() / "root-only/canary";
    writeFile(canary, "root's own");
    const fs::path ranAsRoot = tmp() / "ran-as-root";  // only root can write here
    const std::string planted = "#!/bin/sh\nid -u > " + Admin::quote(ranAsRoot.native()) + "\nrm -f " +
                                Admin::quote(canary.native()) + "\n";
    const fs::path item = sys("/Library/Caches/com.example.system-cache");
    const fs::path userTmp = tmp() / "user-tmp";
    const fs::path userBin = tmp() / "user-bin";
    handOver(home(), kUnprivilegedId);

    for (bool programInUsersFolder : {false, true}) {
        SCOPED_TRACE(programInUsersFolder ? "the program in a folder of the user's" : "the program where only root can change it");
        writeFile(item / "blob", "b");
        fs::remove_all(userTmp);
        writeFile(userTmp / "notes.txt", "n");
        writeFile(userTmp / "a folder/inside", "i");
        handOver(userTmp, kUnprivilegedId);
        const fs::path program = programInUsersFolder ? copyOfTheProgram(userBin / RootSide::kProgram)
                                                      : testing_support::rootOnlyProgram();
        if (programInUsersFolder) ::chown(userBin.c_str(), kUnprivilegedId, kUnprivilegedId);
        Admin::setPrivilegedHelperForTesting(program);

        auto swapEverything = [&] {
            std::vector<fs::path> entries;
            for (const auto& entry : fs::directory_iterator(userTmp)) entries.push_back(entry.path());
            for (const auto& entry : entries) {
                fs::rename(entry, entry.native() + ".aside");
                writeFile(entry, planted);
                ::chmod(entry.c_str(), 0755);
            }
            writeFile(userTmp / "vessiltane-0D9C1F5E-2B4A-4C8E-9F00-1234567890AB.sh", planted);
            if (programInUsersFolder) {
                fs::rename(program, program.native() + ".aside");
                writeFile(program, planted);
                ::chmod(program.c_str(), 0755);
            }
        };
        std::vector<Admin::RootCommand> ran;
        const std::string failure = inUnprivilegedChildWithRootBatches(
            [&]() -> std::string {
                ::setenv("TMPDIR", userTmp.c_str(), 1);
                auto out = Admin::removeAsRoot(measuredNow({item}));
                if (out.cancelled || out.authorizationUnavailable) return "the batch did not run";
                if (programInUsersFolder) {
                    if (out.failed != std::vector<std::string>{item.native()}) return "the item was not refused";
                    const std::string why = "Not run with administrator rights: " + userBin.native() +
                                            " can be changed by a user other than root. " + kInstall;
                    return out.reasons == std::vector<std::string>{why} ? "" : "reason: " + out.reasons[0];
                }
                if (out.removed == std::vector<std::string>{item.native()}) return "";
                return "the item was not removed: " + (out.reasons.empty() ? std::string() : out.reasons[0]);
            },
            swapEverything, &ran);
        EXPECT_EQ(failure, "");
        if (programInUsersFolder) {
            EXPECT_TRUE(ran.empty()) << "nothing runs as root";
            EXPECT_TRUE(existsItself(item / "blob"));
        } else {
            ASSERT_EQ(ran.size(), 1u);
            EXPECT_EQ(ran[0].arguments, (std::vector<std::string>{program.native(), "--privileged-removal"}));
            auto request = RemovalRequest::parse(ran[0].input);
            ASSERT_TRUE(request);
            ASSERT_EQ(request->items.size(), 1u);
            EXPECT_EQ(request->items[0].path, item.native());
            EXPECT_EQ(request->uid, kUnprivilegedId);
            EXPECT_FALSE(existsItself(item));
        }
        EXPECT_EQ(readFile(canary), "root's own");
        EXPECT_FALSE(existsItself(ranAsRoot));
    }
}

// However many paths a batch holds, they go in one request on the root side's
// standard input, never in an argument (which the system caps at 128 KiB for
// one, a few MiB for all of them), and the root side takes it whole however
// large: 20,000 items with long names, some 7 MB.
TEST_F(PrivilegedBatch, TwentyThousandItemsGoInOneBatch) {
    auto log = installPlainShellBackend(tmp());
    const fs::path caches = sys("/Library/Caches");
    const std::string longName(240, 'n');
    std::vector<fs::path> batch;
    for (int i = 0; i < 20'000; ++i) {
        batch.push_back(caches / (std::to_string(i) + longName));
        writeFile(batch.back(), "x");
    }
    auto out = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_TRUE(out.failed.empty()) << out.failed.size() << " failed, the first: " << (out.reasons.empty() ? "" : out.reasons[0]);
    EXPECT_EQ(out.removed.size(), batch.size());
    EXPECT_FALSE(out.authorizationUnavailable);
    ASSERT_EQ(log->commands.size(), 1u);
    EXPECT_EQ(log->commands[0].arguments.size(), 2u);
    EXPECT_GT(log->commands[0].input.size(), size_t(20'000) * 350);
    EXPECT_TRUE(fs::is_empty(caches));
}

// A failure of the batch itself is the program's, never the user's refusal:
// a root side that ends without a word (a crash, a request it could not
// read) fails each path with what happened, and only the authorization
// tool's own word says administrator rights were unavailable.
TEST_F(PrivilegedBatch, ABatchThatEndsWithoutAnAnswerIsAFailureNotARefusal) {
    const fs::path item = sys("/Library/Caches/com.example.cache");
    writeFile(item / "blob", "b");
    struct Case {
        const char* what;
        Admin::Result answer;
        bool unavailable;
        std::string reason;
    } cases[] = {
        {"ended with status 2 and no output", {false, "", false, 2, false}, false,
         "The administrator batch ended without a word about it (exit status 2)"},
        {"killed", {false, "", false, 137, false}, false,
         "The administrator batch ended without a word about it (exit status 137)"},
        {"said it could not read the request", {false, "refused not a removal request\n", false, 2, false}, false,
         "not a removal request"},
        {"the tool could not authorise at all", {false, "Error executing command as another user: Not authorized", false, 127, true},
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Admin::setPrivilegedBackendForTesting(
            [&](const Admin::RootCommand&, const std::optional<std::string>&) { return c.answer; });
        auto out = Admin::removeAsRoot(measuredNow({item}));
        EXPECT_EQ(out.authorizationUnavailable, c.unavailable);
        EXPECT_EQ(out.failed, std::vector<std::string>{item.native()});
        EXPECT_EQ(out.reasons, std::vector<std::string>{c.reason});
        EXPECT_TRUE(existsItself(item / "blob"));
    }
}

// With something to do once the paths may go, the root side says which it
// accepts after the prompt and waits for the word: what must come first
// happens then, only for those, and only then are they removed. Without the
// word nothing is removed.
TEST_F(PrivilegedBatch, WhatMustComeFirstHappensAfterThePromptForWhatTheRootSideAccepts) {
    const fs::path first = sys("/Library/Caches/com.example.first");
    const fs::path second = sys("/Applications/Example.app");
    writeFile(first / "blob", "b");
    writeFile(second / "Contents/Info.plist", "<plist/>");
    writeFile(sys("/private/etc/hosts"), "127.0.0.1 localhost\n");
    bool prompted = false;
    std::vector<std::string> seenAtThatMoment;
    Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>&) {
        prompted = true;
        return runLikeTheAuthorizationTool(command);
    });
    auto targets = measuredNow({first, second, sys("/private/etc/hosts")});
    std::vector<size_t> accepted;
    auto out = Admin::removeAsRoot(targets, [&](const std::vector<size_t>& places) {
        EXPECT_TRUE(prompted) << "called before the prompt";
        accepted = places;
        for (const fs::path& p : {first, second}) seenAtThatMoment.push_back(existsItself(p) ? "there" : "gone");
    });
    EXPECT_EQ(accepted, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(seenAtThatMoment, (std::vector<std::string>{"there", "there"}));
    EXPECT_EQ(out.removed, (std::vector<std::string>{first.native(), second.native()}));
    EXPECT_FALSE(existsItself(first));
    EXPECT_FALSE(existsItself(second));

    // Told nothing (the side that asked went away): nothing goes.
    writeFile(first / "blob", "b");
    const std::string request = requestFor({}, {first}, ::getuid(), "review", "confirm\n");
    auto run = RootSide::run(request, ::getuid(), [] { return false; });
    EXPECT_EQ(run.output, "accepted 0\nready\nfailed 0 Not attempted: the removal was called off\n");
    EXPECT_EQ(readFile(first / "blob"), "b");
}

// The batch is handed each path with what was measured there and its rating:
// the root side holds both, whatever the user's side judged before.
INSTANTIATE_TEST_SUITE_P(PrivilegedBatch, EveryRoad,
                         testing::Values(RemovalRoad{.name = "removeAsRoot",
                                                     .remove =
                                                         [](const std::vector<ScanItem>& items) {
                                                             installBatchBackend();
                                                             std::vector<Admin::Target> targets;
                                                             for (const auto& i : items)
                                                                 targets.push_back({i.url, i.measured, i.safety});
                                                             Admin::removeAsRoot(targets);
                                                         },
                                                     .systemPlacesOnly = true}),
                         roadName);
