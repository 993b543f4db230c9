/*
 * Tests the uninstaller and the lookups it rests on: quitting a running application, booting out
 * its launchctl jobs, moving the bundle and the selected leftovers to the Trash, refusing what the
 * removal rules forbid, finding orphans, treating links, wrapped applications and a claimed Finder
 * identifier, and an Applications folder that stops answering. The fixture builds Notes.app in
 * ~/Applications and measures it, and each test then uses that measurement as the listed
 * application. A fake workspace lists running applications and records quit requests. A recording
 * runner answers launchctl and records every command, so a test can check what was asked as well
 * as what moved.
 */
#include <gtest/gtest.h>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/installed_bundles.h"
#include "engine/scanners/scanner_extras.h"
#include "engine/volume_look/asking.h"
#include "modules/system/uninstaller.h"
#include "platform/user.h"
#include "support/app_bundle.h"
#include "support/fake_workspace.h"
#include "support/mount_namespace.h"
#include "support/recording_runner.h"
#include "support/stalled_volume.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class UninstallTest : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // The id is the bundle path, and the bundle ID matches the one written into Info.plist
        // below.
        app.url = home() / "Applications/Notes.app";
        app.id = app.url.string();
        app.name = "Notes";
        app.bundleID = "com.example.notes";
        allocateFile(app.url / "Contents/MacOS/Notes", 64 * 1024);
        writeFile(app.url / "Contents/Info.plist",
                  "<plist><dict><key>CFBundleIdentifier</key><string>com.example.notes</string></dict></plist>");
        // The size and object measured here are what the uninstall later judges the bundle
        // against. The "replaced since the listing" case shows that a bundle swapped after its
        // measurement is refused.
        FS::Measured measured = FS::measureAlone(app.url);
        app.size = measured.size;
        app.measured = measured.object;
    }

    // Creates a file of the given size and measures it alone. The leftover carries that size and
    // object, the origin label and the selection flag.
    Uninstaller::Leftover leftover(const fs::path& path, int64_t bytes, bool selected, std::string origin = "Caches") {
        allocateFile(path, bytes);
        FS::Measured measured = FS::measureAlone(path);
        return {path, measured.size, std::move(origin), selected, "", measured.object};
    }

    // The file names of the orphans found with app listed as installed.
    std::vector<std::string> orphanNames() const {
        std::vector<std::string> names;
        // Each call uses a new token, and the names are flattened across all the returned
        // categories.
        for (const auto& c : Uninstaller::orphans({app}, std::make_shared<ScanToken>(), nullptr))
            for (const auto& item : c.items) names.push_back(item.url.filename().string());
        return names;
    }

    // A running application as the workspace lists it.
    static Workspace::RunningApplication running(int32_t pid, std::string name, std::string bundleID,
                                                 const fs::path& bundle) {
        Workspace::RunningApplication r;
        r.processIdentifier = pid;
        r.localizedName = std::move(name);
        r.bundleIdentifier = std::move(bundleID);
        r.bundleURL = bundle;
        return r;
    }

    // The application at the path as the list of installed applications has it.
    static std::optional<InstalledApp> listed(const fs::path& url) {
        // Lists with a new token and returns the first entry whose path matches exactly, or
        // nothing.
        for (auto& listed : Uninstaller::installedApps(std::make_shared<ScanToken>(), nullptr))
            if (listed.url == url) return listed;
        return std::nullopt;
    }

    InstalledApp app;
    fs::path trash() const { return home() / ".Trash"; }
};

}  // namespace

