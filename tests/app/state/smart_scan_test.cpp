// Smart Scan's combined report, what waits for it, and the Rescan command.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/catalog.h"
#include "platform/plist.h"
#include "state_test_env.h"
#include "support/fake_workspace.h"
#include "support/recording_runner.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const ModuleID kSmartScanModules[] = {ModuleID::systemJunk, ModuleID::trashBins, ModuleID::mailAttachments,
                                      ModuleID::privacy,    ModuleID::malware,   ModuleID::photos,
                                      ModuleID::music,      ModuleID::extensions};

}  // namespace

TEST_F(StateTest, SmartScanPrefixesTheCategoriesOfSevenModulesWithCopiesOfTheirItems) {
    oldFile(home() / "Library/Caches/com.example.editor/cache.db", 64 * 1024, 3);
    age(home() / "Library/Caches/com.example.editor", 3);
    oldFile(home() / "Library/Mail Downloads/invoice.pdf", 8192, 40);
    state().smartScanAll();
    EXPECT_EQ(state().activeScan(), ModuleID::smartScan);
    EXPECT_EQ(state().progress().message, "Starting\u2026");
    settle();

    const ScanReport& smart = state().smartScan();
    EXPECT_EQ(categoryIDs(smart), (std::vector<std::string>{"junk.user-caches", "mail.mail-downloads"}));
    EXPECT_EQ(smart.categories[0].title, "User Cache Files");
    // Each module keeps its report as the engine gave it, empty categories too.
    for (ModuleID module : kSmartScanModules) EXPECT_TRUE(state().hasReport(module)) << Modules::rawValue(module);
    EXPECT_EQ(state().report(ModuleID::photos).categories.size(), Catalog::photos().size());
    EXPECT_EQ(state().report(ModuleID::photos).itemCount(), 0);
    // The coverage of the seven merged modules, in order; Extensions is not merged.
    std::vector<std::string> expected, merged;
    for (ModuleID module : kSmartScanModules)
        if (module != ModuleID::extensions)
            for (const auto& entry : state().report(module).coverage) expected.push_back(entry.id);
    for (const auto& entry : smart.coverage) merged.push_back(entry.id);
    EXPECT_EQ(merged, expected);
    EXPECT_TRUE(smart.errors.empty());
    EXPECT_FALSE(smart.ruleSetInfo);
    EXPECT_FALSE(state().progress().isRunning);

    // The combined report's items are copies, and a choice made on either
    // holds on both (the user's selection is one across screens).
    const ScanItem& copy = smart.categories[0].items[0];
    ASSERT_TRUE(copy.isSelected);
    state().toggle(copy.id, ModuleID::smartScan);
    EXPECT_FALSE(state().smartScan().categories[0].items[0].isSelected);
    EXPECT_FALSE(itemNamed(ModuleID::systemJunk, "com.example.editor")->isSelected);
    state().setSelection(true, "user-caches", ModuleID::systemJunk);
    EXPECT_TRUE(state().smartScan().categories[0].items[0].isSelected);
}

// A screen opened during a Smart Scan that scans its module too (its own scan
// starting as it opens) waits for the Smart Scan rather than throwing it
// away: it shows the Smart Scan's line, its Stop stops it, and its part lands
// when it ends. (A module the Smart Scan does not scan waits too: below.)
TEST_F(StateTest, AModuleScanDuringASmartScanWaitsForItWhenItScansThatModule) {
    oldFile(home() / "Library/Mail Downloads/invoice.pdf", 8192, 40);
    state().smartScanAll();
    const ScanTokenRef smart = state().token();
    for (ModuleID module : kSmartScanModules) {
        SCOPED_TRACE(std::string(Modules::rawValue(module)));
        state().setModule(module);
        state().rescanCurrent();
        EXPECT_EQ(state().token(), smart);
        EXPECT_FALSE(smart->isCancelled());
        EXPECT_TRUE(state().isScanning(module));
        EXPECT_EQ(state().progress(module).message, "Starting\u2026");
        EXPECT_TRUE(state().canStop(module));
    }
    state().loadPrivacyExtras();  // the privacy screen's permissions, read beside it
    EXPECT_FALSE(smart->isCancelled());
    settle();
    for (ModuleID module : kSmartScanModules) EXPECT_TRUE(state().hasReport(module)) << Modules::rawValue(module);
    EXPECT_TRUE(state().hasReport(ModuleID::smartScan));
    EXPECT_TRUE(itemNamed(ModuleID::mailAttachments, "invoice.pdf"));
    EXPECT_FALSE(state().isScanning(ModuleID::mailAttachments));

    // Stop on a waiting screen stops the Smart Scan it shows.
    state().smartScanAll();
    state().cancelScan(ModuleID::trashBins);
    EXPECT_TRUE(state().token()->isCancelled());
    EXPECT_FALSE(state().isScanning(ModuleID::trashBins));
    settle();

    // Finding nothing anywhere still stores every report, and the combined
    // report holds no category but the whole coverage.
    fs::remove(home() / "Library/Mail Downloads/invoice.pdf");
    state().smartScanAll();
    settle();
    EXPECT_TRUE(state().smartScan().categories.empty());
    EXPECT_FALSE(state().smartScan().coverage.empty());
}

