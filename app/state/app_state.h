#pragma once
// The one state object of the window. Every screen reads its published values
// and calls its actions; no screen changes a record itself, and no screen
// calls the engine: what it needs of the disk, it asks of the state. It lives
// on the main thread: every value is read and written there, and every action
// is called there and returns at once. An action's engine work runs through
// the executor off the main thread, and its results come back to the main
// thread as posted calls that are dropped once the state is gone. Every write
// of a published value emits its change signal (listed with the values).
//
// Behind it the state is split by area, each a file pair of its own:
//   action_driver    the actions under way, their runners, Stop and the scan token
//   reports_area     the modules' reports, their figures, the selection across screens
//   scans_area       the module scans, Smart Scan, Rescan
//   cleaning_area    removing what is ticked: a report, an orphan category
//   applications_area  the applications, their leftovers, the uninstall, orphans
//   tools_area       startup items, permissions, processes, tasks, the disk map
//   updates_area     the update check and the thinning of universal binaries
//   files_area       the shredder, the ignore list and the daily cleanup job
// Each area's header holds the contracts of what it does; this one lists what
// the screens see.
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/action_driver.h"
#include "app/state/applications_area.h"
#include "app/state/cleaning_area.h"
#include "app/state/cleanup_summary.h"
#include "app/state/executor.h"
#include "app/state/files_area.h"
#include "app/state/reports_area.h"
#include "app/state/scans_area.h"
#include "app/state/tools_area.h"
#include "app/state/updates_area.h"
#include "engine/fs.h"
#include "engine/module_id.h"
#include "engine/scan_model.h"
#include "platform/uuid.h"

class AppState : public QObject {
    Q_OBJECT

public:
    // The window's transient message; a newer one replaces an older one, and
    // each is cleared 4.5 seconds after it was raised unless replaced. Its
    // kind says what it carries: something done, a notice that did nothing
    // (a refusal such as "A removal is already running.", a dismissed
    // prompt), or an error.
    struct Banner {
        enum class Kind { success, notice, error };
        Uuid id = Uuid::random();
        std::string text;
        Kind kind = Kind::success;
        bool isError() const { return kind == Kind::error; }
    };
    static constexpr std::chrono::milliseconds kBannerLifetime{4500};

    // What a search looks for (see searchEnded).
    enum class Finding {
        report,        // a module's scan or the Smart Scan: the module's report
        orphans,       // the orphan scan: orphanCategories()
        leftovers,     // the picked application's leftover search: leftovers()
        applications,  // the applications listed: apps()
        diskMap,       // a folder measured for the disk map: spaceRoot()
        updates,       // the update check: appUpdates()
    };
    Q_ENUM(Finding)

    // arguments: the process arguments, read for "--module <name>".
    explicit AppState(std::shared_ptr<Executor> executor, std::vector<std::string> arguments,
                      QObject* parent = nullptr);
    // The application's state: the thread-pool executor and the process arguments.
    explicit AppState(QObject* parent = nullptr);
    // Cancels the work still running for it; nothing of it is published.
    ~AppState() override;

    // Where the state's work runs. A screen may post a call of its own to the
    // main thread through it, tied to a Lifeline it holds.
    const std::shared_ptr<Executor>& executor() const { return executor_; }

    // ---- The window ------------------------------------------------------

    // The module shown in the detail pane (the sidebar's selection); at start
    // the one named by "--module", else Smart Scan. Signal: moduleChanged.
    std::optional<ModuleID> module() const { return module_; }
    void setModule(std::optional<ModuleID> module);
    // The module whose screen shows: module(), or Smart Scan's dashboard for none.
    ModuleID shownModule() const { return module_.value_or(ModuleID::smartScan); }
    // Free and total bytes of the startup volume, read at start and again at
    // the end of each scan and removal; absent when unreadable. Signal: volumeChanged.
    const std::optional<FS::VolumeStats>& volume() const { return volume_; }
    // The startup volume's name, read at start; absent when it has none.
    const std::optional<std::string>& volumeName() const { return volumeName_; }
    // Full Disk Access, probed once at start; never changes.
    bool hasFullDiskAccess() const { return hasFullDiskAccess_; }
    // The last cleanup's summary; setting it opens the summary sheet, and the
    // sheet's dismissal sets it to nothing. Signal: lastCleanupChanged.
    const std::optional<CleanupSummary>& lastCleanup() const { return lastCleanup_; }
    void setLastCleanup(std::optional<CleanupSummary> summary);
    // The window's transient message. Signal: bannerChanged.
    const std::optional<Banner>& banner() const { return banner_; }
    void showBanner(std::string text, Banner::Kind kind);
    void dismissBanner();

