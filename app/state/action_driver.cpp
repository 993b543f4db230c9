#include "app/state/action_driver.h"

#include <algorithm>
#include <utility>

#include "app/state/app_state.h"

namespace {

const ScanProgress& idleLine() {
    static const ScanProgress idle;
    return idle;
}

}  // namespace

ActionDriver::~ActionDriver() {
    // Nothing can receive a result any more: the scans end now instead of
    // running on for nothing (a closing window would wait for them).
    if (token_) token_->cancel();
    for (const ActionRunnerRef& runner : running_) {
        if (runner->isStoppable() && !runner->isRemoval()) runner->cancel();
        // Its steps still on their way are dropped with it.
        runner->end(false);
    }
}

const ActionRunner* ActionDriver::newestRunning(std::optional<ModuleID> module, bool showsLine, bool busy) const {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        const ActionRunner& runner = **it;
        if (module && runner.module() != *module) continue;
        if ((showsLine && runner.showsProgress()) || (busy && runner.isBusy())) return &runner;
    }
    return nullptr;
}

const ActionRunner* ActionDriver::smartScanFor(ModuleID module) const {
    if (module == ModuleID::smartScan || !ScansArea::smartScanCovers(module)) return nullptr;
    if (newestRunning(module, false, true)) return nullptr;
    return newestRunning(ModuleID::smartScan, false, true);
}

bool ActionDriver::waitsForSmartScan(ModuleID module) const { return smartScanFor(module) != nullptr; }

const ScanProgress& ActionDriver::progress(ModuleID module) const {
    if (const ActionRunner* runner = newestRunning(module, true, false)) return runner->progress();
    if (const ActionRunner* smart = smartScanFor(module)) return smart->progress();
    if (const ActionRunnerRef& last = lastLine_[size_t(module)]) return last->progress();
    return idleLine();
}

const ScanProgress& ActionDriver::progress() const {
    if (const ActionRunner* runner = newestRunning(std::nullopt, true, false)) return runner->progress();
    return newestLine_ ? newestLine_->progress() : idleLine();
}

std::optional<ModuleID> ActionDriver::activeScan() const {
    if (const ActionRunner* runner = newestRunning(std::nullopt, false, true)) return runner->module();
    return std::nullopt;
}

bool ActionDriver::isScanning(ModuleID module) const {
    return newestRunning(module, false, true) != nullptr || waitsForSmartScan(module);
}

bool ActionDriver::canStop(ModuleID module) const {
    // A screen waiting for the Smart Scan shows its line, and its Stop stops it.
    const ModuleID reached = waitsForSmartScan(module) ? ModuleID::smartScan : module;
    return std::any_of(running_.begin(), running_.end(), [reached](const ActionRunnerRef& runner) {
        return runner->module() == reached && runner->isStoppable();
    });
}

void ActionDriver::stop(const ActionRunnerRef& runner) {
    if (!runner->isRunning() || !runner->isStoppable()) return;
    runner->cancel();
    if (runner->finishesOnStop()) {
        // Stops between items: the item under way is finished, and its own
        // end ends the line; until then it still runs and says so.
        runner->say("Stopping after the item under way\u2026");
        announceStep();
        return;
    }
    end(runner);
}

void ActionDriver::stopModule(ModuleID module) {
    if (waitsForSmartScan(module)) module = ModuleID::smartScan;
    std::vector<ActionRunnerRef> reached;
    for (const ActionRunnerRef& runner : running_)
        if (runner->module() == module) reached.push_back(runner);
    for (const ActionRunnerRef& runner : reached) stop(runner);
}

void ActionDriver::stopAll() {
    const std::vector<ActionRunnerRef> reached = running_;
    for (const ActionRunnerRef& runner : reached) stop(runner);
}

ProgressCallback ActionDriver::makeProgress(ModuleID module) {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it)
        if ((*it)->module() == module && (*it)->showsProgress()) return progressOf(**it);
    return [](double, const std::string&) {};
}

ActionRunnerRef ActionDriver::removal() const {
    for (const ActionRunnerRef& runner : running_)
        if (runner->isRemoval()) return runner;
    return nullptr;
}