TEST_F(UninstallTest, QuitsUnregistersAndTrashesTheBundleWithSelectedLeftovers) {
    FakeClock clock;
    auto workspace = installFakeWorkspace();
    // The fake application quits 300 ms after being asked, measured on the FakeClock set up above.
    workspace->add(running(77, "Notes", "com.example.notes", app.url), {.quitsAfter = std::chrono::milliseconds(300)});
    // The uid goes into the bootout domain, as in gui/501 below.
    User::setUidForTesting(501);
    RecordingRunner runner;
    // The listing shows one job whose label starts with the bundle ID. The second answer lets its
    // bootout succeed.
    runner.answer(systemTool("/bin/launchctl") + " list", true, "PID\tStatus\tLabel\n-\t0\tcom.example.notes.helper\n");
    runner.answer(systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.notes.helper'", true);

    const auto cache = leftover(home() / "Library/Caches/com.example.notes", 32 * 1024, true);
    const auto prefs = leftover(home() / "Library/Preferences/com.example.notes.plist", 4096, true, "Preferences");
    const auto kept = leftover(home() / "Library/Application Support/Notes Backup", 8192, false, "Application Support");

    // The kept leftover is passed but not selected, so it is neither moved nor counted.
    auto result = Uninstaller::uninstall(app, {cache, prefs, kept});
    // gtest builds the streamed message only when the check fails, so front() is read only when a
    // failure exists.
    EXPECT_TRUE(result.failures.empty()) << result.failures.front();
    EXPECT_EQ(result.removedCount, 3);
    // The reclaimed bytes are the bundle's measured size plus the two selected leftovers; the 8192
    // bytes left behind are not counted.
    EXPECT_EQ(result.reclaimedBytes, app.size + cache.size + prefs.size);
    EXPECT_EQ(result.log, (std::vector<std::string>{"Quit Notes", "Unregistered login item com.example.notes.helper"}));

    EXPECT_FALSE(fs::exists(app.url));
    EXPECT_TRUE(fs::exists(trash() / "Notes.app/Contents/MacOS/Notes"));
    EXPECT_TRUE(fs::exists(trash() / "com.example.notes"));
    EXPECT_TRUE(fs::exists(trash() / "com.example.notes.plist"));
    EXPECT_TRUE(fs::exists(kept.url));  // unselected leftovers stay
    EXPECT_FALSE(fs::exists(trash() / "Notes Backup"));
}

TEST_F(UninstallTest, RefusedLeftoversAreFailureLinesAndTheRestStillMoves) {
    RecordingRunner runner;  // launchctl missing: nothing to unregister
    const auto ignored = leftover(home() / "Library/Caches/com.example.notes", 8192, true);
    ASSERT_EQ(Ignores::add(ignored.url.string()), Ignores::Edit::changed);
    const auto system = leftover(sys("/Library/Frameworks/Notes.framework/Notes"), 8192, true, "Spotlight");
    const auto prefs = leftover(home() / "Library/Preferences/com.example.notes.plist", 4096, true, "Preferences");

    auto result = Uninstaller::uninstall(app, {ignored, system, prefs});
    // The failures come in the order the leftovers were passed, each as its path, a colon and the
    // guard's reason.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0], ignored.url.native() + ": On the ignore list");
    EXPECT_EQ(result.failures[1], system.url.native() + ": Protected item");
    // Two items moved: the bundle and the preferences file.
    EXPECT_EQ(result.removedCount, 2);
    EXPECT_TRUE(result.log.empty());

    EXPECT_TRUE(fs::exists(ignored.url));
    EXPECT_TRUE(fs::exists(system.url));
    EXPECT_TRUE(fs::exists(trash() / "Notes.app"));
    EXPECT_TRUE(fs::exists(trash() / "com.example.notes.plist"));
}

// A bundle the removal refuses stays installed as it was: its running
// process is not quit and its jobs are not unregistered (launchctl is not
// even asked), whatever the reason it stays.
TEST_F(UninstallTest, ABundleTheRemovalRefusesIsNeitherQuitNorUnregistered) {
    FakeClock clock;
    User::setUidForTesting(501);
    // Copies the fixture's app with a new path and a fresh measurement, so only the location
    // differs between cases.
    auto measuredApp = [&](const fs::path& url) {
        InstalledApp a = app;
        a.url = url;
        a.id = url.string();
        FS::Measured measured = FS::measureAlone(url);
        a.size = measured.size;
        a.measured = measured.object;
        return a;
    };

    ASSERT_EQ(Ignores::add(app.url.string()), Ignores::Edit::changed);
    const fs::path system = sys("/System/Applications/Notes.app");
    writeAppBundle(system, "com.example.notes", "1");
    const fs::path replaced = sys("/Applications/Notes.app");
    writeAppBundle(replaced, "com.example.notes", "1");
    // The bundle is measured at version 1, renamed away, and a version 2 bundle is written at the
    // same path. The listed entry then no longer matches what is there.
    const InstalledApp listedBeforeTheSwap = measuredApp(replaced);
    fs::rename(replaced, sys("/Applications/Notes old.app"));
    writeAppBundle(replaced, "com.example.notes", "2");
    writeAppBundle(tmp() / "elsewhere/Notes.app", "com.example.notes", "1");
    // ~/Apps is a link to the elsewhere folder, so that bundle is reached through a linked folder.
    makeSymlink(tmp() / "elsewhere", home() / "Apps");

    struct Case {
        const char* what;
        InstalledApp app;
        std::string reason;
    } cases[] = {
        {"on the never-touch list", app, "On the ignore list"},
        {"in a protected place", measuredApp(system), "Protected item"},
        {"replaced since the listing", listedBeforeTheSwap, "Changed since the scan"},
        {"reached through a linked folder", measuredApp(home() / "Apps/Notes.app"),
         "A folder on its path is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new workspace and runner, and the workspace shows the case's bundle as
        // running.
        auto workspace = installFakeWorkspace();
        workspace->add(running(77, "Notes", "com.example.notes", c.app.url));
        RecordingRunner runner;
        runner.answer(systemTool("/bin/launchctl") + " list", true, "PID\tStatus\tLabel\n-\t0\tcom.example.notes.helper\n");

        const auto result = Uninstaller::uninstall(c.app, {});
        EXPECT_EQ(result.failures, std::vector<std::string>{c.app.url.native() + ": " + c.reason});
        EXPECT_EQ(result.removedCount, 0);
        EXPECT_EQ(result.reclaimedBytes, 0);
        EXPECT_TRUE(result.log.empty());
        // No quit was requested, and the runner received no commands, not even launchctl list.
        EXPECT_TRUE(workspace->requests().empty());
        EXPECT_TRUE(runner.commands().empty());
        EXPECT_TRUE(fs::exists(c.app.url / "Contents/Info.plist"));
    }
    // None of the four bundles reached the Trash.
    EXPECT_FALSE(fs::exists(trash() / "Notes.app"));
}

// Whoever removed the bundle before the uninstall reclaimed its bytes: the
// uninstall fails nothing and counts nothing for it.
TEST_F(UninstallTest, ABundleAlreadyGoneCountsNothing) {
    RecordingRunner runner;
    fs::remove_all(app.url);
    // The result has no failure, no count and no bytes, and the recording runner is in place so no
    // real command runs.
    auto result = Uninstaller::uninstall(app, {});
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.removedCount, 0);
    EXPECT_EQ(result.reclaimedBytes, 0);
}

TEST_F(UninstallTest, OrphansAreSupportFilesOfNoListedApplication) {
    allocateFile(home() / "Library/Preferences/com.example.notes.plist", 4096);
    allocateFile(home() / "Library/Preferences/com.gone.editor.plist", 4096);
    // The Notes preferences belong to the listed app. Only the file of the unknown bundle ID is an
    // orphan.
    EXPECT_EQ(orphanNames(), (std::vector<std::string>{"com.gone.editor.plist"}));
}

TEST_F(UninstallTest, ApplicationsTheListDoesNotShowStillOwnTheirFiles) {
    // A suite's application in its own folder, and another in ~/Applications'
    // subfolder: the list of applications shows neither, yet both are installed.
    writeAppBundle(sys("/Applications/Suite Pro/Editor Pro.app"), "com.suite.editorpro", "1.0");
    writeAppBundle(home() / "Applications/Tools/Sketch Pad.app", "com.example.sketchpad", "2.0");
    for (const char* name : {"com.suite.editorpro.plist", "com.example.sketchpad.plist", "com.gone.editor.plist"})
        allocateFile(home() / "Library/Preferences" / name, 4096);
    // A container whose name starts with an installed ID plus a suffix still counts as that
    // application's file and is not an orphan.
    allocateFile(home() / "Library/Containers/com.suite.editorpro.Share/x", 4096);
    EXPECT_EQ(orphanNames(), (std::vector<std::string>{"com.gone.editor.plist"}));
}

// Uninstalling a link to an installed application: the link goes to the
// Trash, and the application it leads to stays installed, with its data,
// its running process and its jobs.
TEST_F(UninstallTest, UninstallingALinkRemovesTheLinkAlone) {
    const fs::path real = sys("/Applications/Notes.app");
    writeAppBundle(real, "com.example.notes", "1");
    fs::remove_all(app.url);
    // ~/Applications/Notes.app becomes a link to the real bundle in /Applications.
    makeSymlink(real, app.url);
    const fs::path data = home() / "Library/Application Support/Notes/Notes.sqlite";
    allocateFile(data, 64 * 1024);
    allocateFile(home() / "Library/Preferences/com.example.notes.plist", 4096);

    FakeClock clock;
    auto workspace = installFakeWorkspace();
    workspace->add(running(77, "Notes", "com.example.notes", real));
    User::setUidForTesting(501);
    RecordingRunner runner;
    runner.answer(systemTool("/bin/launchctl") + " list", true, "PID\tStatus\tLabel\n-\t0\tcom.example.notes.helper\n");

    const std::optional<InstalledApp> link = listed(app.url);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->bundleID, "com.example.notes");
    // rfind at 0 checks only the start of the reason, and the listing records the target's path in
    // it.
    EXPECT_EQ(link->whyAlone.rfind("A link to /Applications/Notes.app: uninstalling removes the link only.", 0), 0u)
        << link->whyAlone;
    const auto leftovers = Uninstaller::leftovers(*link, SpotlightSearch::Sensitivity::strict, false);
    // A link is given no leftovers, so the data and preferences of the application it leads to are
    // not offered.
    EXPECT_TRUE(leftovers.empty());

    auto result = Uninstaller::uninstall(*link, leftovers);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.removedCount, 1);
    EXPECT_TRUE(result.log.empty());
    EXPECT_TRUE(workspace->requests().empty());
    // launchctl list may run, but nothing is booted out.
    for (const auto& command : runner.commands()) EXPECT_EQ(command.find("bootout"), std::string::npos) << command;
    EXPECT_TRUE(fs::is_symlink(trash() / "Notes.app"));
    // symlink_status checks the link itself, so a link left dangling would still fail this.
    EXPECT_FALSE(fs::exists(fs::symlink_status(app.url)));
    EXPECT_TRUE(fs::exists(real / "Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(data));
    EXPECT_TRUE(fs::exists(home() / "Library/Preferences/com.example.notes.plist"));
}

// A wrapped iPhone or iPad application is installed: its preferences are not
// broken, its containers no orphans, and they are its own leftovers.
TEST_F(UninstallTest, AWrappedApplicationOwnsItsFiles) {
    writeWrappedApp(sys("/Applications/Stripes.app"), "com.example.stripes", "3.1");
    writeWrappedApp(sys("/Applications/Dots.app"), "com.example.dots", "1.0");
    // The Stripes files include a group container whose name has a prefix before the bundle ID.
    // The Dots widget container has a suffix after its ID.
    for (const char* path : {"Library/Preferences/com.example.stripes.plist", "Library/Containers/com.example.stripes/x",
                             "Library/Group Containers/ABCDE12345.com.example.stripes/x",
                             "Library/Containers/com.example.dots.Widget/x", "Library/Preferences/com.gone.editor.plist"})
        allocateFile(home() / path, 4096);

    std::vector<std::string> broken;
    for (const auto& item : Scanner::scanBrokenPreferences(Scanner::installedBundleIDs()).items)
        broken.push_back(item.name);
    // The wrapped applications' IDs count as installed, so only the unknown editor's preferences
    // are reported broken.
    EXPECT_EQ(broken, (std::vector<std::string>{"com.gone.editor"}));
    EXPECT_EQ(orphanNames(), (std::vector<std::string>{"com.gone.editor.plist"}));

    const std::optional<InstalledApp> stripes = listed(sys("/Applications/Stripes.app"));
    ASSERT_TRUE(stripes);
    EXPECT_EQ(stripes->bundleID, "com.example.stripes");
    EXPECT_TRUE(stripes->whyAlone.empty());
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& l : Uninstaller::leftovers(*stripes, SpotlightSearch::Sensitivity::strict, false))
        found.emplace_back(l.url.filename().string(), l.isSelected);
    std::sort(found.begin(), found.end());
    // All three Stripes files are offered as leftovers, each selected. They are sorted first, so
    // the order found does not matter.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, bool>>{{"ABCDE12345.com.example.stripes", true},
                                                                 {"com.example.stripes", true},
                                                                 {"com.example.stripes.plist", true}}));
}