    // ---- The actions under way (action_driver.h) ---------------------------
    // Signals: progressChanged (a line moved, began or ended), activeScanChanged
    // (an action began or ended).

    // The line of the module's action: the newest of its actions under way
    // that shows one, else the last that ended (fraction 1, its words kept).
    // What its screen, its header and, on screen, the footer show.
    const ScanProgress& progress(ModuleID module) const { return actions_->progress(module); }
    // The line of the newest action under way of any module, else of the
    // newest that ended: the whole window's latest, which no screen shows.
    const ScanProgress& progress() const { return actions_->progress(); }
    // The module of the newest action under way that counts as its scan.
    std::optional<ModuleID> activeScan() const { return actions_->activeScan(); }
    // One of the module's actions that count as its scan runs (a scan, a
    // loader, the orphan scan, an uninstall, a thinning, a removal).
    bool isScanning(ModuleID module) const { return actions_->isScanning(module); }
    // Stop can reach one of the module's actions (not a thinning, not an uninstall).
    bool canStop(ModuleID module) const { return actions_->canStop(module); }
    // The current scan's token; null before the first scan. Not published.
    const ScanTokenRef& token() const { return actions_->token(); }
    // Stop of the module's actions: a scan's line ends at once (it still
    // stores what it found); a removal finishes the item under way, saying so.
    void cancelScan(ModuleID module);
    // Stop of the module on screen.
    void cancelScan() { cancelScan(shownModule()); }
    // Quit: Stop of every action under way.
    void stopAll() { actions_->stopAll(); }
    // A progress callback bound to the module's action under way that shows
    // a line, for tests and pictures of the window.
    ProgressCallback makeProgress(ModuleID module) { return actions_->makeProgress(module); }

    // ---- Reports and selection (reports_area.h) ----------------------------
    // Signals: reportChanged when a report is stored whole, selectionChanged
    // when items of it are ticked or cleared.

    using ReportTotals = ReportsArea::Totals;
    // The module's last report, or the empty report (not stored) without one.
    const ScanReport& report(ModuleID module) const { return reports_->report(module); }
    bool hasReport(ModuleID module) const { return reports_->hasReport(module); }
    // The stored report itself, which the result lists share; null without one.
    std::shared_ptr<const ScanReport> sharedReport(ModuleID module) const { return reports_->sharedReport(module); }
    // The module's figures, and those of one category of its report.
    const ReportTotals& totals(ModuleID module) const { return reports_->totals(module); }
    ReportTotals totals(ModuleID module, size_t category) const { return reports_->totals(module, category); }
    const ScanReport& smartScan() const { return report(ModuleID::smartScan); }
    const ScanReport& junk() const { return report(ModuleID::systemJunk); }
    const ScanReport& trash() const { return report(ModuleID::trashBins); }
    const ScanReport& mail() const { return report(ModuleID::mailAttachments); }
    const ScanReport& privacy() const { return report(ModuleID::privacy); }
    const ScanReport& malware() const { return report(ModuleID::malware); }
    // The user's ticks: the first item with that id, the item at a position,
    // every item of a category (of all, for none); the same path follows in
    // every other list.
    void toggle(const Uuid& id, ModuleID module) { reports_->toggle(id, module); }
    void toggle(ModuleID module, size_t category, size_t item) { reports_->toggle(module, category, item); }
    void setSelection(bool selected, const std::optional<std::string>& categoryID, ModuleID module) {
        reports_->setSelection(selected, categoryID, module);
    }

    // ---- Scans (scans_area.h) ----------------------------------------------

