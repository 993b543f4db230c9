#include <gtest/gtest.h>

#include "modules/system/process_control.h"
#include "platform/plist.h"
#include "platform/user.h"
#include "support/app_bundle.h"
#include "support/fake_workspace.h"
#include "support/recording_runner.h"
#include "support/test_env.h"

using namespace testing_support;
using Workspace::RunningApplication;

namespace {

RunningApplication makeApp(int32_t pid, std::optional<std::string> name, std::optional<std::string> bundleID,
                           std::optional<std::string> bundle, std::optional<std::string> executable) {
    RunningApplication app;
    app.processIdentifier = pid;
    app.localizedName = std::move(name);
    app.bundleIdentifier = std::move(bundleID);
    if (bundle) app.bundleURL = *bundle;
    if (executable) app.executableURL = *executable;
    return app;
}

std::vector<int32_t> pids(const std::vector<RunningApplication>& apps) {
    std::vector<int32_t> out;
    for (const auto& a : apps) out.push_back(a.processIdentifier);
    return out;
}

// The commands run, less the question to Spotlight with which the list of
// installed applications begins: these tests weigh what launchctl is told.
std::vector<std::string> launchctlCommands(const RecordingRunner& runner) {
    return runner.commandsWithout(RecordingRunner::kSpotlightApplications);
}

class ProcessControlTest : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        workspace = installFakeWorkspace();
    }
    std::shared_ptr<FakeWorkspace> workspace;
};

}  // namespace

TEST_F(ProcessControlTest, FindsInstancesRunningFromTheVeryBundleOnce) {
    const std::string app = "/Applications/Notes.app";
    workspace->add(makeApp(10, "Other", "com.other", "/Applications/Other.app", "/Applications/Other.app/Contents/MacOS/Other"));
    workspace->add(makeApp(11, "Helper", std::nullopt, std::nullopt, app + "/Contents/Helpers/helper"));
    workspace->add(makeApp(12, "Notes", "com.example.notes", app, app + "/Contents/MacOS/Notes"));
    // Another copy of the application, elsewhere: same file name, same identifier.
    workspace->add(makeApp(13, "Copy", std::nullopt, std::nullopt, "/Users/me/Desktop/Notes.app/Contents/MacOS/Notes"));
    workspace->add(makeApp(16, "Backup", "com.example.notes", "/Backup/Notes.app", "/Backup/Notes.app/Contents/MacOS/Notes"));
    workspace->add(makeApp(14, "Prefix", std::nullopt, std::nullopt, "/Applications/Notes.apple/x"));
    workspace->add(makeApp(17, "Longer", std::nullopt, "/Applications/Notes.app.old", "/Applications/Notes.app.old/x"));
    workspace->add(makeApp(15, "Bundle", std::nullopt, app, std::nullopt));

    // The identifier's own instances come first, then the workspace order; 12 only once.
    EXPECT_EQ(pids(ProcessControl::runningApplications("com.example.notes", app)), (std::vector<int32_t>{12, 11, 15}));
    EXPECT_EQ(pids(ProcessControl::runningApplications("com.example.notes", app + "/")),
              (std::vector<int32_t>{12, 11, 15}));

    // A bundle path that names nothing in particular matches no process by path.
    EXPECT_TRUE(ProcessControl::runningApplications("", "").empty());
    EXPECT_TRUE(ProcessControl::runningApplications("", "/").empty());
    EXPECT_TRUE(ProcessControl::runningApplications("", "/Applications/.app").empty());
    EXPECT_TRUE(ProcessControl::runningApplications("com.example.notes", "").empty());
}

TEST_F(ProcessControlTest, TheBundleIsKnownWhereItReallyIs) {
    // The bundle removed lies in a folder reached through a link; the process
    // reports the bundle's real path.
    const auto real = sys("/Volumes/Data/Applications/Notes.app");
    makeFolders(real / "Contents/MacOS");
    makeSymlink(sys("/Volumes/Data/Applications"), sys("/Applications/Data"));
    const auto copy = sys("/Volumes/Data/Applications/Notes copy.app");
    makeFolders(copy / "Contents/MacOS");
    workspace->add(makeApp(20, "Notes", std::nullopt, std::nullopt, real.string() + "/Contents/MacOS/Notes"));
    workspace->add(makeApp(21, "Copy", std::nullopt, std::nullopt, copy.string() + "/Contents/MacOS/Notes"));
    EXPECT_EQ(pids(ProcessControl::runningApplications("", sys("/Applications/Data/Notes.app"))),
              (std::vector<int32_t>{20}));
}

