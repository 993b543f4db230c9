#pragma once
// The uninstaller's actions behind AppState: the installed applications, the
// picked application's leftovers, the uninstall, and the support files no
// installed application owns (orphans). The listing, the leftover search, the
// uninstall and the orphan scan each run as an action of the uninstaller.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/state/action_runner.h"
#include "engine/scan_model.h"
#include "modules/system/spotlight_search.h"
#include "modules/system/uninstaller.h"

class AppState;
class PathMatch;

class ApplicationsArea {
public:
    explicit ApplicationsArea(AppState& state) : state_(state) {}

    const std::vector<InstalledApp>& apps() const { return apps_; }
    bool isLoadingApps() const { return isLoadingApps_; }
    const std::optional<InstalledApp>& selectedApp() const { return selectedApp_; }
    const std::vector<Uninstaller::Leftover>& leftovers() const { return leftovers_; }
    // A leftover search for the picked application runs (leftoversChanged).
    bool searchingLeftovers() const { return leftoverSearch_ && leftoverSearch_->isRunning(); }
    // Why the picked application's leftovers could not be judged (a place of
    // applications that did not answer, one line each); empty when they were.
    const std::vector<std::string>& leftoversUnknown() const { return leftoversUnknown_; }
    // The leftover at that position ticked or cleared (out of range: nothing).
    void setLeftoverSelected(size_t index, bool selected);
    const std::vector<ScanCategory>& orphanCategories() const { return orphanCategories_; }
    // One item of an orphan category, or every item of it, ticked or cleared
    // (out of range: nothing). Protected items keep their state.
    void setOrphanItemSelected(size_t category, size_t item, bool selected);
    void setOrphanCategorySelected(size_t category, bool selected);
    bool scanningOrphans() const { return scanningOrphans_; }
    // Why the last orphan scan could judge nothing, as leftoversUnknown().
    const std::vector<std::string>& orphansUnknown() const { return orphansUnknown_; }
    SpotlightSearch::Sensitivity spotlightSensitivity() const { return spotlightSensitivity_; }
    void setSpotlightSensitivity(SpotlightSearch::Sensitivity sensitivity);

    // Lists the installed applications, unless they are listed already or
    // being listed (Rescan empties the list first). A listing stopped part-way
    // is not kept.
    void loadApps();
    // Empties the list and lists the applications again.
    void reloadApps();
    // Picks an application (or none) and looks for its leftovers; the search
    // for the pick before is answered for nobody.
    void select(std::optional<InstalledApp> app);
    // Quits, unregisters and trashes the picked application with its ticked
    // leftovers; the summary reports it and the application leaves the list.
    // Never stopped part-way.
    void uninstallSelected();
    // Looks for support files no installed application owns (nothing while
    // one such scan runs).
    void scanOrphans();

    // The largest icon file read.
    static constexpr size_t kMaxIconFileBytes = 8 * 1024 * 1024;
    // The bytes of the bundle's own icon file, the one its Info.plist names
    // (CFBundleIconFile, ".icns" added when it lacks that extension) in
    // Contents/Resources; nothing when the bundle names none, the file is
    // missing, is a link, lies outside Contents/Resources, is no regular
    // file or is too large. A bundle is anyone's file: it is read off the
    // main thread (any thread may call this), never through a link.
    static std::optional<std::string> appIconFile(const std::filesystem::path& bundle);

    // ---- For the other areas ----
    // The listed applications, with everything installed as the listing read
    // it (none: the next leftover search reads it itself).
    void setApps(std::vector<InstalledApp> apps, InstalledBundles::SnapshotRef installed = nullptr);
    // The known applications when there are any, else the installed ones;
    // nothing when the token stopped the listing part-way: a partial list
    // would make the applications it misses look uninstalled, their support
    // files orphaned and their updates unchecked.
    static std::optional<std::vector<InstalledApp>> listApps(const std::vector<InstalledApp>& known,
                                                             const ScanTokenRef& token,
                                                             const ProgressCallback& progress);
    // The user's choice made on another list reaches the leftovers and the
    // orphans (a protected orphan is never ticked this way).
    void followChoice(const PathMatch& paths, bool selected);
    // What a removal took away leaves the leftovers and the orphans, and a
    // search under way will leave it out of its answer.
    void itemsRemoved(const std::vector<std::string>& paths, const PathMatch& gone);

private:
    // The installed applications with everything installed; nothing when the
    // token stopped the listing part-way.
    static std::optional<Uninstaller::Listing> listing(const ScanTokenRef& token, const ProgressCallback& progress);
    void setLoadingApps(bool loading);
    void setScanningOrphans(bool scanning);
    // What leftovers about to be shown cannot know yet: what was removed since
    // the current token came or since their search started, and the paths the
    // user cleared.
    void applyKnown(std::vector<Uninstaller::Leftover>& leftovers) const;

    AppState& state_;
    std::vector<InstalledApp> apps_;
    // Everything installed, as the listing of apps_ read it, for the leftover
    // searches to judge names against.
    InstalledBundles::SnapshotRef installed_;
    bool isLoadingApps_ = false;
    std::optional<InstalledApp> selectedApp_;
    std::vector<Uninstaller::Leftover> leftovers_;
    std::vector<std::string> leftoversUnknown_;
    std::vector<ScanCategory> orphanCategories_;
    bool scanningOrphans_ = false;
    std::vector<std::string> orphansUnknown_;
    SpotlightSearch::Sensitivity spotlightSensitivity_ = SpotlightSearch::Sensitivity::enhanced;
    // The leftover search whose answer the shown pick waits for (none when
    // it waits for none), and the paths removed since it started. A search
    // has no part in the scans' tokens, so a scan started meanwhile must not
    // forget what went before its answer comes.
    ActionRunnerRef leftoverSearch_;
    std::vector<std::string> removedSinceLeftoverSearch_;
};