// A scan or listing of a module the Smart Scan does not scan, asked for while
// it runs (its screen opened), never takes its place, which would throw the
// Smart Scan away: it waits, saying so on its screen, the Smart Scan ends with
// its report, however it ends, and then it runs. Stop on the waiting screen
// drops it and leaves the Smart Scan running.
TEST_F(StateTest, AScanOfAnotherModuleDuringASmartScanRunsAfterIt) {
    RecordingRunner runner;  // no Spotlight, launchctl or ps of the machine
    runner.answer("LC_ALL=C /bin/ps -Ao pid,pcpu,rss,comm", true, "  PID  %CPU      RSS COMM\n  101  50.0     1024 a\n");
    auto workspace = installFakeWorkspace();
    Workspace::RunningApplication busy;
    busy.processIdentifier = 101;
    busy.localizedName = "Busy";
    workspace->add(busy);
    writeFile(sys("/Applications/Editor.app/Contents/Info.plist"),
              Plist::toXml(Plist::Value::makeDict({{"CFBundleIdentifier", Plist::Value::makeString("com.example.editor")}})));
    writeFile(home() / "Library/LaunchAgents/com.example.helper.plist",
              Plist::toXml(Plist::Value::makeDict({{"Label", Plist::Value::makeString("com.example.helper")},
                                                   {"Program", Plist::Value::makeString("/opt/gone/helper")}})));
    oldFile(home() / "Library/Preferences/com.gone.tool.plist", 4096, 0);
    oldFile(home() / "Library/Mail Downloads/invoice.pdf", 8192, 40);

    using Check = std::function<bool(const AppState&)>;
    struct Case {
        const char* name;
        ModuleID module;
        std::function<void(AppState&)> open;
        std::string line;  // its own, once it runs
        Check underWay;    // what its screen reads as under way
        Check landed;      // its result
    };
    const std::string home = this->home().filename().native();
    const Case cases[] = {
        {"Large & Old Files", ModuleID::largeOldFiles, [](AppState& s) { s.scanLargeAndOld(); },
         "Looking for large and old files\u2026", [](const AppState& s) { return s.isScanning(ModuleID::largeOldFiles); },
         [](const AppState& s) { return s.hasReport(ModuleID::largeOldFiles); }},
        {"applications", ModuleID::uninstaller, [](AppState& s) { s.loadApps(); }, "Reading your Applications\u2026",
         [](const AppState& s) { return s.isLoadingApps(); }, [](const AppState& s) { return !s.apps().empty(); }},
        {"orphans", ModuleID::uninstaller, [](AppState& s) { s.scanOrphans(); }, "Looking for orphaned files\u2026",
         [](const AppState& s) { return s.scanningOrphans(); },
         [](const AppState& s) { return !s.orphanCategories().empty(); }},
        {"login items", ModuleID::loginItems, [](AppState& s) { s.loadLoginItems(); }, "Reading login items\u2026",
         [](const AppState& s) { return s.isScanning(ModuleID::loginItems); },
         [](const AppState& s) { return !s.loginEntries().empty(); }},
        {"running apps", ModuleID::optimization, [](AppState& s) { s.loadProcesses(); }, "Sampling running apps\u2026",
         [](const AppState& s) { return s.isScanning(ModuleID::optimization); },
         [](const AppState& s) { return !s.heavyConsumers().empty(); }},
        {"updates", ModuleID::updater, [](AppState& s) { s.checkForUpdates(); }, "Reading your Applications\u2026",
         [](const AppState& s) { return s.updaterRunning(); },
         [](const AppState& s) { return s.updaterHasRun() && !s.apps().empty(); }},
        {"disk map", ModuleID::diskMap, [this](AppState& s) { s.buildDiskMap(this->home()); },
         "Measuring " + home + "\u2026", [](const AppState& s) { return s.isScanning(ModuleID::diskMap); },
         [](const AppState& s) { return s.spaceRoot() != nullptr; }},
    };
    enum class End { smartScanFinishes, smartScanStopped, waitingScreenStopped };
    for (const Case& c : cases)
        for (End end : {End::smartScanFinishes, End::smartScanStopped, End::waitingScreenStopped}) {
            SCOPED_TRACE(std::string(c.name) + ", end " + std::to_string(int(end)));
            makeState();
            state().smartScanAll();
            const ScanTokenRef smart = state().token();
            c.open(state());
            EXPECT_EQ(state().token(), smart);
            EXPECT_FALSE(smart->isCancelled());
            EXPECT_EQ(executor->queuedWork(), 1u);  // the Smart Scan alone
            EXPECT_TRUE(c.underWay(state()));
            EXPECT_EQ(state().progress(c.module).message, "Waiting for Smart Scan to finish\u2026");
            EXPECT_TRUE(state().canStop(c.module));
            c.open(state());  // asked again while it waits: still one wait
            EXPECT_EQ(executor->queuedWork(), 1u);

            if (end == End::waitingScreenStopped) {
                state().cancelScan(c.module);
                EXPECT_FALSE(smart->isCancelled());
                EXPECT_TRUE(state().isScanning(ModuleID::smartScan));
                EXPECT_FALSE(c.underWay(state()));
                EXPECT_FALSE(state().progress(c.module).isRunning);
                settle();
                EXPECT_TRUE(itemNamed(ModuleID::smartScan, "invoice.pdf"));
                EXPECT_FALSE(c.landed(state()));
                continue;
            }
            if (end == End::smartScanStopped) {
                state().cancelScan(ModuleID::smartScan);  // its own Stop still stops it
                EXPECT_TRUE(smart->isCancelled());
                EXPECT_FALSE(state().isScanning(ModuleID::smartScan));
                // It waits on for what the stopped Smart Scan found to be stored.
                EXPECT_TRUE(c.underWay(state()));
            }
            executor->runWork();
            executor->runPosts();
            EXPECT_TRUE(state().hasReport(ModuleID::smartScan));
            if (end == End::smartScanFinishes) {
                EXPECT_TRUE(itemNamed(ModuleID::smartScan, "invoice.pdf"));
            }
            EXPECT_EQ(state().progress(c.module).message, c.line);
            EXPECT_TRUE(state().progress(c.module).isRunning);
            EXPECT_TRUE(c.underWay(state()));
            settle();
            EXPECT_TRUE(c.landed(state()));
            EXPECT_FALSE(c.underWay(state()));
            EXPECT_TRUE(state().hasReport(ModuleID::smartScan));
        }
}