// A link in the application's place is removed alone: the application it
// leads to stays installed and keeps running, however the process names it.
TEST_F(ProcessControlTest, ALinkInTheApplicationsPlaceQuitsNothing) {
    const auto real = sys("/Applications/Notes.app");
    makeFolders(real / "Contents/MacOS");
    const auto link = home() / "Applications/Notes.app";
    makeFolders(link.parent_path());
    makeSymlink(real, link);
    workspace->add(makeApp(20, "Notes", "com.example.notes", real.string(), real.string() + "/Contents/MacOS/Notes"));
    workspace->add(makeApp(21, "Notes", "com.example.notes", link.string(), link.string() + "/Contents/MacOS/Notes"));
    FakeClock clock;
    EXPECT_TRUE(ProcessControl::runningApplications("com.example.notes", link).empty());
    EXPECT_TRUE(ProcessControl::terminate("com.example.notes", link).empty());
    EXPECT_TRUE(workspace->requests().empty());
    // The application itself still quits when it is the one removed.
    EXPECT_EQ(pids(ProcessControl::runningApplications("com.example.notes", real)), (std::vector<int32_t>{20, 21}));
}

// A process of another bundle is that bundle's, even when its executable is
// a link leading into the bundle removed (whether the process names its
// bundle or only its executable); a helper bundle nested inside the bundle
// removed is the bundle's own.
TEST_F(ProcessControlTest, AnotherBundlesProcessIsNeverOurs) {
    const auto notes = sys("/Applications/Notes.app");
    makeFolders(notes / "Contents/MacOS");
    writeFile(notes / "Contents/MacOS/Notes", "binary");
    const auto other = sys("/Applications/Other.app");
    makeSymlink(notes / "Contents/MacOS/Notes", other / "Contents/MacOS/Other");
    workspace->add(makeApp(30, "Other", "com.other.app", other.string(), other.string() + "/Contents/MacOS/Other"));
    workspace->add(makeApp(31, "Helper", "com.example.notes.helper", notes.string() + "/Contents/Helpers/Helper.app",
                           notes.string() + "/Contents/Helpers/Helper.app/Contents/MacOS/Helper"));
    workspace->add(makeApp(32, "Tool", std::nullopt, std::nullopt, other.string() + "/Contents/MacOS/Other"));
    makeSymlink(notes / "Contents/MacOS/Notes", sys("/usr/local/libexec/other-tool"));
    workspace->add(makeApp(34, "Other Tool", "com.other.app", other.string(), sys("/usr/local/libexec/other-tool")));
    // Finder's own process, while a bundle claiming its identifier is removed.
    workspace->add(makeApp(33, "Finder", "com.apple.finder", "/System/Library/CoreServices/Finder.app",
                           "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"));
    EXPECT_EQ(pids(ProcessControl::runningApplications("com.example.notes", notes)), (std::vector<int32_t>{31}));
    makeFolders(sys("/Applications/Finder.app/Contents"));
    EXPECT_TRUE(ProcessControl::runningApplications("com.apple.finder", sys("/Applications/Finder.app")).empty());
}

TEST_F(ProcessControlTest, NotRunningReturnsAtOnce) {
    FakeClock clock;
    EXPECT_TRUE(ProcessControl::terminate("com.example.notes", "/Applications/Notes.app").empty());
    EXPECT_EQ(clock.sleeps(), 0);
    EXPECT_TRUE(workspace->requests().empty());
}

TEST_F(ProcessControlTest, QuitsWithinGracePeriodWithoutForce) {
    FakeClock clock;
    workspace->add(makeApp(20, "Notes", "com.example.notes", "/Applications/Notes.app", std::nullopt),
                   {.acceptsQuit = true, .quitsAfter = std::chrono::milliseconds(1000)});
    EXPECT_EQ(ProcessControl::terminate("com.example.notes", "/Applications/Notes.app"),
              (std::vector<std::string>{"Quit Notes"}));
    EXPECT_EQ(workspace->requests(), (std::vector<std::string>{"terminate 20"}));
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(1000));
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(1200));
}