    void scanSystemJunk() { scans_->scanSystemJunk(); }
    void scanMail() { scans_->scanMail(); }
    void scanTrash() { scans_->scanTrash(); }
    void scanPhotos() { scans_->scanPhotos(); }
    void scanMusic() { scans_->scanMusic(); }
    void scanLargeAndOld() { scans_->scanLargeAndOld(); }
    void scanMalware() { scans_->scanMalware(); }
    void scanExtensions() { scans_->scanExtensions(); }
    void scanPrivacy() { scans_->scanPrivacy(); }
    void smartScanAll() { scans_->smartScanAll(); }
    // Repeats what the shown module's screen last did.
    void rescanCurrent() { scans_->rescanCurrent(); }

    // ---- Cleaning (cleaning_area.h) ------------------------------------------
    // Signal: removalChanged when a removal begins or ends.

    // Removes the report's ticked items and scans the module again.
    void clean(const ScanReport& report, ModuleID module, bool toTrash) { cleaning_->clean(report, module, toTrash); }
    // A removal runs (a cleaning, orphans, an uninstall, a shredding, a
    // startup item removed): one at a time, whichever screen began it.
    bool isRemoving() const { return cleaning_->isRemoving(); }
    std::optional<ModuleID> removalModule() const { return cleaning_->removalModule(); }
    void stopRemoval() { cleaning_->stopRemoval(); }
    // Removes the category's ticked orphans to the Trash.
    void removeOrphanCategory(const ScanCategory& category) { cleaning_->removeOrphanCategory(category); }

    // ---- Applications, leftovers, orphans (applications_area.h) -------------
    // Signals: appsChanged, loadingAppsChanged, selectedAppChanged,
    // leftoversChanged, orphanCategoriesChanged, scanningOrphansChanged,
    // spotlightSensitivityChanged.

    const std::vector<InstalledApp>& apps() const { return applications_->apps(); }
    bool isLoadingApps() const { return applications_->isLoadingApps(); }
    const std::optional<InstalledApp>& selectedApp() const { return applications_->selectedApp(); }
    const std::vector<Uninstaller::Leftover>& leftovers() const { return applications_->leftovers(); }
    bool searchingLeftovers() const { return applications_->searchingLeftovers(); }
    const std::vector<std::string>& leftoversUnknown() const { return applications_->leftoversUnknown(); }
    void setLeftoverSelected(size_t index, bool selected) { applications_->setLeftoverSelected(index, selected); }
    const std::vector<ScanCategory>& orphanCategories() const { return applications_->orphanCategories(); }
    void setOrphanItemSelected(size_t category, size_t item, bool selected) {
        applications_->setOrphanItemSelected(category, item, selected);
    }
    void setOrphanCategorySelected(size_t category, bool selected) {
        applications_->setOrphanCategorySelected(category, selected);
    }
    bool scanningOrphans() const { return applications_->scanningOrphans(); }
    const std::vector<std::string>& orphansUnknown() const { return applications_->orphansUnknown(); }
    SpotlightSearch::Sensitivity spotlightSensitivity() const { return applications_->spotlightSensitivity(); }
    void setSpotlightSensitivity(SpotlightSearch::Sensitivity sensitivity) {
        applications_->setSpotlightSensitivity(sensitivity);
    }
    void loadApps() { applications_->loadApps(); }
    void reloadApps() { applications_->reloadApps(); }
    void select(std::optional<InstalledApp> app) { applications_->select(std::move(app)); }
    void uninstallSelected() { applications_->uninstallSelected(); }
    void scanOrphans() { applications_->scanOrphans(); }
    // The bytes of a bundle's own icon file; any thread (applications_area.h).
    static std::optional<std::string> appIconFile(const std::filesystem::path& bundle) {
        return ApplicationsArea::appIconFile(bundle);
    }

    // ---- Tools (tools_area.h) ------------------------------------------------
    // Signals: tasksChanged, loginEntriesChanged, privacyExtrasChanged,
    // processesChanged, diskMapChanged.

