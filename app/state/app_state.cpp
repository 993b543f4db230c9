// The state object itself: its values and their writers, the report
// selection, the banner and the scan driver every scanning action uses.
#include "app/state/app_state.h"

#include <algorithm>
#include <utility>

#include "engine/admin.h"
#include "engine/command_line.h"
#include "engine/own_files.h"
#include "modules/system/thinning.h"

AppState::AppState(std::shared_ptr<Executor> executor, std::vector<std::string> arguments, QObject* parent)
    : QObject(parent), executor_(std::move(executor)) {
    tasks_ = Maintenance::catalog();
    volume_ = FS::stats("/");
    hasFullDiskAccess_ = Admin::hasFullDiskAccess();
    if (auto name = CommandLine::value(arguments, "--module"))
        if (auto module = Modules::fromCliArgument(*name)) module_ = *module;
}

AppState::AppState(QObject* parent) : AppState(makeThreadPoolExecutor(), CommandLine::arguments(), parent) {}

AppState::~AppState() {
    lifeline_.end();
    // Nothing can receive a result any more: the scans end now instead of
    // running on for nothing (a closing window would wait for them). A
    // removal goes on: what it removes is still recorded in the history.
    if (token_) token_->cancel();
    for (const ActionRunnerRef& runner : running_) {
        if (runner->isStoppable() && !runner->isRemoval()) runner->cancel();
        // Its steps still on their way are dropped with it.
        runner->end(false);
    }
}

// ---- Writers ---------------------------------------------------------------

void AppState::setModule(std::optional<ModuleID> module) {
    module_ = module;
    Q_EMIT moduleChanged();
}

void AppState::refreshVolume() {
    volume_ = FS::stats("/");
    Q_EMIT volumeChanged();
}

void AppState::storeReport(ModuleID module, ScanReport report) {
    // Whichever scan made it, a report never offers the program's own files.
    OwnFiles::dropFrom(report);
    applyKnown(report.categories);
    // A new object, never the old one refilled: a list still showing the old
    // one keeps it whole until it hears of the new one.
    auto stored = std::make_shared<ScanReport>(std::move(report));
    std::vector<ReportTotals>& categories = categoryTotals_[size_t(module)];
    ReportTotals& total = totals_[size_t(module)];
    categories.clear();
    total = {};
    for (const ScanCategory& category : stored->categories) {
        categories.push_back(ReportTotals::of(category));
        total += categories.back();
    }
    reports_[size_t(module)] = std::move(stored);
    Q_EMIT reportChanged(module);
}

ScanReport* AppState::storedReport(ModuleID module) { return reports_[size_t(module)].get(); }

AppState::ReportTotals AppState::ReportTotals::of(const ScanCategory& category) {
    ReportTotals n;
    for (const ScanItem& item : category.items) {
        ++n.items;
        n.bytes += item.size;
        if (item.isSelected) {
            ++n.selectedItems;
            n.selectedBytes += item.size;
        }
        if (item.safety == Safety::review) {
            ++n.reviewItems;
            n.reviewBytes += item.size;
        }
    }
    return n;
}

AppState::ReportTotals& AppState::ReportTotals::operator+=(const ReportTotals& o) {
    items += o.items;
    bytes += o.bytes;
    selectedItems += o.selectedItems;
    selectedBytes += o.selectedBytes;
    reviewItems += o.reviewItems;
    reviewBytes += o.reviewBytes;
    return *this;
}

AppState::ReportTotals& AppState::ReportTotals::operator-=(const ReportTotals& o) {
    items -= o.items;
    bytes -= o.bytes;
    selectedItems -= o.selectedItems;
    selectedBytes -= o.selectedBytes;
    reviewItems -= o.reviewItems;
    reviewBytes -= o.reviewBytes;
    return *this;
}

AppState::ReportTotals AppState::totals(ModuleID module, size_t category) const {
    const std::vector<ReportTotals>& categories = categoryTotals_[size_t(module)];
    return category < categories.size() ? categories[category] : ReportTotals{};
}

void AppState::flip(ModuleID module, ScanReport& report, size_t category, size_t item) {
    ScanItem& target = report.categories[category].items[item];
    target.isSelected = !target.isSelected;
    countTick(module, category, target);
    Q_EMIT selectionChanged(module, int(category), int(item));
}