// An application claiming the Finder's identifier takes only itself: none of
// the system's files, not the Finder's process, not its jobs.
TEST_F(UninstallTest, AnApplicationClaimingTheFindersIdentifierTakesOnlyItself) {
    writeAppBundle(sys("/System/Library/CoreServices/Finder.app"), "com.apple.finder", "14");
    const fs::path impostor = sys("/Applications/Finder.app");
    writeAppBundle(impostor, "com.apple.finder", "1");
    const std::vector<fs::path> system = {home() / "Library/Preferences/com.apple.finder.plist",
                                          home() / "Library/Caches/com.apple.finder/x",
                                          home() / "Library/Containers/com.apple.finder/x"};
    for (const auto& path : system) allocateFile(path, 4096);

    FakeClock clock;
    auto workspace = installFakeWorkspace();
    // The real Finder runs from the system's CoreServices path, not from the claimer's bundle.
    workspace->add(running(88, "Finder", "com.apple.finder", "/System/Library/CoreServices/Finder.app"));
    User::setUidForTesting(501);
    RecordingRunner runner;
    runner.answer(systemTool("/bin/launchctl") + " list", true, "PID\tStatus\tLabel\n88\t0\tcom.apple.Finder\n");

    const std::optional<InstalledApp> claimer = listed(impostor);
    ASSERT_TRUE(claimer);
    // The claimer gets a reason to be taken alone, though the text of that reason is not checked
    // here.
    EXPECT_FALSE(claimer->whyAlone.empty());
    // Even the deep sensitivity finds no leftovers for the claimer.
    const auto leftovers = Uninstaller::leftovers(*claimer, SpotlightSearch::Sensitivity::deep, false);
    EXPECT_TRUE(leftovers.empty());
    const auto result = Uninstaller::uninstall(*claimer, leftovers);
    EXPECT_EQ(result.removedCount, 1);
    EXPECT_TRUE(result.log.empty());
    EXPECT_TRUE(workspace->requests().empty());
    // Apart from the Spotlight query for applications, the only command run was launchctl list, so
    // no bootout was issued.
    EXPECT_EQ(runner.commandsWithout(RecordingRunner::kSpotlightApplications),
              (std::vector<std::string>{systemTool("/bin/launchctl") + " list"}));
    EXPECT_TRUE(fs::exists(trash() / "Finder.app"));
    // None of the system's files moved.
    for (const auto& path : system) EXPECT_TRUE(fs::exists(path)) << path;
}

