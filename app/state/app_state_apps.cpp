// The uninstaller's actions: the application list, an application's
// leftovers, the uninstall, and the orphaned-files scan.
#include <utility>

#include "app/state/app_state.h"

std::optional<std::vector<InstalledApp>> AppState::listApps(const std::vector<InstalledApp>& known,
                                                            const ScanTokenRef& token,
                                                            const ProgressCallback& progress) {
    if (!known.empty()) return known;
    std::vector<InstalledApp> apps = Uninstaller::installedApps(token, progress);
    if (token->isCancelled()) return std::nullopt;
    return apps;
}

void AppState::loadApps() {
    if (!apps_.empty() || isLoadingApps_) return;
    setLoadingApps(true);
    // The screen shows the listing's line, not a busy module.
    ScanTokenRef token = newToken();
    const ActionRunnerRef runner = begin(ActionRunner::Setup(ModuleID::uninstaller)
                                             .with(std::move(token))
                                             .showing("Reading your Applications\u2026")
                                             .notBusy());
    ProgressCallback progress = progressOf(*runner);
    inBackground<std::optional<std::vector<InstalledApp>>>(
        [token = runner->token(), progress] { return listApps({}, token, progress); },
        [this, runner](std::optional<std::vector<InstalledApp>> listing) {
            setLoadingApps(false);
            // A listing stopped part-way leaves the list empty, so the next call reads it again.
            if (listing) setApps(std::move(*listing));
            endScan(runner);
        });
}

void AppState::reloadApps() {
    // Emptied first, so the listing reads the applications again.
    setApps({});
    loadApps();
}

void AppState::select(std::optional<InstalledApp> app) {
    selectedApp_ = app;
    Q_EMIT selectedAppChanged();
    leftovers_.clear();
    // The search for the pick before, if any, is answered for nobody now.
    if (const ActionRunnerRef before = std::exchange(leftoverSearch_, nullptr)) end(before);
    removedSinceLeftoverSearch_.clear();
    // The search cancels nothing: it has a token of its own.
    if (app)
        leftoverSearch_ = begin(ActionRunner::Setup(ModuleID::uninstaller)
                                    .showing("Finding leftovers of " + app->name + "\u2026")
                                    .notBusy());
    // The list emptied, and whether a search fills it.
    Q_EMIT leftoversChanged();
    if (!app) return;

    const ActionRunnerRef runner = leftoverSearch_;
    const SpotlightSearch::Sensitivity sensitivity = spotlightSensitivity_;
    inBackground<std::vector<Uninstaller::Leftover>>(
        [app = *app, sensitivity] { return Uninstaller::leftovers(app, sensitivity, true); },
        [this, id = app->id, runner](std::vector<Uninstaller::Leftover> found) {
            // Only the pick that asked for them gets them.
            if (leftoverSearch_ != runner) return;
            if (selectedApp_ && selectedApp_->id == id) {
                applyKnown(found);
                leftovers_ = std::move(found);
                Q_EMIT leftoversChanged();
            }
            leftoverSearch_.reset();
            removedSinceLeftoverSearch_.clear();
            end(runner);
        });
}

void AppState::uninstallSelected() {
    if (!selectedApp_) return;
    const InstalledApp app = *selectedApp_;
    // The engine removes only the leftovers whose selected flag is set.
    std::vector<Uninstaller::Leftover> leftovers = leftovers_;
    // Never cut part-way: an application half quit and half trashed helps nobody.
    const ActionRunnerRef runner = begin(ActionRunner::Setup(ModuleID::uninstaller).unstoppable());
    inBackground<Uninstaller::RemovalResult>(
        [app, leftovers = std::move(leftovers)] { return Uninstaller::uninstall(app, leftovers); },
        [this, app, runner](Uninstaller::RemovalResult result) {
            CleanupSummary summary;
            summary.reclaimed = result.reclaimedBytes;
            summary.removedCount = result.removedCount;
            summary.failures = std::move(result.failures);
            summary.title = "Uninstalled " + app.name;
            summary.notes = std::move(result.log);
            setLastCleanup(std::move(summary));
            std::erase_if(apps_, [&](const InstalledApp& a) { return a.id == app.id; });
            Q_EMIT appsChanged();
            selectedApp_.reset();
            Q_EMIT selectedAppChanged();
            leftovers_.clear();
            Q_EMIT leftoversChanged();
            // What went to the Trash leaves every other list too.
            itemsRemoved(result.gone);
            endScan(runner);
        });
}

void AppState::scanOrphans() {
    if (scanningOrphans_) return;
    setScanningOrphans(true);
    const ActionRunnerRef runner = beginScan(ModuleID::uninstaller, "Looking for orphaned files\u2026");
    ProgressCallback progress = progressOf(*runner);

    struct Found {
        std::optional<std::vector<InstalledApp>> apps;
        std::vector<ScanCategory> categories;
    };
    inBackground<Found>(
        [known = apps_, token = runner->token(), progress] {
            Found found;
            found.apps = listApps(known, token, progress);
            if (found.apps) found.categories = Uninstaller::orphans(*found.apps, token, progress);
            return found;
        },
        [this, runner](Found found) {
            // Cleared whatever became of the result, or no orphan scan could start again.
            setScanningOrphans(false);
            if (!isCurrent(runner->token())) return;
            if (found.apps) {
                setApps(std::move(*found.apps));
                applyKnown(found.categories);
                orphanCategories_ = std::move(found.categories);
                Q_EMIT orphanCategoriesChanged();
            }
            endScan(runner);
        });
}
