#include "app/state/cleaning_area.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/state/app_state.h"
#include "engine/removal/cleaning.h"
#include "engine/fs.h"
#include "platform/decimal.h"

using BannerKind = AppState::Banner::Kind;

namespace {

// Smart Scan's categories that came from Mail attachments and from the adware
// check: their own screens move what they remove to the Trash, and so does
// Smart Scan, so a reviewed attachment is never deleted for good from one
// screen while another would have kept it.
bool trashedFromSmartScan(std::string_view categoryID) {
    return categoryID.starts_with("mail.") || categoryID.starts_with("malware.");
}

// The failure lines the summary shows, as every face shows them.
std::vector<std::string> failureLines(const Cleaning::Outcome& out) {
    std::vector<std::string> lines;
    for (const auto& f : out.failures) lines.push_back(RemovalPlan::failureLine(f));
    return lines;
}

// The progress line of a removal: the item under way of how many, or that it stops.
std::string removingText(const Cleaning::Step& step, bool stopping) {
    if (stopping) return "Stopping after the item under way\u2026";
    const size_t at = std::min(step.done + 1, step.total);
    return "Removing " + Decimal::text(at) + " of " + Decimal::text(step.total) + " items\u2026";
}

}  // namespace

void CleaningArea::clean(const ScanReport& report, ModuleID module, bool toTrash) {
    // The items of a removal under way would be removed twice, and counted twice.
    if (!state_.actions_->mayBeginRemoval()) return;
    // The selection alone decides, whatever the items' safety; the removal
    // roads themselves refuse protected and ignored places. A path the user
    // cleared on any screen stays, even in a report handed in from elsewhere
    // that still has it ticked.
    // Items to thin go along, and the cleaning leaves them out and says so.
    std::vector<ScanItem> forGood, toTheTrash;
    size_t thinned = 0;
    for (const auto& category : report.categories) {
        const bool trash = toTrash || (module == ModuleID::smartScan && trashedFromSmartScan(category.id));
        for (const auto& item : category.items)
            if (item.isSelected && !state_.reports_->isCleared(item.url.native())) {
                (trash ? toTheTrash : forGood).push_back(item);
                if (item.purpose == Purpose::thinning) ++thinned;
            }
    }
    const size_t count = forGood.size() + toTheTrash.size() - thinned;
    if (count == 0) {
        // Nothing would be removed: no removal starts, and the line says why.
        state_.showBanner(thinned > 0 ? Cleaning::thinnedLine(thinned) : std::string("Nothing is selected."),
                          BannerKind::notice);
        return;
    }

    const std::optional<FS::VolumeStats> before = FS::stats("/");
    // The cleaning cancels no scan: it has a token of its own, which only
    // its Stop cancels.
    const ActionRunnerRef runner = state_.actions_->begin(
        ActionRunner::Setup(module).showing("Removing " + Decimal::text(count) + " items\u2026").asRemoval());

    Cleaning::Request request;
    request.forGood = std::move(forGood);
    request.toTrash = std::move(toTheTrash);
    request.source = "gui";
    request.modules = {std::string(Modules::rawValue(module))};
    runRemoval(std::move(request), runner, [this, module, before, runner](Cleaning::Outcome out) {
        state_.refreshVolume();
        CleanupSummary summary;
        summary.reclaimed = out.reclaimed;
        summary.removedCount = out.removedCount;
        // A dismissed prompt changed nothing: the title says so, and the
        // system items are neither counted nor listed.
        summary.failures = failureLines(out);
        summary.title = std::string(Modules::title(module)) + (out.adminCancelled ? " \u2014 cancelled" : "") +
                        (out.stopped ? " \u2014 stopped" : "");
        if (!out.thinned.empty()) summary.notes.push_back(Cleaning::thinnedLine(out.thinned.size()));
        if (out.stopped)
            summary.notes.push_back("Stopped: " + Decimal::text(out.notTried) + " item" +
                                    (out.notTried == 1 ? " was" : "s were") + " left as they were");
        if (out.removedAsRoot > 0) {
            const int64_t n = out.removedAsRoot;
            summary.notes.push_back("Removed " + Decimal::text(n) + " system item" + (n == 1 ? "" : "s") +
                                    " with administrator rights");
        }
        if (out.authorizationUnavailable)
            summary.notes.push_back("Administrator authorization was not available, so system items were left alone");
        if (before && state_.volume()) summary.measuredReclaimed = state_.volume()->free - before->free;
        summary.trashedBytes = out.trashedBytes;
        state_.setLastCleanup(std::move(summary));
        // Every other screen lets go of what is gone before the rescan
        // brings this one's new report.
        state_.reports_->itemsRemoved(out.gone);
        // Back to the cleaned module, which is scanned again: the removed
        // items leave the screen with the new report. Not when the user
        // started something else meanwhile: that stays on screen and runs on.
        const bool held = state_.actions_->nothingBegunSince(*runner);
        state_.actions_->end(runner);
        if (!held) return;
        state_.setModule(module);
        state_.scans_->rescanCurrent();
    });
}