// A share whose server went away, mounted at ~/Applications: what is
// installed there cannot be known, so no support file is judged an orphan or
// an application's leftover on the strength of the listing, and the listing
// names the share.
TEST_F(UninstallTest, AnApplicationsFolderThatDoesNotAnswerLeavesNothingJudgedLeftBehind) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    allocateFile(home() / "Library/Preferences/com.gone.editor.plist", 4096);
    allocateFile(home() / "Library/Caches/com.example.notes/cache.db", 4096);
    // This overload is called with two extra null arguments.
    auto leftoverCount = [&] {
        return Uninstaller::leftovers(app, SpotlightSearch::Sensitivity::strict, false, nullptr, nullptr).size();
    };
    // These two checks, made before the share stalls, show that one orphan and one leftover are
    // found normally, so the zeros found later come from the stall.
    ASSERT_EQ(orphanNames(), (std::vector<std::string>{"com.gone.editor.plist"}));
    ASSERT_EQ(leftoverCount(), 1u);
    const fs::path applications = home() / "Applications";
    makeFolders(applications);
    // The stalled mount is made in a separate mount namespace, so it does not reach the rest of
    // the test run. The lambda returns the collected problems, and an empty string means a pass.
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        // The silence is set to one second, which is how long the volume look waits before
        // reporting the share as not responding.
        VolumeLook::setSilenceForTesting(std::chrono::milliseconds(1000));
        StalledVolume stalled(applications);
        if (!stalled.error().empty()) return stalled.error();
        std::string problems;
        // The snapshot must carry one line: the share's path followed by ": not responding".
        const auto unknown = InstalledBundles::snapshot()->unknown;
        if (unknown != std::vector<std::string>{applications.native() + ": not responding"})
            problems += "the listing did not name the share (" + std::to_string(unknown.size()) + " lines)\n";
        if (!orphanNames().empty()) problems += "orphans offered while ~/Applications does not answer\n";
        if (leftoverCount() != 0) problems += "leftovers offered while ~/Applications does not answer\n";
        return problems;
    });
    // The test is skipped, not failed, where no mount namespace can be made.
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}
