#include "app/state/updates_area.h"

#include "app/state/app_state.h"
#include "modules/system/thinning.h"
#include "modules/system/web_link.h"

void UpdatesArea::checkForUpdates() {
    if (updaterRunning_) return;
    // Not in the place of the Smart Scan under way: after it, the screen
    // showing the check under way until then.
    if (state_.actions_->waitForSmartScan(ModuleID::updater, [this] { checkForUpdates(); }, [this] {
            updaterRunning_ = false;
            Q_EMIT state_.updaterChanged();
        })) {
        updaterRunning_ = true;
        Q_EMIT state_.updaterChanged();
        return;
    }
    const ActionRunnerRef runner = state_.actions_->beginScan(ModuleID::updater, "Reading your Applications\u2026");
    const ScanTokenRef token = runner->token();
    updaterRunning_ = true;
    updaterHasRun_ = true;
    Q_EMIT state_.updaterChanged();
    ProgressCallback progress = state_.actions_->progressOf(*runner);

    // The check runs on the applications once they are listed; whether it
    // includes pre-releases is read on the main thread in between, so a
    // change made while they were being listed still counts.
    // The volume is not read again: a check frees nothing.
    auto finish = [this, runner](std::optional<std::vector<InstalledApp>> apps, std::optional<Updater::Outcome> outcome) {
        updaterRunning_ = false;
        const bool current = state_.actions_->isCurrent(runner->token());
        const bool kept = current && apps && outcome;
        if (kept) {
            state_.applications_->setApps(std::move(*apps));
            appUpdates_ = std::move(outcome->updates);
            updaterChecked_ = outcome->checked;
            updaterWithoutFeed_ = outcome->withoutFeed;
        }
        state_.actions_->end(runner);
        // Cleared on every way out, or no check could start again.
        Q_EMIT state_.updaterChanged();
        // A check that failed says so by its banner.
        const bool stopped = runner->token()->isCancelled();
        if (current && (kept || stopped))
            Q_EMIT state_.searchEnded(AppState::Finding::updates, ModuleID::updater, stopped, kept);
    };
    state_.inBackground<std::optional<std::vector<InstalledApp>>>(
        [known = state_.apps(), token, progress] { return ApplicationsArea::listApps(known, token, progress); },
        [this, token, progress, finish](std::optional<std::vector<InstalledApp>> apps) {
            if (!apps) {
                finish(std::nullopt, std::nullopt);
                return;
            }
            const bool prereleases = updaterIncludesPrereleases_;
            auto listed = std::make_shared<std::vector<InstalledApp>>(std::move(*apps));
            state_.inBackground<Updater::Outcome>(
                [listed, prereleases, token, progress] { return Updater::check(*listed, prereleases, *token, progress); },
                [listed, finish](Updater::Outcome outcome) { finish(std::move(*listed), std::move(outcome)); },
                [finish] { finish(std::nullopt, std::nullopt); });
        },
        [finish] { finish(std::nullopt, std::nullopt); });
}

std::optional<std::string> UpdatesArea::webAddress(const std::optional<std::string>& text) {
    return text ? WebLink::parse(*text) : std::nullopt;
}

void UpdatesArea::setUpdaterIncludesPrereleases(bool include) {
    updaterIncludesPrereleases_ = include;
    Q_EMIT state_.updaterChanged();
}

// ---- Thinning ---------------------------------------------------------------

namespace {

// Where System Junk's universal binaries are listed; none when it lists none.
std::optional<size_t> binariesCategory(const ScanReport& junk) {
    for (size_t c = 0; c < junk.categories.size(); ++c)
        if (junk.categories[c].id == "universal-binaries") return c;
    return std::nullopt;
}

}  // namespace

std::vector<ScanItem> UpdatesArea::selectedBinaries() const {
    std::vector<ScanItem> items;
    if (auto c = binariesCategory(state_.junk()))
        for (const auto& item : state_.junk().categories[*c].items)
            if (item.isSelected) items.push_back(item);
    return items;
}

int UpdatesArea::selectedBinaryCount() const {
    auto c = binariesCategory(state_.junk());
    return c ? state_.totals(ModuleID::systemJunk, *c).selectedItems : 0;
}

void UpdatesArea::thinSelectedBinaries() { thinBinaries(selectedBinaries()); }

void UpdatesArea::thinBinaries(std::vector<ScanItem> items) {
    if (items.empty() || thinning_) return;
    setThinning(true);
    // A token of its own that nothing cancels: Stop never halts a thinning
    // between the rewrite of a binary and its signing.
    const ActionRunnerRef runner =
        state_.actions_->begin(ActionRunner::Setup(ModuleID::systemJunk).showing("Thinning\u2026").unstoppable());
    ProgressCallback progress = state_.actions_->progressOf(*runner);
    state_.inBackground<Thinning::Outcome>(
        [items = std::move(items), token = runner->token(), progress] { return Thinning::thin(items, *token, progress); },
        [this, runner](Thinning::Outcome outcome) {
            setThinning(false);
            const bool current = state_.actions_->nothingBegunSince(*runner);
            state_.endScan(runner);
            CleanupSummary summary;
            summary.reclaimed = outcome.bytesSaved;
            summary.removedCount = outcome.thinned;
            summary.failures = std::move(outcome.failures);
            summary.title = "Thinned Universal Binaries";
            summary.notes = std::move(outcome.notes);
            state_.setLastCleanup(std::move(summary));
            // The thinned binaries leave the report with a new scan, unless
            // the user started something else meanwhile: that runs on.
            if (current) state_.scans_->scanSystemJunk();
        },
        [this, runner] {
            setThinning(false);
            state_.endScan(runner);
        });
}

void UpdatesArea::setThinning(bool thinning) {
    thinning_ = thinning;
    Q_EMIT state_.thinningChanged();
}
