// The tool screens' actions: startup items, permissions and Wi-Fi networks,
// running applications and maintenance tasks. No tool of the machine runs:
// the shell and the administrator prompt answer from the test.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/removal/admin.h"
#include "engine/fs.h"
#include "platform/plist.h"
#include "state_test_env.h"
#include "support/fake_workspace.h"
#include "support/recording_runner.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Builds a tool answer for the fake runners. The exit status follows `ok`, 0 on success and 1
// otherwise. `cancelled` stands for a dismissed administrator prompt, as the DNS case below uses.
Admin::Result result(bool ok, std::string output = {}, bool cancelled = false) {
    Admin::Result r;
    r.ok = ok;
    r.exitStatus = ok ? 0 : 1;
    r.output = std::move(output);
    r.cancelled = cancelled;
    return r;
}

// Finds a task by a linear search over `state.tasks()`. An unknown id throws, so a mistyped id
// fails the test with its name in the message.
const MaintenanceTask& task(const AppState& state, const std::string& id) {
    for (const auto& t : state.tasks())
        if (t.id == id) return t;
    throw std::runtime_error("no task " + id);
}

}  // namespace

// Shows that only one load of login items runs at a time, and that an agent whose program is
// missing is listed and also reported as broken.
TEST_F(StateTest, LoginItemsLoadOnceAtATimeWithTheBrokenOnesAsAReport) {
    RecordingRunner runner;  // no launchctl, no sfltool
    // The Program path does not exist under the test's root, which is what puts this agent in the
    // broken-login-items category.
    writeFile(home() / "Library/LaunchAgents/com.example.helper.plist",
              Plist::toXml(Plist::Value::makeDict({{"Label", Plist::Value::makeString("com.example.helper")},
                                                   {"Program", Plist::Value::makeString("/opt/gone/helper")}})));
    state().loadLoginItems();
    EXPECT_EQ(state().activeScan(), ModuleID::loginItems);
    EXPECT_EQ(state().progress().message, "Reading login items\u2026");
    // The first load is still queued, so this second call adds no work: the queue stays at one
    // item.
    state().loadLoginItems();  // already loading: nothing more
    EXPECT_EQ(executor->queuedWork(), 1u);
    settle();
    ASSERT_EQ(state().loginEntries().size(), 1u);
    EXPECT_EQ(state().loginEntries()[0].name, "com.example.helper");
    const ScanReport& report = state().report(ModuleID::loginItems);
    ASSERT_EQ(categoryIDs(report), std::vector<std::string>{"broken-login-items"});
    EXPECT_EQ(report.itemCount(), 1);
    EXPECT_FALSE(state().progress().isRunning);

    // Superseded by another scan: nothing of it is published.
    fs::remove(home() / "Library/LaunchAgents/com.example.helper.plist");
    // The plist is gone, but the Mail scan started next supersedes this load. The entry list
    // therefore keeps the one entry from before, not an empty list.
    state().loadLoginItems();
    state().scanMail();
    settle();
    EXPECT_EQ(state().loginEntries().size(), 1u);
}

