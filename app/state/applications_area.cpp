#include "app/state/applications_area.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/path_match.h"
#include "platform/file_text.h"
#include "platform/plist.h"
#include "platform/reach.h"

std::optional<std::vector<InstalledApp>> ApplicationsArea::listApps(const std::vector<InstalledApp>& known,
                                                            const ScanTokenRef& token,
                                                            const ProgressCallback& progress) {
    if (!known.empty()) return known;
    std::optional<Uninstaller::Listing> listed = listing(token, progress);
    if (!listed) return std::nullopt;
    return std::move(listed->apps);
}

std::optional<Uninstaller::Listing> ApplicationsArea::listing(const ScanTokenRef& token,
                                                              const ProgressCallback& progress) {
    Uninstaller::Listing listed = Uninstaller::list(token, progress);
    if (token->isCancelled()) return std::nullopt;
    return listed;
}

void ApplicationsArea::loadApps() {
    if (!apps_.empty() || isLoadingApps_) return;
    // Not in the place of the Smart Scan under way: after it, the list
    // showing it loads until then.
    if (state_.actions_->waitForSmartScan(ModuleID::uninstaller, [this] { loadApps(); },
                                          [this] { setLoadingApps(false); })) {
        setLoadingApps(true);
        return;
    }
    setLoadingApps(true);
    // The screen shows the listing's line, not a busy module.
    ScanTokenRef token = state_.actions_->newToken();
    const ActionRunnerRef runner = state_.actions_->begin(ActionRunner::Setup(ModuleID::uninstaller)
                                             .with(std::move(token))
                                             .showing("Reading your Applications\u2026")
                                             .notBusy());
    ProgressCallback progress = state_.actions_->progressOf(*runner);
    state_.inBackground<std::optional<Uninstaller::Listing>>(
        [token = runner->token(), progress] { return listing(token, progress); },
        [this, runner](std::optional<Uninstaller::Listing> listing) {
            // The list is in place before the listing is said to have ended,
            // so no one hears of an ended listing that found nothing.
            // A listing stopped part-way leaves the list empty, so the next
            // call reads it again.
            const bool listed = listing.has_value();
            if (listed) {
                apps_ = std::move(listing->apps);
                installed_ = std::move(listing->installed);
            }
            setLoadingApps(false);
            if (listed) Q_EMIT state_.appsChanged();
            state_.endScan(runner);
            Q_EMIT state_.searchEnded(AppState::Finding::applications, ModuleID::uninstaller, !listed, listed);
        },
        [this, runner] {
            setLoadingApps(false);
            state_.endScan(runner);
        });
}

void ApplicationsArea::reloadApps() {
    // Emptied first, so the listing reads the applications again.
    setApps({});
    loadApps();
}

void ApplicationsArea::select(std::optional<InstalledApp> app) {
    selectedApp_ = app;
    Q_EMIT state_.selectedAppChanged();
    leftovers_.clear();
    leftoversUnknown_.clear();
    // The search for the pick before, if any, is answered for nobody now.
    if (const ActionRunnerRef before = std::exchange(leftoverSearch_, nullptr)) state_.actions_->end(before);
    removedSinceLeftoverSearch_.clear();
    // The search cancels nothing: it has a token of its own.
    if (app)
        leftoverSearch_ = state_.actions_->begin(ActionRunner::Setup(ModuleID::uninstaller)
                                                     .showing("Finding leftovers of " + app->name + "\u2026")
                                                     .notBusy());
    // The list emptied, and whether a search fills it.
    Q_EMIT state_.leftoversChanged();
    if (!app) return;

    const ActionRunnerRef runner = leftoverSearch_;
    const SpotlightSearch::Sensitivity sensitivity = spotlightSensitivity_;
    // Judged against everything installed as the listing read it: a search
    // reads nothing of the other applications again.
    // Read here when the listing left none, so that what could not be read
    // of it reaches the screen with the (then empty) answer.
    struct Found {
        std::vector<Uninstaller::Leftover> leftovers;
        std::vector<std::string> unknown;
    };
    state_.inBackground<Found>(
        [app = *app, sensitivity, token = runner->token(), installed = installed_] {
            const InstalledBundles::SnapshotRef judged = installed ? installed : InstalledBundles::snapshot();
            return Found{Uninstaller::leftovers(app, sensitivity, true, token.get(), judged), judged->unknown};
        },
        [this, id = app->id, runner](Found answer) {
            std::vector<Uninstaller::Leftover>& found = answer.leftovers;
            // Only the pick that asked for them gets them.
            if (leftoverSearch_ != runner) return;
            // Stopped: what it found part-way is not shown as the leftovers.
            if (!runner->isRunning() || runner->token()->isCancelled()) {
                leftoverSearch_.reset();
                removedSinceLeftoverSearch_.clear();
                state_.actions_->end(runner);
                Q_EMIT state_.searchEnded(AppState::Finding::leftovers, ModuleID::uninstaller, true, false);
                return;
            }
            const bool kept = selectedApp_ && selectedApp_->id == id;
            if (kept) {
                applyKnown(found);
                leftovers_ = std::move(found);
                leftoversUnknown_ = std::move(answer.unknown);
                Q_EMIT state_.leftoversChanged();
            }
            leftoverSearch_.reset();
            removedSinceLeftoverSearch_.clear();
            state_.actions_->end(runner);
            if (kept) Q_EMIT state_.searchEnded(AppState::Finding::leftovers, ModuleID::uninstaller, false, true);
        },
        [this, runner] {
            if (leftoverSearch_ == runner) leftoverSearch_.reset();
            state_.actions_->end(runner);
        });
}