void CleaningArea::runRemoval(Cleaning::Request request, const ActionRunnerRef& runner,
                              std::function<void(Cleaning::Outcome)> done) {
    state_.inBackground<Cleaning::Outcome>(
        [request = std::move(request), tell = state_.actions_->messageOf(*runner),
         post = runner->poster(state_.executor()), this, shown = runner.get(), stop = runner->token()] {
            // The latest step waits in one slot, and at most one call to show
            // it is on its way to the main thread: the line follows the
            // removal however fast items go, and always ends at its last step.
            struct Latest {
                std::mutex lock;
                Cleaning::Step step;
                bool posted = false;
            };
            auto latest = std::make_shared<Latest>();
            auto step = [&](const Cleaning::Step& step) {
                if (step.awaitingApproval) return tell("Waiting for administrator approval\u2026");
                if (step.total == 0) return;
                {
                    std::lock_guard guard(latest->lock);
                    latest->step = step;
                    if (std::exchange(latest->posted, true)) return;
                }
                // Dropped once the removal has ended, so the runner is there.
                post([this, latest, shown, stop] {
                    Cleaning::Step last;
                    {
                        std::lock_guard guard(latest->lock);
                        last = latest->step;
                        latest->posted = false;
                    }
                    if (shown->step(double(last.done) / double(last.total), removingText(last, stop->isCancelled())))
                        state_.actions_->announceStep();
                });
            };
            // What was removed is recorded even when the window has gone meanwhile.
            return Cleaning::run(request, stop.get(), step);
        },
        std::move(done),
        [this, runner] {
            // What it removed before it failed is found gone by the next scan.
            state_.refreshVolume();
            state_.actions_->end(runner);
        });
}

void CleaningArea::removeOrphanCategory(const ScanCategory& category) {
    if (!state_.actions_->mayBeginRemoval()) return;
    std::vector<ScanItem> selected;
    for (const auto& item : category.items)
        if (item.isSelected && !state_.reports_->isCleared(item.url.native())) selected.push_back(item);
    if (selected.empty()) {
        state_.showBanner("Nothing is selected.", BannerKind::notice);
        return;
    }

    // A removal of the uninstaller's screen: its Stop comes between items.
    const ActionRunnerRef runner = state_.actions_->begin(ActionRunner::Setup(ModuleID::uninstaller)
                                                              .showing("Removing " + Decimal::text(selected.size()) +
                                                                       " items\u2026")
                                                              .asRemoval());
    Cleaning::Request request;
    request.toTrash = std::move(selected);
    runRemoval(std::move(request), runner, [this, runner](Cleaning::Outcome out) {
        // Only what is gone leaves the card, and every other list: the
        // files that were not ticked, and those whose removal failed, are
        // still on disk and stay listed. A card left with nothing goes.
        state_.reports_->itemsRemoved(out.gone);
        CleanupSummary summary;
        summary.reclaimed = out.reclaimed;
        summary.removedCount = out.removedCount;
        // Every path the batch did not remove is listed, a dismissed
        // prompt's included, so nothing leaves the list unaccounted for.
        summary.failures = failureLines(out);
        for (const auto& item : out.skippedForAdmin)
            summary.failures.push_back(RemovalPlan::failureLine({item, {}, true}));
        summary.title = std::string("Orphaned Files") + (out.stopped ? " \u2014 stopped" : "");
        if (out.stopped)
            summary.notes.push_back("Stopped: " + Decimal::text(out.notTried) + " item" +
                                    (out.notTried == 1 ? " was" : "s were") + " left as they were");
        state_.setLastCleanup(std::move(summary));
        state_.refreshVolume();
        state_.actions_->end(runner);
    });
}

bool CleaningArea::isRemoving() const { return state_.actions_->removal() != nullptr; }

std::optional<ModuleID> CleaningArea::removalModule() const {
    const ActionRunnerRef removal = state_.actions_->removal();
    return removal ? std::optional(removal->module()) : std::nullopt;
}

void CleaningArea::stopRemoval() {
    if (const ActionRunnerRef removal = state_.actions_->removal()) state_.actions_->stop(removal);
}

bool CleaningArea::removalBlocks(ModuleID module) const {
    const ActionRunnerRef removal = state_.actions_->removal();
    if (!removal) return false;
    const ModuleID cleaned = removal->module();
    if (cleaned == module) return true;
    // Smart Scan's report is made of the others': a scan of either side
    // would list what the removal is taking away.
    if (cleaned == ModuleID::smartScan) return ScansArea::smartScanCovers(module);
    if (module == ModuleID::smartScan) return ScansArea::smartScanCovers(cleaned);
    return false;
}