// Removing a startup item reads the list again. If a Mail scan started between the removal and its
// outcome, that scan keeps the progress line and its token.
TEST_F(StateTest, AStartupItemActionReadsTheItemsAgainWithoutStoppingAScanStartedMeanwhile) {
    RecordingRunner runner;  // no launchctl: the agent is a user one, removed to the Trash
    const fs::path agent = home() / "Library/LaunchAgents/com.example.helper.plist";
    const fs::path other = home() / "Library/LaunchAgents/com.example.other.plist";
    for (const fs::path& plist : {agent, other})
        writeFile(plist, Plist::toXml(Plist::Value::makeDict(
                             {{"Label", Plist::Value::makeString(plist.stem().string())},
                              {"Program", Plist::Value::makeString("/opt/gone/" + plist.stem().string())}})));
    oldFile(home() / "Library/Mail Downloads/invoice.pdf", 8192, 40);
    // Both cases share one fake home, so the first case's removal carries over into the second.
    struct Case {
        const char* name;
        bool scanMeanwhile;  // the user starts a Mail scan while the removal runs
    } cases[] = {{"alone", false}, {"beside a scan", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeState();
        state().loadLoginItems();
        settle();
        ASSERT_EQ(state().loginEntries().size(), c.scanMeanwhile ? 1u : 2u);
        const LoginEntry entry = state().loginEntries().front();
        state().removeLoginItem(entry);
        // Only the removal's work runs here. Its posted outcome is held back so that a Mail scan
        // can start before it is delivered.
        executor->runWork();  // the removal
        ScanTokenRef mailToken;
        if (c.scanMeanwhile) {
            state().scanMail();
            mailToken = state().token();
        }
        // Delivers the banner and starts the new read of login items. In the "alone" case that
        // read becomes the active scan.
        executor->runPosts();  // the removal's outcome: the banner and the new read
        if (c.scanMeanwhile) {
            // The Mail scan runs on, its line and its token untouched.
            EXPECT_FALSE(mailToken->isCancelled());
            EXPECT_EQ(state().token(), mailToken);
            EXPECT_TRUE(state().isScanning(ModuleID::mailAttachments));
            EXPECT_EQ(state().progress().message, "Reading Mail\u2026");
        } else {
            EXPECT_TRUE(state().isScanning(ModuleID::loginItems));
        }
        settle();
        // Either way the list no longer holds the removed agent, and the Mail
        // scan, if one ran, stored its report.
        for (const LoginEntry& e : state().loginEntries()) EXPECT_NE(e.name, entry.name);
        EXPECT_EQ(state().loginEntries().size(), c.scanMeanwhile ? 0u : 1u);
        EXPECT_EQ(state().hasReport(ModuleID::mailAttachments), c.scanMeanwhile);
        EXPECT_FALSE(state().progress().isRunning);
    }
}

// A failed enable or disable gives one banner line: the item's label, then the tool's first output
// line without the shell's prefix.
TEST_F(StateTest, AStartupItemActionThatAToolFailsSaysSoInOneLine) {
    const fs::path agent = home() / "Library/LaunchAgents/com.gone.tool.agent.plist";
    writeFile(agent, Plist::toXml(Plist::Value::makeDict({{"Label", Plist::Value::makeString("com.gone.tool.agent")},
                                                          {"Program", Plist::Value::makeString("/opt/gone/agent")}})));
    {
        // This runner answers nothing and is in place only for the load. It ends with the block,
        // so the toggles below are answered by the Admin runner the test installs.
        RecordingRunner none;
        state().loadLoginItems();
        settle();
    }
    ASSERT_EQ(state().loginEntries().size(), 1u);
    // Every tool call fails as the shell says a missing program does.
    struct Case {
        const char* output;
        const char* banner;
    } cases[] = {
        {"/bin/sh: 1: /bin/launchctl: not found\n", "com.gone.tool.agent: /bin/launchctl: not found"},
        {"sh: line 1: launchctl: command not found\nmore\n", "com.gone.tool.agent: launchctl: command not found"},
        {"Boot-out failed: 5: Input/output error\n", "com.gone.tool.agent: Boot-out failed: 5: Input/output error"},
        {"\n", "com.gone.tool.agent: failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Every tool call fails with the case's output. The runner is cleared after `settle()` so
        // no later step reaches this lambda.
        Admin::setRunnerForTesting([&](const std::string&, bool) { return result(false, c.output); });
        state().setLoginItemEnabled(state().loginEntries().front(), false);
        settle();
        Admin::setRunnerForTesting(nullptr);
        ASSERT_TRUE(state().banner());
        EXPECT_EQ(state().banner()->text, c.banner);
        EXPECT_TRUE(state().banner()->isError());
    }
}

// Reads the permission grants and Wi-Fi networks through the shell tools, then revokes grants.
// Each value handed to tccutil is single-quoted.
TEST_F(StateTest, PermissionsAndNetworksLoadAndARevokeQuotesWhatItHandsTheTool) {
    RecordingRunner runner;
    writeFile(home() / "Library/Application Support/com.apple.TCC/TCC.db", "db");
    // The runner's answers are keyed by the quoted tool path that starts each command.
    const std::string sqlite = Admin::quote(sys("/usr/bin/sqlite3").native());
    runner.answer(sqlite, true,
                  "com.example.app|kTCCServiceCamera|2\n"
                  "com.example.app|kTCCServiceCamera|2\n"  // listed twice under one id
                  "com.x'; touch pwned; '|kTCCServiceMicrophone|2\n");
    runner.answer(Admin::quote(sys("/usr/sbin/networksetup").native()), true,
                  "Preferred networks on en0:\n\tHome\n\tCafe Wi-Fi\n");
    state().loadPrivacyExtras();
    EXPECT_EQ(state().activeScan(), ModuleID::privacy);
    EXPECT_EQ(state().progress().message, "Reading permissions\u2026");
    settle();
    ASSERT_EQ(state().permissionGrants().size(), 3u);
    EXPECT_EQ(state().wifiNetworks(), (std::vector<std::string>{"Home", "Cafe Wi-Fi"}));
    EXPECT_FALSE(state().progress().isRunning);

    // Only the camera reset gets a successful answer. The microphone revoke below gets no such
    // answer and fails.
    const std::string tccutil = Admin::quote(sys("/usr/bin/tccutil").native());
    runner.answer(tccutil + " reset 'kTCCServiceCamera'", true);
    const PermissionGrant camera = state().permissionGrants()[0];
    const PermissionGrant microphone = state().permissionGrants()[2];
    ASSERT_EQ(camera.displayName, "Camera");
    state().revoke(camera);
    settle();
    EXPECT_EQ(runner.commands().back(), tccutil + " reset 'kTCCServiceCamera' 'com.example.app'");
    // A revoke drops every row with the same client and service. Here that is three rows down to
    // one: both camera rows go and the microphone row stays.
    ASSERT_EQ(state().permissionGrants().size(), 1u);  // both entries of that id went
    EXPECT_EQ(state().banner()->text, "Revoked Camera for com.example.app.");
    EXPECT_FALSE(state().banner()->isError());

    // The tool fails: the row stays. Its odd client reached the tool as one argument.
    state().revoke(microphone);
    settle();
    // Each single quote in the client becomes '\'', which closes the quoted string, adds a quote
    // and reopens it. The whole id therefore stays one shell argument.
    EXPECT_EQ(runner.commands().back(), tccutil + " reset 'kTCCServiceMicrophone' 'com.x'\\''; touch pwned; '\\'''");
    EXPECT_EQ(state().permissionGrants().size(), 1u);
    EXPECT_EQ(state().banner()->text, "Could not revoke Microphone.");
    EXPECT_TRUE(state().banner()->isError());
}

// A process is heavy at 20% CPU or more, or at 1,572,864,000 bytes (1,500 × 1024 × 1024) or more.
// Each case sits on one side of one of these limits.
TEST_F(StateTest, HeavyConsumersUseAFifthOfACpuOrMoreThan1500MiB) {
    struct Case {
        double cpu;
        int64_t memory;
        bool heavy;
    } cases[] = {
        {20.0, 0, true},
        {19.99, 0, false},
        {19.9, 1'572'864'000, true},   // 1,500 MiB exactly
        {19.9, 1'572'863'999, false},  // one byte less
        {0, INT64_MAX, true},
    };
    for (const auto& c : cases) {
        RunningApp app;
        app.cpuPercent = c.cpu;
        app.memoryBytes = c.memory;
        EXPECT_EQ(AppState::isHeavyConsumer(app), c.heavy) << c.cpu << " % " << c.memory << " bytes";
    }

    auto workspace = installFakeWorkspace();
    for (int32_t pid : {101, 102, 103, 104, 105}) {
        Workspace::RunningApplication app;
        app.processIdentifier = pid;
        app.localizedName = "App" + std::to_string(pid);
        workspace->add(app);
    }
    // Each sample is answered by its exact ps command line. The second sample adds the state
    // column and is where hung processes are found.
    RecordingRunner runner;
    // Resident sizes in KiB: 1,536,000 KiB is 1,500 MiB.
    runner.answer("LC_ALL=C /bin/ps -Ao pid,pcpu,rss,comm", true,
                  "  PID  %CPU      RSS COMM\n"
                  "  101  20.0     1024 a\n"
                  "  102  19.9  1536000 b\n"
                  "  103  19.9  1535999 c\n"
                  "  104   0.0     2048 d\n");
    // Process 105 has state U and is the only one reported as hung.
    runner.answer("LC_ALL=C /bin/ps -Ao pid,state,pcpu,rss,comm", true,
                  "  PID STAT  %CPU      RSS COMM\n"
                  "  105 U      0.0      100 e\n");
    state().loadProcesses();
    EXPECT_EQ(state().activeScan(), ModuleID::optimization);
    EXPECT_EQ(state().progress().message, "Sampling running apps\u2026");
    settle();
    std::vector<int32_t> heavy, hung;
    for (const auto& app : state().heavyConsumers()) heavy.push_back(app.id);
    for (const auto& app : state().hungApplications()) hung.push_back(app.id);
    // Worked from the RSS column, which is in KiB: 102 has 1,536,000 KiB, which is 1,572,864,000
    // bytes, so it is heavy by memory. 103 is one KiB short. 101 is heavy by CPU and comes second
    // because it uses less memory.
    EXPECT_EQ(heavy, (std::vector<int32_t>{102, 101}));  // largest memory first, as listed
    EXPECT_EQ(hung, std::vector<int32_t>{105});
    EXPECT_FALSE(state().progress().isRunning);
}

TEST_F(StateTest, QuittingSaysWhetherTheApplicationEnded) {
    FakeClock clock;
    // The fake workspace holds only pid 201. Quitting 999 therefore finds nothing and must report
    // failure.
    auto workspace = installFakeWorkspace();
    Workspace::RunningApplication frozen;
    frozen.processIdentifier = 201;
    frozen.localizedName = "Frozen";
    workspace->add(frozen);
    // Counts process-list reloads, so the test can check that quitting reloads nothing.
    QSignalSpy processes(&state(), &AppState::processesChanged);

    RunningApp app;
    app.id = 201;
    app.name = "Frozen";
    state().quit(app, false);
    settle();
    EXPECT_EQ(state().banner()->text, "Quit Frozen.");
    EXPECT_FALSE(state().banner()->isError());

    app.id = 999;
    app.name = "Ghost";
    state().quit(app, true);
    settle();
    EXPECT_EQ(state().banner()->text, "Could not quit Ghost.");
    EXPECT_TRUE(state().banner()->isError());
    EXPECT_EQ(processes.count(), 0);  // the lists are not reloaded
}

// Each maintenance run records whether it succeeded, the outcome shown in its box, and a banner
// whose kind tells success, error and a dismissed prompt apart.
TEST_F(StateTest, MaintenanceTasksReportHowTheirRunEnded) {
    // Present: the Quick Look and DNS tools. Absent: the periodic scripts.
    writeFile(sys("/usr/bin/qlmanage"), "");
    writeFile(sys("/usr/bin/dscacheutil"), "");
    writeFile(sys("/usr/bin/killall"), "");
    // The leading blank lines are kept in the outcome. The banner takes "reason one", the first
    // line that is not blank.
    const std::string reasons = "\n \nreason one\n" + std::string(226, 'r');  // 240 characters
    using Kind = AppState::Banner::Kind;
    // Worked for the third case: 50 'p's, then the 240 characters of reasons, then "\n\n". With
    // the trailing newlines trimmed, the outcome keeps the last 240 characters, which are exactly
    // reasons.
    struct Case {
        const char* id;
        Admin::Result answer;
        std::string outcome;
        bool succeeded;
        std::string banner;
        AppState::Banner::Kind kind;
    } cases[] = {
        {"quicklook", result(true, "ignored"), "Done.", true, "Refresh Quick Look finished.", Kind::success},
        {"quicklook", result(false, " \n\t\n"), "Failed.", false, "Refresh Quick Look could not complete. Failed.",
         Kind::error},
        {"quicklook", result(false, std::string(50, 'p') + reasons + "\n\n"), reasons, false,
         "Refresh Quick Look could not complete. reason one", Kind::error},
        // The box keeps what the tool printed; the banner says it without the shell's prefix.
        {"quicklook", result(false, "/bin/sh: 1: /usr/bin/qlmanage: Permission denied\n"),
         "/bin/sh: 1: /usr/bin/qlmanage: Permission denied", false,
         "Refresh Quick Look could not complete. /usr/bin/qlmanage: Permission denied", Kind::error},
        // A dismissed prompt changed nothing: a notice, not a success.
        {"dns", result(false, "", true), "Cancelled \u2014 no changes were made.", false,
         "Flush DNS Cache needs administrator approval to run.", Kind::notice},
        {"dns", result(true), "Done.", true, "Flush DNS Cache finished.", Kind::success},
    };
    std::vector<std::string> userCommands, rootScripts;
    const Case* current = nullptr;
    // Quick Look runs as the user. Each command line is recorded, tagged when its output is
    // merged, and answered by the current case.
    Admin::setRunnerForTesting([&](const std::string& line, bool merged) {
        userCommands.push_back(line + (merged ? " [merged]" : ""));
        return current->answer;
    });
    Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>&) {
        EXPECT_EQ(command.arguments.size(), 3u);
        rootScripts.push_back(command.arguments.back());
        return current->answer;
    });
    QSignalSpy volume(&state(), &AppState::volumeChanged);

    // Holds the previous Quick Look result. While a run is under way its `succeeded` still shows
    // the last run's value, and nothing before the first run.
    std::optional<bool> lastSucceeded;
    for (const auto& c : cases) {
        current = &c;
        state().runTask(c.id);
        const MaintenanceTask& running = task(state(), c.id);
        EXPECT_TRUE(running.isRunning) << c.id;
        EXPECT_FALSE(running.outcome) << c.id;
        if (std::string(c.id) == "quicklook") {
            EXPECT_EQ(running.succeeded, lastSucceeded);
        }
        const int volumeReads = int(volume.count());
        settle();
        const MaintenanceTask& done = task(state(), c.id);
        EXPECT_FALSE(done.isRunning) << c.id;
        EXPECT_EQ(done.succeeded, c.succeeded) << c.id;
        EXPECT_EQ(done.outcome, c.outcome) << c.id;
        EXPECT_EQ(state().banner()->text, c.banner);
        EXPECT_EQ(state().banner()->kind, c.kind) << c.banner;
        // Every run, successful or not, ends with a fresh read of the volume.
        EXPECT_GT(volume.count(), volumeReads) << c.id;
        if (std::string(c.id) == "quicklook") lastSucceeded = c.succeeded;
    }
    // Four Quick Look cases went through the user runner. The two DNS cases used the root backend
    // instead.
    EXPECT_EQ(userCommands.size(), 4u);
    EXPECT_EQ(userCommands[0], "/usr/bin/qlmanage -r; /usr/bin/qlmanage -r cache [merged]");
    ASSERT_EQ(rootScripts.size(), 2u);
    EXPECT_NE(rootScripts[0].find(systemTool("/usr/bin/dscacheutil") + " -flushcache"), std::string::npos);

    // Unavailable here: only the error banner, and the row never runs.
    state().runTask("periodic");
    EXPECT_EQ(state().banner()->text,
              "Run Maintenance Scripts: Apple removed the periodic scripts in macOS 26, so this task has nothing to "
              "run on this Mac.");
    EXPECT_TRUE(state().banner()->isError());
    EXPECT_FALSE(task(state(), "periodic").isRunning);
    // An unknown task id is ignored and queues no work.
    state().runTask("no-such-task");
    EXPECT_EQ(executor->queuedWork(), 0u);
}

// Installing, reading and removing the daily job all run off the main thread. Their results are
// posted only to a receiver whose Lifeline still exists.
TEST_F(StateTest, TheDailyJobIsReadBackInstalledAndRemovedAndAGoneReceiverHearsNothing) {
    RecordingRunner runner;
    runner.answer(systemTool("/bin/launchctl"), true);
    // The job as its file holds it, read off the main thread.
    auto dailyJob = [&] {
        std::optional<Schedule::InstalledJob> read;
        Lifeline reader;
        state().readDailyJob(reader.receiver(), [&](Schedule::InstalledJob job) { read = std::move(job); });
        EXPECT_FALSE(read);
        settle();
        EXPECT_TRUE(read);
        return read.value_or(Schedule::InstalledJob{});
    };
    EXPECT_FALSE(dailyJob().present);
    EXPECT_FALSE(dailyJob().hour);

    std::vector<AppState::DailyJobChange> changes;
    auto keep = [&](AppState::DailyJobChange change) { changes.push_back(std::move(change)); };
    Lifeline tab;
    state().installDailyCleanup(7, {ModuleID::photos, ModuleID::trashBins}, tab.receiver(), keep);
    // The job file is written only when the queued work runs.
    EXPECT_FALSE(fs::exists(Schedule::plistURL()));  // off the main thread
    settle();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].installed);
    EXPECT_FALSE(changes[0].error);
    const Schedule::InstalledJob job = dailyJob();
    EXPECT_TRUE(job.present);
    EXPECT_EQ(job.hour, 7);
    // The modules are stored by name in the order they were passed.
    EXPECT_EQ(job.moduleNames, (std::vector<std::string>{"photos", "trashBins"}));

    // launchctl refuses: the file was written, so the job counts as there.
    runner.answer(systemTool("/bin/launchctl"), false, "Bootstrap failed: 5: Input/output error");
    // The job file was written before launchctl refused. The change therefore reports the job as
    // installed, with launchctl's message after a fixed prefix.
    state().installDailyCleanup(0, {ModuleID::systemJunk}, tab.receiver(), keep);
    settle();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1].installed);
    EXPECT_EQ(changes[1].error, "Wrote the job but could not load it: Bootstrap failed: 5: Input/output error");

    // The work still runs for a receiver that went, but nothing reaches it.
    runner.answer(systemTool("/bin/launchctl"), true);
    {
        Lifeline gone;
        state().removeDailyCleanup(gone.receiver(), keep);
    }
    settle();
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_FALSE(dailyJob().present);
    state().removeDailyCleanup(tab.receiver(), keep);
    settle();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_FALSE(changes[2].installed);
    EXPECT_FALSE(changes[2].error);
    // The job's log folder is fixed under the user's Library/Logs.
    EXPECT_EQ(state().dailyJobLogFolder(), home() / "Library/Logs/Vessiltane");
}