void AppState::countTick(ModuleID module, size_t category, const ScanItem& item) {
    const int step = item.isSelected ? 1 : -1;
    for (ReportTotals* n : {&categoryTotals_[size_t(module)][category], &totals_[size_t(module)]}) {
        n->selectedItems += step;
        n->selectedBytes += step * item.size;
    }
}

void AppState::setLastCleanup(std::optional<CleanupSummary> summary) {
    lastCleanup_ = std::move(summary);
    Q_EMIT lastCleanupChanged();
}

void AppState::setApps(std::vector<InstalledApp> apps) {
    apps_ = std::move(apps);
    Q_EMIT appsChanged();
}

void AppState::setLoadingApps(bool loading) {
    isLoadingApps_ = loading;
    Q_EMIT loadingAppsChanged();
}

void AppState::setScanningOrphans(bool scanning) {
    scanningOrphans_ = scanning;
    Q_EMIT scanningOrphansChanged();
}

void AppState::setThinning(bool thinning) {
    thinning_ = thinning;
    Q_EMIT thinningChanged();
}

void AppState::setLeftoverSelected(size_t index, bool selected) {
    if (index >= leftovers_.size()) return;
    leftovers_[index].isSelected = selected;
    Q_EMIT leftoversChanged();
    followChoice({leftovers_[index].url.native()}, selected);
}

void AppState::setOrphanItemSelected(size_t category, size_t item, bool selected) {
    if (category >= orphanCategories_.size() || item >= orphanCategories_[category].items.size()) return;
    ScanItem& target = orphanCategories_[category].items[item];
    if (target.safety == Safety::protected_) return;
    target.isSelected = selected;
    Q_EMIT orphanCategoriesChanged();
    followChoice({target.url.native()}, selected);
}

void AppState::setOrphanCategorySelected(size_t category, bool selected) {
    if (category >= orphanCategories_.size()) return;
    std::vector<std::string> chosen;
    for (auto& item : orphanCategories_[category].items)
        if (item.safety != Safety::protected_) {
            item.isSelected = selected;
            chosen.push_back(item.url.native());
        }
    Q_EMIT orphanCategoriesChanged();
    followChoice(chosen, selected);
}

void AppState::setSpotlightSensitivity(SpotlightSearch::Sensitivity sensitivity) {
    spotlightSensitivity_ = sensitivity;
    Q_EMIT spotlightSensitivityChanged();
}

void AppState::setUpdaterIncludesPrereleases(bool include) {
    updaterIncludesPrereleases_ = include;
    Q_EMIT updaterChanged();
}

void AppState::setSpacePath(std::vector<SpaceNodeRef> path) {
    spacePath_ = std::move(path);
    Q_EMIT diskMapChanged();
}

// ---- Banner ------------------------------------------------------------------

void AppState::showBanner(std::string text, bool isError) {
    Banner banner{Uuid::random(), std::move(text), isError};
    const Uuid id = banner.id;
    banner_ = std::move(banner);
    Q_EMIT bannerChanged();
    // Cleared when its time is up, unless a newer banner took its place.
    executor_->postAfter(lifeline_.receiver(), kBannerLifetime, [this, id] {
        if (banner_ && banner_->id == id) dismissBanner();
    });
}

void AppState::dismissBanner() {
    banner_.reset();
    Q_EMIT bannerChanged();
}

// ---- Reports -----------------------------------------------------------------

const ScanReport& AppState::report(ModuleID module) const {
    if (const auto& stored = reports_[size_t(module)]) return *stored;
    emptyReport_ = ScanReport{};
    return emptyReport_;
}

bool AppState::hasReport(ModuleID module) const { return reports_[size_t(module)] != nullptr; }

void AppState::toggle(const Uuid& id, ModuleID module) {
    ScanReport* report = storedReport(module);
    if (!report) {
        storeReport(module, ScanReport{});
        return;
    }
    for (size_t c = 0; c < report->categories.size(); ++c) {
        auto& items = report->categories[c].items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) {
                flip(module, *report, c, i);
                const ScanItem& flipped = report->categories[c].items[i];
                followChoice({flipped.url.native()}, flipped.isSelected);
                return;
            }
    }
}

void AppState::toggle(ModuleID module, size_t category, size_t item) {
    ScanReport* report = storedReport(module);
    if (!report || category >= report->categories.size() || item >= report->categories[category].items.size())
        return;
    flip(module, *report, category, item);
    const ScanItem& flipped = report->categories[category].items[item];
    followChoice({flipped.url.native()}, flipped.isSelected);
}