void ApplicationsArea::uninstallSelected() {
    if (!selectedApp_) return;
    // A removal: one runs at a time.
    if (!state_.actions_->mayBeginRemoval()) return;
    const InstalledApp app = *selectedApp_;
    // The engine removes only the leftovers whose selected flag is set.
    std::vector<Uninstaller::Leftover> leftovers = leftovers_;
    // Never cut part-way: an application half quit and half trashed helps nobody.
    const ActionRunnerRef runner =
        state_.actions_->begin(ActionRunner::Setup(ModuleID::uninstaller).unstoppable().asRemoval());
    state_.inBackground<Uninstaller::RemovalResult>(
        [app, leftovers = std::move(leftovers)] { return Uninstaller::uninstall(app, leftovers); },
        [this, app, runner](Uninstaller::RemovalResult result) {
            // A dismissed prompt changed nothing: the application stays listed.
            if (result.cancelled) {
                state_.showBanner("Uninstalling " + app.name + " was cancelled \u2014 no changes were made.",
                                  AppState::Banner::Kind::notice);
                state_.endScan(runner);
                return;
            }
            CleanupSummary summary;
            summary.reclaimed = result.reclaimedBytes;
            summary.removedCount = result.removedCount;
            summary.failures = std::move(result.failures);
            summary.title = "Uninstalled " + app.name;
            summary.notes = std::move(result.log);
            state_.setLastCleanup(std::move(summary));
            std::erase_if(apps_, [&](const InstalledApp& a) { return a.id == app.id; });
            // What is installed changed: the next action reads it again.
            installed_.reset();
            Q_EMIT state_.appsChanged();
            // Only the pick it was started for goes with it: another
            // application picked meanwhile keeps its pick and its leftovers.
            if (selectedApp_ && selectedApp_->id == app.id) {
                selectedApp_.reset();
                Q_EMIT state_.selectedAppChanged();
                leftovers_.clear();
                leftoversUnknown_.clear();
                Q_EMIT state_.leftoversChanged();
            }
            // What went to the Trash leaves every other list too.
            state_.reports_->itemsRemoved(result.gone);
            state_.endScan(runner);
        },
        [this, runner] { state_.endScan(runner); });
}