// Only one scan runs at a time, so only the newest of the starts asked for
// during a Smart Scan waits; the one before gives up its screen's wait. A
// Smart Scan started again meanwhile is waited for in turn.
TEST_F(StateTest, TheNewestStartWaitingRunsAfterTheNewestSmartScan) {
    writeFile(sys("/Applications/Editor.app/Contents/Info.plist"),
              Plist::toXml(Plist::Value::makeDict({{"CFBundleIdentifier", Plist::Value::makeString("com.example.editor")}})));
    RecordingRunner runner;  // no Spotlight
    state().smartScanAll();
    state().scanLargeAndOld();
    state().loadApps();
    EXPECT_FALSE(state().isScanning(ModuleID::largeOldFiles));
    EXPECT_FALSE(state().progress(ModuleID::largeOldFiles).isRunning);
    EXPECT_TRUE(state().isLoadingApps());

    state().smartScanAll();
    const ScanTokenRef again = state().token();
    executor->runOneWork();  // the first Smart Scan's work, replaced
    executor->runPosts();
    EXPECT_TRUE(state().isLoadingApps());
    EXPECT_FALSE(again->isCancelled());
    EXPECT_EQ(executor->queuedWork(), 1u);
    settle();
    EXPECT_TRUE(state().hasReport(ModuleID::smartScan));
    EXPECT_FALSE(state().isLoadingApps());
    EXPECT_FALSE(state().apps().empty());
    EXPECT_FALSE(state().hasReport(ModuleID::largeOldFiles));
}