void AppState::setSelection(bool selected, const std::optional<std::string>& categoryID, ModuleID module) {
    ScanReport* report = storedReport(module);
    if (!report) {
        storeReport(module, ScanReport{});
        return;
    }
    int matched = -1;
    int matches = 0;
    for (size_t c = 0; categoryID && c < report->categories.size(); ++c)
        if (report->categories[c].id == *categoryID) {
            matched = int(c);
            ++matches;
        }
    if (categoryID && matches == 0) return;
    report->setSelection(selected, categoryID);
    // Only the categories that changed are counted again.
    std::vector<ReportTotals>& categories = categoryTotals_[size_t(module)];
    ReportTotals& total = totals_[size_t(module)];
    for (size_t c = 0; c < report->categories.size(); ++c) {
        if (categoryID && report->categories[c].id != *categoryID) continue;
        total -= categories[c];
        categories[c] = ReportTotals::of(report->categories[c]);
        total += categories[c];
    }
    // The items the choice reached, as ScanReport::setSelection reaches them.
    std::vector<std::string> chosen;
    for (const auto& category : report->categories)
        if (!categoryID || category.id == *categoryID)
            for (const auto& item : category.items)
                if (item.safety != Safety::protected_) chosen.push_back(item.url.native());
    Q_EMIT selectionChanged(module, matches == 1 ? matched : -1, -1);
    followChoice(chosen, selected);
}

namespace {

// Where System Junk's universal binaries are listed; none when it lists none.
std::optional<size_t> binariesCategory(const ScanReport& junk) {
    for (size_t c = 0; c < junk.categories.size(); ++c)
        if (junk.categories[c].id == "universal-binaries") return c;
    return std::nullopt;
}

}  // namespace

std::vector<ScanItem> AppState::selectedBinaries() const {
    std::vector<ScanItem> items;
    if (auto c = binariesCategory(junk()))
        for (const auto& item : junk().categories[*c].items)
            if (item.isSelected) items.push_back(item);
    return items;
}

int AppState::selectedBinaryCount() const {
    auto c = binariesCategory(junk());
    return c ? totals(ModuleID::systemJunk, *c).selectedItems : 0;
}

bool AppState::canThin() const { return !thinning_ && signingTool_ && selectedBinaryCount() > 0; }

bool AppState::isHeavyConsumer(const RunningApp& app) {
    return app.cpuPercent >= 20.0 || app.memoryBytes > 1'572'863'999;
}

// ---- Action driver -----------------------------------------------------------

namespace {

const ScanProgress& idleLine() {
    static const ScanProgress idle;
    return idle;
}

}  // namespace

const ActionRunner* AppState::newestRunning(std::optional<ModuleID> module, bool showsLine, bool busy) const {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        const ActionRunner& runner = **it;
        if (module && runner.module() != *module) continue;
        if ((showsLine && runner.showsProgress()) || (busy && runner.isBusy())) return &runner;
    }
    return nullptr;
}

const ScanProgress& AppState::progress(ModuleID module) const {
    if (const ActionRunner* runner = newestRunning(module, true, false)) return runner->progress();
    if (const ActionRunnerRef& last = lastLine_[size_t(module)]) return last->progress();
    return idleLine();
}

const ScanProgress& AppState::progress() const {
    if (const ActionRunner* runner = newestRunning(std::nullopt, true, false)) return runner->progress();
    return newestLine_ ? newestLine_->progress() : idleLine();
}

std::optional<ModuleID> AppState::activeScan() const {
    if (const ActionRunner* runner = newestRunning(std::nullopt, false, true)) return runner->module();
    return std::nullopt;
}

bool AppState::isScanning(ModuleID module) const { return newestRunning(module, false, true) != nullptr; }

bool AppState::canStop(ModuleID module) const {
    return std::any_of(running_.begin(), running_.end(), [module](const ActionRunnerRef& runner) {
        return runner->module() == module && runner->isStoppable();
    });
}

std::optional<ModuleID> AppState::removalModule() const {
    return removal_ ? std::optional(removal_->module()) : std::nullopt;
}

ActionRunnerRef AppState::begin(ActionRunner::Setup setup) {
    auto runner = std::make_shared<ActionRunner>(std::move(setup), ++begun_);
    running_.push_back(runner);
    if (runner->showsProgress()) {
        newestLine_ = runner;
        lastLine_[size_t(runner->module())] = runner;
    }
    if (runner->showsProgress() || runner->isBusy()) newestShown_ = runner->sequence();
    Q_EMIT progressChanged();
    Q_EMIT activeScanChanged();
    return runner;
}