TEST_F(ProcessControlTest, ForcesWhatSurvivesTheGracePeriod) {
    FakeClock clock;
    const std::string app = "/Applications/Notes.app";
    workspace->add(makeApp(30, "Notes", "com.example.notes", app, std::nullopt), {.quitsAfter = std::nullopt});
    workspace->add(makeApp(31, std::nullopt, std::nullopt, std::nullopt, app + "/Contents/MacOS/agent"),
                   {.acceptsQuit = false, .quitsAfter = std::nullopt});
    workspace->add(makeApp(32, "", std::nullopt, std::nullopt, app + "/Contents/MacOS/other"),
                   {.quitsAfter = std::chrono::milliseconds(0)});
    workspace->add(makeApp(33, "Stuck", std::nullopt, std::nullopt, app + "/Contents/MacOS/stuck"),
                   {.quitsAfter = std::nullopt, .diesWhenForced = false});

    auto log = ProcessControl::terminate("com.example.notes", app);
    // A refused request logs nothing; a nameless instance is "the running app";
    // a force quit is logged whatever it answered.
    EXPECT_EQ(log, (std::vector<std::string>{"Quit Notes", "Quit the running app", "Quit Stuck", "Force quit Notes",
                                             "Force quit the running app", "Force quit Stuck"}));
    EXPECT_EQ(workspace->requests(),
              (std::vector<std::string>{"terminate 30", "terminate 31", "terminate 32", "terminate 33", "force 30",
                                        "force 31", "force 33"}));
    // Polled every 150 ms until the 3-second deadline, on the fake clock.
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(3000));
    EXPECT_LE(clock.elapsed(), std::chrono::milliseconds(3150));
    EXPECT_EQ(clock.sleeps(), 20);
}