    const std::vector<MaintenanceTask>& tasks() const { return tools_->tasks(); }
    const std::vector<LoginEntry>& loginEntries() const { return tools_->loginEntries(); }
    const std::vector<PermissionGrant>& permissionGrants() const { return tools_->permissionGrants(); }
    const std::vector<std::string>& wifiNetworks() const { return tools_->wifiNetworks(); }
    const std::vector<RunningApp>& heavyConsumers() const { return tools_->heavyConsumers(); }
    const std::vector<RunningApp>& hungApplications() const { return tools_->hungApplications(); }
    static bool isHeavyConsumer(const RunningApp& app) { return ToolsArea::isHeavyConsumer(app); }
    void loadLoginItems() { tools_->loadLoginItems(); }
    void setLoginItemEnabled(const LoginEntry& entry, bool enabled) { tools_->setLoginItemEnabled(entry, enabled); }
    void removeLoginItem(const LoginEntry& entry) { tools_->removeLoginItem(entry); }
    void loadPrivacyExtras() { tools_->loadPrivacyExtras(); }
    void revoke(const PermissionGrant& grant) { tools_->revoke(grant); }
    void loadProcesses() { tools_->loadProcesses(); }
    void quit(const RunningApp& app, bool force) { tools_->quit(app, force); }
    void runTask(const std::string& id) { tools_->runTask(id); }
    const SpaceNodeRef& spaceRoot() const { return tools_->spaceRoot(); }
    const std::vector<SpaceNodeRef>& spacePath() const { return tools_->spacePath(); }
    void setSpacePath(std::vector<SpaceNodeRef> path) { tools_->setSpacePath(std::move(path)); }
    void buildDiskMap(const std::filesystem::path& root) { tools_->buildDiskMap(root); }
    void drill(const SpaceNodeRef& node) { tools_->drill(node); }

    // ---- Update check and thinning (updates_area.h) ----------------------------
    // Signals: updaterChanged, thinningChanged.

    const std::vector<AppUpdate>& appUpdates() const { return updates_->appUpdates(); }
    int updaterChecked() const { return updates_->updaterChecked(); }
    int updaterWithoutFeed() const { return updates_->updaterWithoutFeed(); }
    bool updaterHasRun() const { return updates_->updaterHasRun(); }
    bool updaterStopped() const { return updates_->updaterStopped(); }
    int updaterReached() const { return updates_->updaterReached(); }
    bool updaterRunning() const { return updates_->updaterRunning(); }
    bool updaterIncludesPrereleases() const { return updates_->updaterIncludesPrereleases(); }
    void setUpdaterIncludesPrereleases(bool include) { updates_->setUpdaterIncludesPrereleases(include); }
    void checkForUpdates() { updates_->checkForUpdates(); }
    static std::optional<std::string> webAddress(const std::optional<std::string>& text) {
        return UpdatesArea::webAddress(text);
    }
    bool thinning() const { return updates_->thinning(); }
    std::vector<ScanItem> selectedBinaries() const { return updates_->selectedBinaries(); }
    int selectedBinaryCount() const { return updates_->selectedBinaryCount(); }
    bool canThin() const { return updates_->canThin(); }
    void thinSelectedBinaries() { updates_->thinSelectedBinaries(); }
    void thinBinaries(std::vector<ScanItem> items) { updates_->thinBinaries(std::move(items)); }

    // ---- Files the user names (files_area.h) -----------------------------------