void AppState::end(const ActionRunnerRef& runner) {
    if (!runner->isRunning()) return;
    runner->end(true);
    std::erase(running_, runner);
    Q_EMIT progressChanged();
    Q_EMIT activeScanChanged();
}

void AppState::endScan(const ActionRunnerRef& runner) {
    end(runner);
    refreshVolume();
}

bool AppState::nothingBegunSince(const ActionRunner& runner) const { return newestShown_ <= runner.sequence(); }

ScanTokenRef AppState::newToken() {
    // The work of the token being replaced would only run on for nothing.
    if (token_) token_->cancel();
    const ScanTokenRef replaced = std::exchange(token_, std::make_shared<ScanToken>());
    // Its action ends here, where it stood; its result will be dropped.
    std::vector<ActionRunnerRef> superseded;
    for (const ActionRunnerRef& runner : running_)
        if (replaced && runner->token() == replaced) superseded.push_back(runner);
    for (const ActionRunnerRef& runner : superseded) {
        runner->end(false);
        std::erase(running_, runner);
    }
    removedSinceToken_.clear();
    return token_;
}

ActionRunnerRef AppState::beginScan(ModuleID module, const std::string& message) {
    ScanTokenRef token = newToken();
    return begin(ActionRunner::Setup(module).with(std::move(token)).showing(message));
}

void AppState::stop(const ActionRunnerRef& runner) {
    if (!runner->isRunning() || !runner->isStoppable()) return;
    runner->cancel();
    if (runner->isRemoval()) {
        // Stops between items: the item under way is finished, and its own
        // end ends the line; until then it still runs and says so.
        runner->say("Stopping after the item under way\u2026");
        Q_EMIT progressChanged();
        return;
    }
    // The line ends at once. A scan's token stays current: its own end, with
    // what it found, still comes and stores it.
    end(runner);
}

void AppState::cancelScan(ModuleID module) {
    std::vector<ActionRunnerRef> reached;
    for (const ActionRunnerRef& runner : running_)
        if (runner->module() == module) reached.push_back(runner);
    for (const ActionRunnerRef& runner : reached) stop(runner);
    refreshVolume();
}

void AppState::cancelScan() { cancelScan(shownModule()); }

void AppState::stopAll() {
    const std::vector<ActionRunnerRef> reached = running_;
    for (const ActionRunnerRef& runner : reached) stop(runner);
}

void AppState::stopRemoval() {
    if (removal_) stop(removal_);
}

ProgressCallback AppState::makeProgress(ModuleID module) {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it)
        if ((*it)->module() == module && (*it)->showsProgress()) return progressOf(**it);
    return [](double, const std::string&) {};
}

ProgressCallback AppState::progressOf(ActionRunner& runner) {
    // Only the main thread calls moved(), and only while the runner runs, so
    // while the state exists.
    return runner.makeProgress(executor_, [this] { Q_EMIT progressChanged(); });
}

std::function<void(const std::string&)> AppState::messageOf(ActionRunner& runner) {
    return runner.makeMessage(executor_, [this] { Q_EMIT progressChanged(); });
}

void AppState::runScan(ModuleID module, const std::string& message, Work work, bool probeSigningTool) {
    if (removalBlocks(module)) {
        showBanner("Wait until the removal has finished.", false);
        return;
    }
    const ActionRunnerRef runner = beginScan(module, message);
    ProgressCallback progress = progressOf(*runner);
    using Scanned = std::pair<ScanReport, std::optional<bool>>;
    inBackground<Scanned>(
        [work = std::move(work), token = runner->token(), progress, probeSigningTool] {
            ScanReport report = work(token, progress);
            std::erase_if(report.categories, [](const ScanCategory& c) { return c.items.empty(); });
            return Scanned{std::move(report), probeSigningTool ? std::optional(Thinning::codesignIsAvailable())
                                                               : std::nullopt};
        },
        [this, module, runner](Scanned scanned) {
            if (!isCurrent(runner->token())) return;
            if (scanned.second) signingTool_ = *scanned.second;
            storeReport(module, std::move(scanned.first));
            endScan(runner);
        });
}

std::function<void(Executor::Job)> AppState::mainPoster() { return poster(executor_, lifeline_.receiver()); }