TEST(ProcessControlLabels, MatchingTable) {
    const std::string listing =
        "PID\tStatus\tLabel\n"
        "123\t0\tcom.example.Notes.sync\n"
        "-\t0\tapplication.notes.4711\n"
        "-\t0\tapplication.Notesy.1\n"
        "\n"
        "456\t0\tcom.apple.Finder\n"
        "-\t0\t   com.example.notes.helper  \n"
        "no tabs com.example.notes.plain\n"
        "-\t0\t   \n";
    struct Case {
        std::string bundleID, name;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        // The identifier itself or it and a dot-suffix; "application." and the
        // name, alone or with a dot-suffix. A label that merely contains the
        // identifier, or a longer name, is another job's.
        {"com.example.notes", "Notes", {"com.example.Notes.sync", "application.notes.4711", "com.example.notes.helper"}},
        {"COM.EXAMPLE.NOTES", "", {"com.example.Notes.sync", "com.example.notes.helper"}},
        {"com.example.note", "Note", {}},
        // Identifiers that would claim unrelated jobs match nothing by identifier.
        {"", "Finder", {}},
        {"com", "", {}},
        {"", "", {}},
        // Nor do those of the system or of a protected family, whatever
        // letter case the bundle claims them in.
        {"com.apple.finder", "", {}},
        {"COM.APPLE.FINDER", "Notes", {}},
        {"com.apple", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessControl::matchingLabels(listing, c.bundleID, c.name), c.labels) << c.bundleID << " / " << c.name;
}

TEST(ProcessControlLabels, AnotherInstalledApplicationsJobsStayLoaded) {
    const std::string listing =
        "PID\tStatus\tLabel\n"
        "1\t0\tcom.apple.Safari.History\n"
        "2\t0\tcom.apple.mail\n"
        "3\t0\tcom.adobe.Acrobat.update\n"
        "4\t0\tcom.a.agent\n"
        "5\t0\tcom.google.Chrome.helper\n"
        "6\t0\tcom.google.Chrome.canary.agent\n"
        "7\t0\tcom.google.Chrome\n";
    const std::vector<AppMatch::App> installed = {
        {"A", "com.a", "/Applications/A.app"},
        {"Google Chrome", "com.google.Chrome", "/Applications/Google Chrome.app"},
        {"Google Chrome Canary", "com.google.Chrome.canary", "/Applications/Google Chrome Canary.app"},
    };
    struct Case {
        std::string bundleID, name;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"com.a", "A", {}},  // two parts: only a job labelled com.a itself would be its own
        {"com.google.Chrome", "Google Chrome", {"com.google.Chrome.helper", "com.google.Chrome"}},
        {"com.google.Chrome.canary", "Google Chrome Canary", {"com.google.Chrome.canary.agent"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessControl::matchingLabels(listing, c.bundleID, c.name, installed,
                                                 "/Applications/" + c.name + ".app"),
                  c.labels)
            << c.bundleID;
}

// Two copies of one application (the same identifier, or one differing in
// letter case only): uninstalling one leaves the jobs both copies answer to,
// which the copy that stays runs, and its agents, loaded and running. Jobs
// launchd names after the application's name are left alone while another
// application of that name is installed.
TEST_F(ProcessControlTest, ASecondCopyKeepsItsJobs) {
    User::setUidForTesting(501);
    const std::string launchctl = systemTool("/bin/launchctl");
    // The identifier removed is written in capitals, its copies' in other ways.
    writeAppBundle(sys("/Applications/Notes.app"), "com.example.Notes", "2");
    writeFile(home() / "Library/LaunchAgents/com.example.notes.helper.plist", "x");
    const std::string listing = "-\t0\tcom.example.notes.helper\n-\t0\tapplication.notes.4711\n";
    const std::vector<std::string> byIdentifier = {launchctl + " bootout 'gui/501/com.example.notes.helper'",
                                                   launchctl + " remove 'com.example.notes.helper'"};
    const std::vector<std::string> byName = {launchctl + " bootout 'gui/501/application.notes.4711'",
                                             launchctl + " remove 'application.notes.4711'"};
    const std::string agent = launchctl + " bootout 'gui/501/com.example.notes.helper'";

    struct Case {
        std::optional<std::filesystem::path> copy;
        std::string copyID;
        std::vector<std::string> commands;  // after the listing
    };
    const std::vector<Case> cases = {
        // In ~/Applications, with the identifier as written or in other letter case.
        {home() / "Applications/Notes.app", "com.example.notes", {}},
        {home() / "Applications/Notes.app", "COM.Example.NOTES", {}},
        // In a folder of /Applications that the list does not show, renamed.
        {sys("/Applications/Old Versions/Notes 2.app"), "com.example.notes", {}},
        // Another application of the same name: the jobs named after the identifier are this one's.
        {sys("/Applications/Other/Notes.app"), "org.other.notes", {byIdentifier[0], byIdentifier[1], agent}},
        // No copy: every job is the application's alone.
        {std::nullopt, "", {byIdentifier[0], byIdentifier[1], byName[0], byName[1], agent}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy.value_or("no copy").string() + " " + c.copyID);
        if (c.copy) writeAppBundle(*c.copy, c.copyID, "1");
        RecordingRunner runner;
        runner.answer(launchctl + " list", true, listing);
        ProcessControl::unregisterLoginItems("com.example.Notes", "Notes", sys("/Applications/Notes.app"));
        std::vector<std::string> expected = {launchctl + " list"};
        expected.insert(expected.end(), c.commands.begin(), c.commands.end());
        EXPECT_EQ(launchctlCommands(runner), expected);
        if (c.copy) std::filesystem::remove_all(*c.copy);
    }
}

// An agent named after the application whose program lies in another
// application's bundle is that application's; a link in the application's
// place and a borrowed system identifier stop nothing at all.
TEST_F(ProcessControlTest, AgentsOfOtherBundlesAndBorrowedIdentifiersKeepRunning) {
    User::setUidForTesting(501);
    const std::string launchctl = systemTool("/bin/launchctl");
    writeAppBundle(sys("/Applications/Notes.app"), "com.example.notes", "1");
    writeAppBundle(sys("/Applications/Sync.app"), "com.sync.app", "1");
    writeFile(home() / "Library/LaunchAgents/com.example.notes.sync.plist",
              Plist::toXml(Plist::Value::makeDict(
                  {{"Label", Plist::Value::makeString("com.example.notes.sync")},
                   {"Program", Plist::Value::makeString("/Applications/Sync.app/Contents/MacOS/sync")}})));
    writeFile(home() / "Library/LaunchAgents/com.example.notes.agent.plist",
              Plist::toXml(Plist::Value::makeDict(
                  {{"Program", Plist::Value::makeString("/Applications/Notes.app/Contents/MacOS/agent")}})));
    writeFile(home() / "Library/LaunchAgents/com.apple.Finder.plist", "x");
    {
        RecordingRunner runner;
        ProcessControl::unregisterLoginItems("com.example.notes", "Notes", sys("/Applications/Notes.app"));
        EXPECT_EQ(launchctlCommands(runner), (std::vector<std::string>{launchctl + " list",
                                                               launchctl + " bootout 'gui/501/com.example.notes.agent'"}));
    }
    makeSymlink(sys("/Applications/Notes.app"), home() / "Applications/Notes.app");
    writeAppBundle(sys("/Applications/Finder.app"), "com.apple.finder", "1");
    for (const auto& [id, path] : {std::pair<std::string, std::filesystem::path>{"com.example.notes", home() / "Applications/Notes.app"},
                                   {"com.apple.finder", sys("/Applications/Finder.app")}}) {
        RecordingRunner runner;
        runner.answer(launchctl + " list", true, "-\t0\tcom.example.notes.agent\n-\t0\tcom.apple.Finder\n");
        EXPECT_TRUE(ProcessControl::unregisterLoginItems(id, path.stem().string(), path).empty()) << path;
        EXPECT_EQ(launchctlCommands(runner), (std::vector<std::string>{launchctl + " list"})) << path;
    }
}

TEST_F(ProcessControlTest, UnregistersJobsAndStopsAgentsWithQuotedCommandLines) {
    User::setUidForTesting(501);
    RecordingRunner runner;
    runner.answer(systemTool("/bin/launchctl") + " list", false,
                  "PID\tStatus\tLabel\n123\t0\tcom.example.Notes.sync\n-\t0\tcom.example.notes.it's\n-\t0\tcom.apple.Dock\n");
    runner.answer(systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.Notes.sync'", true);
    runner.answer(systemTool("/bin/launchctl") + " remove 'com.example.notes.it'\\''s'", true);
    runner.answer(systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.notes.agent'", true);

    writeFile(home() / "Library/LaunchAgents/com.example.notes.agent.plist", "x");
    writeFile(home() / "Library/LaunchAgents/com.example.notes.upper.PLIST", "x");
    writeFile(home() / "Library/LaunchAgents/com.other.agent.plist", "x");
    writeFile(sys("/Library/LaunchAgents/COM.Example.Notes.system.plist"), "x");

    auto log = ProcessControl::unregisterLoginItems("com.example.notes", "Notes", sys("/Applications/Notes.app"));
    EXPECT_EQ(log, (std::vector<std::string>{"Unregistered login item com.example.Notes.sync",
                                             "Unregistered login item com.example.notes.it's",
                                             "Stopped agent com.example.notes.agent"}));
    EXPECT_EQ(launchctlCommands(runner), (std::vector<std::string>{
                                     systemTool("/bin/launchctl") + " list",
                                     systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.Notes.sync'",
                                     systemTool("/bin/launchctl") + " remove 'com.example.Notes.sync'",
                                     systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.notes.it'\\''s'",
                                     systemTool("/bin/launchctl") + " remove 'com.example.notes.it'\\''s'",
                                     systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.notes.agent'",
                                     systemTool("/bin/launchctl") + " bootout 'gui/501/COM.Example.Notes.system'",
                                 }));
    // The property lists themselves stay.
    EXPECT_TRUE(std::filesystem::exists(home() / "Library/LaunchAgents/com.example.notes.agent.plist"));
}

TEST_F(ProcessControlTest, EmptyIdentifierStopsNoAgent) {
    RecordingRunner runner;
    runner.answer(systemTool("/bin/launchctl") + " list", true, "-\t0\tcom.example.notes\n");
    writeFile(home() / "Library/LaunchAgents/com.example.notes.plist", "x");
    EXPECT_TRUE(ProcessControl::unregisterLoginItems("", "", sys("/Applications/Notes.app")).empty());
    EXPECT_EQ(launchctlCommands(runner), (std::vector<std::string>{systemTool("/bin/launchctl") + " list"}));
}

TEST_F(ProcessControlTest, AnInstalledSiblingKeepsItsJobsAndAgents) {
    User::setUidForTesting(501);
    writeAppBundle(sys("/Applications/Google Chrome.app"), "com.google.Chrome", "1");
    writeAppBundle(sys("/Applications/Google Chrome Canary.app"), "com.google.Chrome.canary", "1");
    RecordingRunner runner;
    const std::string launchctl = systemTool("/bin/launchctl");
    runner.answer(launchctl + " list", true, "-\t0\tcom.google.Chrome.canary.sync\n-\t0\tcom.google.Chrome.sync\n");
    writeFile(home() / "Library/LaunchAgents/com.google.Chrome.canary.update.plist", "x");
    writeFile(home() / "Library/LaunchAgents/com.google.Chrome.update.plist", "x");

    ProcessControl::unregisterLoginItems("com.google.Chrome", "Google Chrome", sys("/Applications/Google Chrome.app"));
    EXPECT_EQ(launchctlCommands(runner), (std::vector<std::string>{
                                     launchctl + " list",
                                     launchctl + " bootout 'gui/501/com.google.Chrome.sync'",
                                     launchctl + " remove 'com.google.Chrome.sync'",
                                     launchctl + " bootout 'gui/501/com.google.Chrome.update'",
                                 }));
}
