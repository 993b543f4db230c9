#pragma once
// The update check and the thinning of universal binaries behind AppState.
// The check is a scan of the updater (it holds the current scan token,
// action_driver.h); a thinning is an action of System Junk that Stop never
// cuts, between the rewrite of a binary and its signing.
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_model.h"
#include "modules/system/updater.h"

class AppState;

class UpdatesArea {
public:
    explicit UpdatesArea(AppState& state) : state_(state) {}

    // The last check's findings, one group (updaterChanged).
    const std::vector<AppUpdate>& appUpdates() const { return appUpdates_; }
    int updaterChecked() const { return updaterChecked_; }
    int updaterWithoutFeed() const { return updaterWithoutFeed_; }
    bool updaterHasRun() const { return updaterHasRun_; }
    // The last check to end was stopped part-way: what it shows is what it
    // read until then (nothing when it stopped before the applications were
    // listed), never a claim about the feeds it did not reach.
    bool updaterStopped() const { return updaterStopped_; }
    // Of updaterChecked(), the feeds the last check read: all of them unless it stopped.
    int updaterReached() const { return updaterReached_; }
    bool updaterRunning() const { return updaterRunning_; }
    bool updaterIncludesPrereleases() const { return updaterIncludesPrereleases_; }
    void setUpdaterIncludesPrereleases(bool include);
    // Reads the installed applications' update feeds (nothing while a check
    // runs), with the pre-release choice as it stands once they are listed.
    void checkForUpdates();
    // An address from outside input (an update feed) as the window may open
    // it: an absolute http or https address with a host; nothing otherwise,
    // so a link can never run a script or open a file.
    static std::optional<std::string> webAddress(const std::optional<std::string>& text);

    // A thinning is running (thinningChanged).
    bool thinning() const { return thinning_; }
    // The ticked items of System Junk's "universal-binaries" category, in
    // item order, and how many they are; they change with the System Junk
    // report (reportChanged, selectionChanged of systemJunk).
    std::vector<ScanItem> selectedBinaries() const;
    int selectedBinaryCount() const;
    // The signing tool was there at the last System Junk scan (looked for off
    // the main thread, with the scan), a binary is ticked and no thinning runs.
    bool canThin() const { return !thinning_ && signingTool_ && selectedBinaryCount() > 0; }
    // Thins the ticked universal binaries (Stop does not reach it), then
    // shows the summary and, unless the user started another action
    // meanwhile, scans System Junk again.
    void thinSelectedBinaries();
    // The same for the binaries given (those a confirmation named, whatever
    // is ticked when it is answered); nothing while a thinning runs.
    void thinBinaries(std::vector<ScanItem> items);

    // ---- For the other areas ----
    // Whether the signing tool was there, as the last System Junk scan found.
    void setSigningTool(bool present) { signingTool_ = present; }

private:
    void setThinning(bool thinning);

    AppState& state_;
    std::vector<AppUpdate> appUpdates_;
    int updaterChecked_ = 0;
    int updaterWithoutFeed_ = 0;
    int updaterReached_ = 0;
    bool updaterHasRun_ = false;
    bool updaterStopped_ = false;
    bool updaterRunning_ = false;
    bool updaterIncludesPrereleases_ = false;
    bool thinning_ = false;
    bool signingTool_ = false;
};