// Work that throws on its way never leaves its action under way: the failure
// is reported, the disk map's scan ends, the task can be run again, and both
// work the next time.
TEST_F(StateTest, WorkThatThrowsEndsItsActionAndTheNextTryWorks) {
    // Exceptions from the executor's work are collected here as messages. A bad_alloc arrives as
    // "out of memory".
    std::vector<std::string> failures;
    executor->setFailureHandler([&](const std::string& what) { failures.push_back(what); });
    // Below the depth the map lists, a folder is measured whole.
    writeFile(home() / "Documents/a/b/c/d/e/notes.txt", "some words");

    std::atomic<bool> thrown{false};
    // Throws only on the first file-system entry visited. The exchange makes the second attempt
    // pass untouched.
    FS::setEntryHookForTesting([&](std::string_view) {
        if (!thrown.exchange(true)) throw std::bad_alloc();
    });
    state().buildDiskMap(home());
    EXPECT_TRUE(state().isScanning(ModuleID::diskMap));
    settle();
    FS::setEntryHookForTesting({});
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(state().isScanning(ModuleID::diskMap));
    // The failed run left no map root and ended its scan. The rebuild below then produces a root.
    EXPECT_FALSE(state().spaceRoot());
    state().buildDiskMap(home());
    settle();
    EXPECT_TRUE(state().spaceRoot());

    writeFile(sys("/usr/bin/qlmanage"), "");
    bool throwing = true;
    // The runner throws on the first run. The task must end as failed rather than stay running,
    // and the next run, with throwing off, succeeds.
    Admin::setRunnerForTesting([&](const std::string&, bool) -> Admin::Result {
        if (throwing) throw std::runtime_error("the tool vanished");
        return result(true);
    });
    state().runTask("quicklook");
    settle();
    EXPECT_FALSE(task(state(), "quicklook").isRunning);
    EXPECT_EQ(task(state(), "quicklook").succeeded, false);
    throwing = false;
    state().runTask("quicklook");
    settle();
    EXPECT_EQ(task(state(), "quicklook").succeeded, true);
    // Both failures reached the handler, in the order they were thrown.
    EXPECT_EQ(failures, (std::vector<std::string>{"out of memory", "the tool vanished"}));
    // Clears the test runner and the failure handler.
    Admin::setRunnerForTesting(nullptr);
    executor->setFailureHandler(nullptr);
}