TEST_F(StateTest, RescanRepeatsWhatTheShownModuleLastDid) {
    struct Case {
        std::optional<ModuleID> module;
        const char* message;  // nothing: nothing starts
        std::optional<ModuleID> active;
    } cases[] = {
        {ModuleID::smartScan, "Starting\u2026", ModuleID::smartScan},
        {ModuleID::systemJunk, "Preparing\u2026", ModuleID::systemJunk},
        {ModuleID::mailAttachments, "Reading Mail\u2026", ModuleID::mailAttachments},
        {ModuleID::trashBins, "Looking for Trash\u2026", ModuleID::trashBins},
        {ModuleID::photos, "Reading your photo library\u2026", ModuleID::photos},
        {ModuleID::music, "Reading your media library\u2026", ModuleID::music},
        {ModuleID::largeOldFiles, "Looking for large and old files\u2026", ModuleID::largeOldFiles},
        {ModuleID::malware, "Checking for adware\u2026", ModuleID::malware},
        {ModuleID::privacy, "Reading browser traces\u2026", ModuleID::privacy},
        {ModuleID::extensions, "Reading extensions\u2026", ModuleID::extensions},
        {ModuleID::diskMap, "Measuring home\u2026", ModuleID::diskMap},  // the home folder with no map yet
        {ModuleID::loginItems, "Reading login items\u2026", ModuleID::loginItems},
        {ModuleID::uninstaller, "Reading your Applications\u2026", std::nullopt},
        {ModuleID::updater, "Reading your Applications\u2026", ModuleID::updater},
        {ModuleID::shredder, nullptr, std::nullopt},
        {ModuleID::optimization, nullptr, std::nullopt},
        {std::nullopt, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string name = c.module ? std::string(Modules::rawValue(*c.module)) : "none";
        state().setModule(c.module);
        const std::string before = state().progress().message;
        state().rescanCurrent();
        if (!c.message) {
            EXPECT_EQ(executor->queuedWork(), 0u) << name;
            EXPECT_EQ(state().progress().message, before) << name;
            continue;
        }
        EXPECT_EQ(executor->queuedWork(), 1u) << name;
        EXPECT_EQ(state().progress().message, c.message) << name;
        EXPECT_TRUE(state().progress().isRunning) << name;
        EXPECT_EQ(state().activeScan(), c.active) << name;
        settle();
        EXPECT_FALSE(state().progress().isRunning) << name;
    }
}

// The daily job's week-old log is the program's own: Smart Scan, which runs
// the scanners itself, offers it nowhere, while another program's log of the
// same age is offered.
TEST_F(StateTest, SmartScanNeverOffersTheProgramsOwnLog) {
    const fs::path own = home() / "Library/Logs/Vessiltane";
    const fs::path other = home() / "Library/Logs/com.example.other";
    oldFile(own / "daily.log", 8192, 8);
    age(own, 8);
    oldFile(other / "app.log", 8192, 8);
    age(other, 8);
    state().smartScanAll();
    settle();
    std::vector<std::string> offered;
    for (ModuleID module : {ModuleID::smartScan, ModuleID::systemJunk})
        for (const auto& category : state().report(module).categories)
            for (const auto& item : category.items) offered.push_back(item.url.native());
    EXPECT_NE(std::find(offered.begin(), offered.end(), other.native()), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), own.native()), offered.end());
}
