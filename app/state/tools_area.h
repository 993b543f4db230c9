#pragma once
// The tool screens' actions behind AppState: startup items, privacy
// permissions and remembered Wi-Fi networks, running applications,
// maintenance tasks and the disk map. The loaders and the disk map are scans
// of their modules (each holds the current scan token, action_driver.h); the
// single actions on a startup item, a permission, an application or a task
// report through the banner.
#include <filesystem>
#include <string>
#include <vector>

#include "app/state/action_runner.h"
#include "modules/protection/login_items.h"
#include "modules/system/disk_map.h"
#include "modules/system/maintenance.h"
#include "modules/system/privacy_extras.h"
#include "modules/system/processes.h"

class AppState;

class ToolsArea {
public:
    explicit ToolsArea(AppState& state);

    // Maintenance tasks, the catalog's rows with their last run.
    const std::vector<MaintenanceTask>& tasks() const { return tasks_; }
    const std::vector<LoginEntry>& loginEntries() const { return loginEntries_; }
    const std::vector<PermissionGrant>& permissionGrants() const { return permissionGrants_; }
    const std::vector<std::string>& wifiNetworks() const { return wifiNetworks_; }
    // Running applications using much CPU or memory, and unresponsive ones.
    const std::vector<RunningApp>& heavyConsumers() const { return heavyConsumers_; }
    const std::vector<RunningApp>& hungApplications() const { return hungApplications_; }
    // Whether an application counts as a heavy consumer: at least 20 % CPU,
    // or more than 1,572,863,999 bytes (1,500 MiB) of memory.
    static bool isHeavyConsumer(const RunningApp& app);

    // Reads the startup items and the report of broken ones (nothing while
    // a load runs).
    void loadLoginItems();
    // Switches a launch agent or daemon on or off, or switches it off and
    // removes its property list (the system's behind the administrator
    // prompt), off the main thread. A banner says how it went (an error as
    // the entry's name, ": " and the message), and the entries are read again,
    // a load that began before the action ended included.
    void setLoginItemEnabled(const LoginEntry& entry, bool enabled);
    void removeLoginItem(const LoginEntry& entry);
    // Reads the privacy permissions and the remembered Wi-Fi networks.
    void loadPrivacyExtras();
    // Resets the permission off the main thread; the list and a banner say
    // how it went.
    void revoke(const PermissionGrant& grant);
    // Samples the running applications: the heavy consumers and the hung ones.
    void loadProcesses();
    // Asks the application to quit (force: at once); a banner says how it went.
    void quit(const RunningApp& app, bool force);
    // Runs the maintenance task with that id: its row shows it running, then
    // its outcome; a banner says how it ended. An unavailable task only
    // raises an error banner.
    void runTask(const std::string& id);

    // The disk map: the last tree and the breadcrumb, root first. The screen
    // writes a prefix of the breadcrumb back when a crumb is pressed.
    const SpaceNodeRef& spaceRoot() const { return spaceRoot_; }
    const std::vector<SpaceNodeRef>& spacePath() const { return spacePath_; }
    void setSpacePath(std::vector<SpaceNodeRef> path);
    // Measures the folder as a tree four levels deep.
    void buildDiskMap(const std::filesystem::path& root);
    // Opens a node of the disk map: the root cuts the breadcrumb back to the
    // root alone, any other node is appended.
    void drill(const SpaceNodeRef& node);

    // ---- For the other areas ----
    // Where Rescan measures the disk map from: the top of the breadcrumb, not
    // the folder shown; the home folder with no map yet.
    std::filesystem::path diskMapTop() const;

private:
    // loadLoginItems() whether or not a load runs.
    void readLoginItems();
    // The entries and their report read again beside a scan that runs for
    // another module, with a token of their own: that scan's token and
    // progress line are left alone. A load of the startup items begun
    // meanwhile reads them afresh itself and ends this read.
    void rereadLoginItemsBeside();
    // The banner of a startup-item action, then the entries read afresh.
    void finishLoginItemAction(const std::string& name, const LoginItems::ActionOutcome& outcome);

    AppState& state_;
    std::vector<MaintenanceTask> tasks_;
    std::vector<LoginEntry> loginEntries_;
    std::vector<PermissionGrant> permissionGrants_;
    std::vector<std::string> wifiNetworks_;
    std::vector<RunningApp> heavyConsumers_;
    std::vector<RunningApp> hungApplications_;
    SpaceNodeRef spaceRoot_;
    std::vector<SpaceNodeRef> spacePath_;
    // The startup items read again beside another module's scan, if under way.
    ActionRunnerRef beside_;
};