    using IgnoreOutcome = FilesArea::IgnoreOutcome;
    using DailyJobChange = FilesArea::DailyJobChange;
    void measure(const std::filesystem::path& url, Executor::Receiver receiver, std::function<void(int64_t)> done) {
        files_->measure(url, std::move(receiver), std::move(done));
    }
    void shred(std::vector<ScanItem> items, Executor::Receiver receiver,
               std::function<void(const std::string&)> message,
               std::function<void(const std::vector<std::string>&)> done) {
        files_->shred(std::move(items), std::move(receiver), std::move(message), std::move(done));
    }
    void readIgnoreList(Executor::Receiver receiver, std::function<void(std::vector<std::string>)> done) {
        files_->readIgnoreList(std::move(receiver), std::move(done));
    }
    void addIgnored(std::vector<std::filesystem::path> paths, Executor::Receiver receiver,
                    std::function<void(IgnoreOutcome)> done) {
        files_->addIgnored(std::move(paths), std::move(receiver), std::move(done));
    }
    void removeIgnored(std::string path, Executor::Receiver receiver, std::function<void(IgnoreOutcome)> done) {
        files_->removeIgnored(std::move(path), std::move(receiver), std::move(done));
    }
    std::filesystem::path historyFile() const { return files_->historyFile(); }
    void readDailyJob(Executor::Receiver receiver, std::function<void(Schedule::InstalledJob)> done) {
        files_->readDailyJob(std::move(receiver), std::move(done));
    }
    static constexpr const std::array<ModuleID, 6>& dailyJobModules() { return Schedule::cleanableModules; }
    std::filesystem::path dailyJobLogFolder() const { return files_->dailyJobLogFolder(); }
    void installDailyCleanup(int hour, std::vector<ModuleID> modules, Executor::Receiver receiver,
                             std::function<void(DailyJobChange)> done) {
        files_->installDailyCleanup(hour, std::move(modules), std::move(receiver), std::move(done));
    }
    void removeDailyCleanup(Executor::Receiver receiver, std::function<void(DailyJobChange)> done) {
        files_->removeDailyCleanup(std::move(receiver), std::move(done));
    }

Q_SIGNALS:
    void moduleChanged();
    void volumeChanged();
    void progressChanged();
    void activeScanChanged();
    // A report was stored whole for the module (a new scan, or the empty one).
    void reportChanged(ModuleID module);
    // A search's work came back, for the search still asked for (one
    // replaced by a newer search, or that failed, says nothing here). Emitted
    // once, after every value it changed and after its action ended, so what
    // the state holds now is what the screens show, whichever screen is
    // shown. module: the report's for a report (Smart Scan once for its own,
    // not for each part it stored), else the module whose screen shows it.
    // stopped: Stop cut it short. kept: what it found is stored (a stopped
    // scan or measurement keeps what it had found by then; a listing or a
    // leftover search stopped part-way keeps nothing, and what was shown
    // before stays).
    void searchEnded(AppState::Finding what, ModuleID module, bool stopped, bool kept);
    // Items of the module's report were ticked or cleared: one item, every
    // item of one category (item -1), or of every category (both -1).
    void selectionChanged(ModuleID module, int category, int item);
    void lastCleanupChanged();
    void removalChanged();
    void bannerChanged();
    void appsChanged();
    void loadingAppsChanged();
    void selectedAppChanged();
    void leftoversChanged();
    void orphanCategoriesChanged();
    void scanningOrphansChanged();
    void spotlightSensitivityChanged();
    void updaterChanged();
    void diskMapChanged();
    void tasksChanged();
    void loginEntriesChanged();
    void privacyExtrasChanged();
    void processesChanged();
    void thinningChanged();

private:
    // The areas work on one another and on the state's own values.
    friend class ActionDriver;
    friend class ReportsArea;
    friend class ScansArea;
    friend class CleaningArea;
    friend class ApplicationsArea;
    friend class ToolsArea;
    friend class UpdatesArea;
    friend class FilesArea;

    // Runs work() off the main thread, then done(result) on the main thread
    // while this state exists. Work that throws is shown as a failure, and
    // failed() runs instead of done, so the action that waited for it ends
    // rather than staying under way for good.
    template <class Result>
    void inBackground(std::function<Result()> work, std::function<void(Result)> done,
                      std::function<void()> failed = [] {}) {
        runThenPost(executor_, lifeline_.receiver(), std::move(work), std::move(done), std::move(failed));
    }
    void refreshVolume();
    // Ends a scan's runner and reads the volume afresh.
    void endScan(const ActionRunnerRef& runner);

    std::shared_ptr<Executor> executor_;
    Lifeline lifeline_;
    std::optional<ModuleID> module_ = ModuleID::smartScan;
    std::optional<FS::VolumeStats> volume_;
    std::optional<std::string> volumeName_;
    bool hasFullDiskAccess_ = false;
    std::optional<CleanupSummary> lastCleanup_;
    std::optional<Banner> banner_;

    std::unique_ptr<ActionDriver> actions_;
    std::unique_ptr<ReportsArea> reports_;
    std::unique_ptr<ScansArea> scans_;
    std::unique_ptr<CleaningArea> cleaning_;
    std::unique_ptr<ApplicationsArea> applications_;
    std::unique_ptr<ToolsArea> tools_;
    std::unique_ptr<UpdatesArea> updates_;
    std::unique_ptr<FilesArea> files_;
};