bool ActionDriver::mayBeginRemoval() {
    if (!removal()) return true;
    // Its items would be removed twice, and counted twice.
    state_.showBanner("A removal is already running.", AppState::Banner::Kind::notice);
    return false;
}

ActionRunnerRef ActionDriver::begin(ActionRunner::Setup setup) {
    auto runner = std::make_shared<ActionRunner>(std::move(setup), ++begun_);
    running_.push_back(runner);
    if (runner->showsProgress()) {
        newestLine_ = runner;
        lastLine_[size_t(runner->module())] = runner;
    }
    if (runner->showsProgress() || runner->isBusy()) newestShown_ = runner->sequence();
    announce();
    if (runner->isRemoval()) Q_EMIT state_.removalChanged();
    return runner;
}

void ActionDriver::end(const ActionRunnerRef& runner) {
    if (!runner->isRunning()) return;
    runner->end(true);
    std::erase(running_, runner);
    // A wait for the Smart Scan ended before its turn came: its start is dropped.
    if (runner == waiting_) {
        waiting_.reset();
        waitingStart_ = nullptr;
        if (const std::function<void()> over = std::exchange(waitingOver_, nullptr)) over();
    }
    announce();
    if (runner->isRemoval()) Q_EMIT state_.removalChanged();
}

ActionRunnerRef ActionDriver::beginScan(ModuleID module, const std::string& message) {
    ScanTokenRef token = newToken();
    if (module == ModuleID::smartScan) smartScanToken_ = token;
    return begin(ActionRunner::Setup(module).with(std::move(token)).showing(message));
}

ScanTokenRef ActionDriver::newToken() {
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
    state_.reports_->tokenReplaced();
    return token_;
}

bool ActionDriver::nothingBegunSince(const ActionRunner& runner) const { return newestShown_ <= runner.sequence(); }

bool ActionDriver::scanRunsBesides(ModuleID module) const {
    return std::any_of(running_.begin(), running_.end(), [this, module](const ActionRunnerRef& runner) {
        return runner->token() == token_ && runner->module() != module;
    });
}

bool ActionDriver::smartScanUnderWay() const { return smartScanToken_ && smartScanToken_ == token_; }

bool ActionDriver::waitForSmartScan(ModuleID module, std::function<void()> start, std::function<void()> over) {
    if (!smartScanUnderWay()) return false;
    if (waiting_ && waiting_->module() == module) {
        // The same screen asks for another start: it takes the place of the
        // one before, under the same line.
        if (const std::function<void()> before = std::exchange(waitingOver_, std::move(over))) before();
        waitingStart_ = std::move(start);
        return true;
    }
    // Another module's start waiting is dropped: only one of them could run.
    // (Ended through a copy: ending it clears waiting_.)
    if (const ActionRunnerRef before = waiting_) end(before);
    waiting_ = begin(ActionRunner::Setup(module).showing("Waiting for Smart Scan to finish\u2026"));
    waitingStart_ = std::move(start);
    waitingOver_ = std::move(over);
    return true;
}

void ActionDriver::smartScanReturned(const ScanTokenRef& token) {
    if (token == smartScanToken_) smartScanToken_.reset();
    // A newer Smart Scan under way is waited for in turn.
    if (!waiting_ || smartScanUnderWay()) return;
    const ActionRunnerRef waiting = std::exchange(waiting_, nullptr);
    const std::function<void()> start = std::exchange(waitingStart_, nullptr);
    if (const std::function<void()> over = std::exchange(waitingOver_, nullptr)) over();
    // Begun before the waiting line ends, so its screen goes on from waiting
    // to scanning without showing a moment of neither.
    if (start) start();
    end(waiting);
}

ProgressCallback ActionDriver::progressOf(ActionRunner& runner) {
    // Only the main thread calls the announcement, and only while the runner
    // runs, so while the state exists.
    return runner.makeProgress(state_.executor(), [this] { announceStep(); });
}

std::function<void(const std::string&)> ActionDriver::messageOf(ActionRunner& runner) {
    return runner.makeMessage(state_.executor(), [this] { announceStep(); });
}

void ActionDriver::announceStep() { Q_EMIT state_.progressChanged(); }

void ActionDriver::announce() {
    Q_EMIT state_.progressChanged();
    Q_EMIT state_.activeScanChanged();
}