void ApplicationsArea::scanOrphans() {
    if (scanningOrphans_) return;
    // Not in the place of the Smart Scan under way: after it.
    if (state_.actions_->waitForSmartScan(ModuleID::uninstaller, [this] { scanOrphans(); },
                                          [this] { setScanningOrphans(false); })) {
        setScanningOrphans(true);
        return;
    }
    setScanningOrphans(true);
    const ActionRunnerRef runner = state_.actions_->beginScan(ModuleID::uninstaller, "Looking for orphaned files\u2026");
    ProgressCallback progress = state_.actions_->progressOf(*runner);

    struct Found {
        std::optional<std::vector<InstalledApp>> apps;
        InstalledBundles::SnapshotRef installed;
        std::vector<ScanCategory> categories;
        std::vector<std::string> unknown;  // why nothing could be judged
    };
    // What is installed is read once: by the listing when there is none yet,
    // else by the orphan scan itself (files of an application installed since
    // the listing are never offered as left behind).
    state_.inBackground<Found>(
        [known = apps_, token = runner->token(), progress] {
            Found found;
            if (!known.empty()) {
                // Read again, and kept for the leftover searches that follow:
                // it is newer than the listing's (and names what did not
                // answer now, not then).
                found.apps = known;
                found.installed = InstalledBundles::snapshot();
                found.categories = Uninstaller::orphans(known, token, progress, found.installed);
                found.unknown = found.installed->unknown;
                return found;
            }
            std::optional<Uninstaller::Listing> listed = listing(token, progress);
            if (!listed) return found;
            found.installed = listed->installed;
            if (found.installed) found.unknown = found.installed->unknown;
            found.categories = Uninstaller::orphans(listed->apps, token, progress, listed->installed);
            found.apps = std::move(listed->apps);
            return found;
        },
        [this, runner](Found found) {
            // Cleared whatever became of the result, or no orphan scan could start again.
            setScanningOrphans(false);
            if (!state_.actions_->isCurrent(runner->token())) return;
            const bool listed = found.apps.has_value();
            if (listed) {
                setApps(std::move(*found.apps), std::move(found.installed));
                state_.reports_->applyKnown(found.categories);
                orphanCategories_ = std::move(found.categories);
                orphansUnknown_ = std::move(found.unknown);
                Q_EMIT state_.orphanCategoriesChanged();
            }
            state_.endScan(runner);
            Q_EMIT state_.searchEnded(AppState::Finding::orphans, ModuleID::uninstaller,
                                      !listed || runner->token()->isCancelled(), listed);
        },
        [this, runner] {
            setScanningOrphans(false);
            state_.endScan(runner);
        });
}

// ---- Values and ticks ---------------------------------------------------------

void ApplicationsArea::setApps(std::vector<InstalledApp> apps, InstalledBundles::SnapshotRef installed) {
    apps_ = std::move(apps);
    installed_ = std::move(installed);
    Q_EMIT state_.appsChanged();
}

void ApplicationsArea::setLoadingApps(bool loading) {
    isLoadingApps_ = loading;
    Q_EMIT state_.loadingAppsChanged();
}

void ApplicationsArea::setScanningOrphans(bool scanning) {
    scanningOrphans_ = scanning;
    Q_EMIT state_.scanningOrphansChanged();
}

void ApplicationsArea::setSpotlightSensitivity(SpotlightSearch::Sensitivity sensitivity) {
    spotlightSensitivity_ = sensitivity;
    Q_EMIT state_.spotlightSensitivityChanged();
}

void ApplicationsArea::setLeftoverSelected(size_t index, bool selected) {
    if (index >= leftovers_.size()) return;
    leftovers_[index].isSelected = selected;
    Q_EMIT state_.leftoversChanged();
    state_.reports_->followChoice({leftovers_[index].url.native()}, selected);
}

void ApplicationsArea::setOrphanItemSelected(size_t category, size_t item, bool selected) {
    if (category >= orphanCategories_.size() || item >= orphanCategories_[category].items.size()) return;
    ScanItem& target = orphanCategories_[category].items[item];
    if (target.safety == Safety::protected_) return;
    target.isSelected = selected;
    Q_EMIT state_.orphanCategoriesChanged();
    state_.reports_->followChoice({target.url.native()}, selected);
}

void ApplicationsArea::setOrphanCategorySelected(size_t category, bool selected) {
    if (category >= orphanCategories_.size()) return;
    std::vector<std::string> chosen;
    for (auto& item : orphanCategories_[category].items)
        if (item.safety != Safety::protected_) {
            item.isSelected = selected;
            chosen.push_back(item.url.native());
        }
    Q_EMIT state_.orphanCategoriesChanged();
    state_.reports_->followChoice(chosen, selected);
}

// ---- The user's selection across lists -------------------------------------------

void ApplicationsArea::followChoice(const PathMatch& paths, bool selected) {
    bool leftoversFollowed = false;
    for (auto& leftover : leftovers_)
        if (leftover.isSelected != selected && paths.contains(leftover.url.native())) {
            leftover.isSelected = selected;
            leftoversFollowed = true;
        }
    if (leftoversFollowed) Q_EMIT state_.leftoversChanged();
    bool orphansFollowed = false;
    for (auto& category : orphanCategories_)
        for (auto& item : category.items)
            if (item.isSelected != selected && !(selected && item.safety == Safety::protected_) &&
                paths.contains(item.url.native())) {
                item.isSelected = selected;
                orphansFollowed = true;
            }
    if (orphansFollowed) Q_EMIT state_.orphanCategoriesChanged();
}

void ApplicationsArea::itemsRemoved(const std::vector<std::string>& paths, const PathMatch& gone) {
    if (leftoverSearch_)
        removedSinceLeftoverSearch_.insert(removedSinceLeftoverSearch_.end(), paths.begin(), paths.end());
    const size_t leftovers = leftovers_.size();
    std::erase_if(leftovers_, [&](const Uninstaller::Leftover& l) { return gone.holds(l.url.native()); });
    if (leftovers_.size() != leftovers) Q_EMIT state_.leftoversChanged();
    if (dropHeld(orphanCategories_, gone)) Q_EMIT state_.orphanCategoriesChanged();
}

void ApplicationsArea::applyKnown(std::vector<Uninstaller::Leftover>& leftovers) const {
    for (const auto* removed : {&state_.reports_->removedSinceToken(), &removedSinceLeftoverSearch_})
        if (!removed->empty()) {
            const PathMatch gone(*removed);
            std::erase_if(leftovers, [&](const Uninstaller::Leftover& l) { return gone.holds(l.url.native()); });
        }
    for (auto& leftover : leftovers)
        if (state_.reports_->isCleared(leftover.url.native())) leftover.isSelected = false;
}

// ---- Icons ----------------------------------------------------------------------

namespace {

// An Info.plist larger than this is no real one.
constexpr size_t kMaxInfoBytes = 1024 * 1024;
bool endsWithIcns(std::string_view name) {
    if (name.size() < 5) return false;
    std::string_view tail = name.substr(name.size() - 5);
    static constexpr std::string_view kSuffix = ".icns";
    for (size_t i = 0; i < tail.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(tail[i]))) != kSuffix[i]) return false;
    return true;
}

// The names the icon file may have in Contents/Resources: the one given,
// with ".icns" added first when it lacks that extension. A name that is no
// plain file name (a path into another folder, "..") names nothing.
std::vector<std::string> iconFileNames(const std::string& given) {
    if (given.empty() || given == "." || given == ".." || given.find('/') != std::string::npos ||
        given.find('\0') != std::string::npos)
        return {};
    if (endsWithIcns(given)) return {given};
    return {given + ".icns", given};
}

}  // namespace

std::optional<std::string> ApplicationsArea::appIconFile(const std::filesystem::path& bundle) {
    // Each folder is reached from the bundle's root without a link on the way.
    const Reach::Folder contents = Reach::folder(bundle / "Contents", Reach::Use::entries);
    if (!contents.reached()) return std::nullopt;
    const auto info = FileText::readAt(contents.fd.get(), "Info.plist", kMaxInfoBytes);
    if (!info) return std::nullopt;
    const auto plist = Plist::parse(*info);
    if (!plist || !plist->isDict()) return std::nullopt;
    const auto given = plist->string("CFBundleIconFile");
    if (!given) return std::nullopt;
    const std::vector<std::string> names = iconFileNames(*given);
    if (names.empty()) return std::nullopt;
    const Reach::Folder resources = Reach::folder(bundle / "Contents" / "Resources", Reach::Use::entries);
    if (!resources.reached()) return std::nullopt;
    for (const std::string& name : names) {
        int error = 0;
        if (auto bytes = FileText::readAt(resources.fd.get(), name, kMaxIconFileBytes, &error)) return bytes;
        // A name that is there but cannot be read (a link, too large) is not
        // passed over for another file.
        if (error != ENOENT) return std::nullopt;
    }
    return std::nullopt;
}
