#include "app/state/tools_area.h"

#include <algorithm>
#include <utility>

#include "app/state/app_state.h"
#include "engine/removal/admin.h"
#include "platform/locations.h"
#include "platform/unicode.h"

using BannerKind = AppState::Banner::Kind;

ToolsArea::ToolsArea(AppState& state) : state_(state), tasks_(Maintenance::catalog()) {}

bool ToolsArea::isHeavyConsumer(const RunningApp& app) {
    return app.cpuPercent >= 20.0 || app.memoryBytes > 1'572'863'999;
}

namespace {

constexpr size_t kOutcomeCharacters = 240;

// What a failed task said, trimmed and cut to its last characters; "Failed."
// when it said nothing.
std::string failureOutcome(std::string_view output) {
    const std::string trimmed = Unicode::trimmed(output);
    if (trimmed.empty()) return "Failed.";
    std::vector<std::string> characters = Unicode::characters(trimmed);
    if (characters.size() <= kOutcomeCharacters) return trimmed;
    std::string tail;
    for (size_t i = characters.size() - kOutcomeCharacters; i < characters.size(); ++i) tail += characters[i];
    return tail;
}

// The first line of the text holding more than white space, trimmed.
std::optional<std::string> firstLine(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = Unicode::trimmed(text.substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return std::nullopt;
}

// The shell's own prefix on what it says of a command ("/bin/sh: 1: ",
// "sh: line 1: "): the shell is how the tool was started, not what failed.
std::string withoutShellPrefix(std::string line) {
    for (const char* shell : {"/bin/sh: ", "sh: ", "/bin/bash: ", "bash: ", "/bin/zsh: ", "zsh: "}) {
        if (!line.starts_with(shell)) continue;
        size_t at = std::string_view(shell).size();
        if (line.compare(at, 5, "line ") == 0) at += 5;
        const size_t digits = line.find_first_not_of("0123456789", at);
        if (digits == at || digits == std::string::npos || line.compare(digits, 2, ": ") != 0) return line;
        return line.substr(digits + 2);
    }
    return line;
}

// What a tool said of its failure, as one line of a banner: its first line
// holding more than white space, trimmed, without the shell's prefix.
std::string toolSentence(std::string_view output) {
    std::optional<std::string> line = firstLine(output);
    return line ? withoutShellPrefix(std::move(*line)) : std::string();
}

}  // namespace

void ToolsArea::loadLoginItems() {
    if (state_.isScanning(ModuleID::loginItems)) return;
    readLoginItems();
}

namespace {

struct LoadedLoginItems {
    std::vector<LoginEntry> entries;
    ScanReport report;
};

// The startup items and the report of broken ones; nothing once the token stopped.
std::optional<LoadedLoginItems> loadLoginItemsWith(const ScanTokenRef& token) {
    if (token->isCancelled()) return std::nullopt;
    LoadedLoginItems loaded;
    loaded.entries = LoginItems::entries(token);
    loaded.report = LoginItems::scan(token, loaded.entries);
    if (token->isCancelled()) return std::nullopt;
    return loaded;
}

}  // namespace

void ToolsArea::readLoginItems() {
    // Not in the place of the Smart Scan under way: after it.
    if (state_.actions_->waitForSmartScan(ModuleID::loginItems, [this] { readLoginItems(); })) return;
    // This load reads them afresh: a read beside another scan is no longer needed.
    if (const ActionRunnerRef beside = std::exchange(beside_, nullptr)) {
        beside->cancel();
        state_.actions_->end(beside);
    }
    const ActionRunnerRef runner = state_.actions_->beginScan(ModuleID::loginItems, "Reading login items\u2026");
    state_.inBackground<std::optional<LoadedLoginItems>>(
        [token = runner->token()] { return loadLoginItemsWith(token); },
        [this, runner](std::optional<LoadedLoginItems> loaded) {
            if (!loaded || !state_.actions_->isCurrent(runner->token())) return;
            loginEntries_ = std::move(loaded->entries);
            Q_EMIT state_.loginEntriesChanged();
            state_.reports_->storeReport(ModuleID::loginItems, std::move(loaded->report));
            state_.endScan(runner);
        },
        [this, runner] { state_.endScan(runner); });
}

void ToolsArea::rereadLoginItemsBeside() {
    if (const ActionRunnerRef before = std::exchange(beside_, nullptr)) {
        before->cancel();
        state_.actions_->end(before);
    }
    // Quiet: no line, and its module does not count as scanning.
    const ActionRunnerRef runner = state_.actions_->begin(ActionRunner::Setup(ModuleID::loginItems).notBusy());
    beside_ = runner;
    state_.inBackground<std::optional<LoadedLoginItems>>(
        [token = runner->token()] { return loadLoginItemsWith(token); },
        [this, runner](std::optional<LoadedLoginItems> loaded) {
            state_.actions_->end(runner);
            if (beside_ != runner) return;
            beside_.reset();
            if (!loaded) return;
            loginEntries_ = std::move(loaded->entries);
            Q_EMIT state_.loginEntriesChanged();
            state_.reports_->storeReport(ModuleID::loginItems, std::move(loaded->report));
        },
        [this, runner] {
            state_.actions_->end(runner);
            if (beside_ == runner) beside_.reset();
        });
}

void ToolsArea::setLoginItemEnabled(const LoginEntry& entry, bool enabled) {
    // One launchctl call that nothing can call back: Stop lets it finish.
    const ActionRunnerRef runner = state_.actions_->begin(
        ActionRunner::Setup(ModuleID::loginItems)
            .showing((enabled ? "Switching on " : "Switching off ") + entry.name + "\u2026")
            .finishingOnStop());
    state_.inBackground<LoginItems::ActionOutcome>(
        [entry, enabled] { return LoginItems::setEnabled(entry, enabled); },
        [this, runner, name = entry.name](LoginItems::ActionOutcome outcome) {
            state_.actions_->end(runner);
            finishLoginItemAction(name, outcome);
        },
        [this, runner] { state_.actions_->end(runner); });
}

void ToolsArea::removeLoginItem(const LoginEntry& entry) {
    // Its property list goes through the one executor: one removal at a time.
    if (!state_.actions_->mayBeginRemoval()) return;
    const ActionRunnerRef runner = state_.actions_->begin(
        ActionRunner::Setup(ModuleID::loginItems).showing("Removing " + entry.name + "\u2026").asRemoval());
    state_.inBackground<LoginItems::ActionOutcome>(
        [entry] { return LoginItems::remove(entry); },
        [this, runner, name = entry.name, plist = entry.plistURL](LoginItems::ActionOutcome outcome) {
            state_.actions_->end(runner);
            // Its property list is gone, from System Junk's broken entries too.
            if (outcome.isSuccess() && plist) state_.reports_->itemsRemoved({*plist});
            finishLoginItemAction(name, outcome);
        },
        [this, runner] { state_.actions_->end(runner); });
}

void ToolsArea::finishLoginItemAction(const std::string& name, const LoginItems::ActionOutcome& outcome) {
    if (outcome.isSuccess())
        state_.showBanner(outcome.message, BannerKind::success);
    else if (const std::string said = toolSentence(outcome.message); !said.empty())
        state_.showBanner(name + ": " + said, BannerKind::error);
    else
        state_.showBanner(name + ": failed", BannerKind::error);
    // The entries are read again, as the action changed them. A scan the
    // user started meanwhile on another screen goes on: they are read beside
    // it. Otherwise the load takes the scan's place, and a load under way,
    // which may have read the entries before the action changed them, is
    // dropped with its token.
    if (state_.actions_->scanRunsBesides(ModuleID::loginItems) || state_.actions_->smartScanUnderWay())
        rereadLoginItemsBeside();
    else
        readLoginItems();
}

void ToolsArea::loadPrivacyExtras() {
    // The Smart Scan under way reads the privacy traces too: the permissions
    // are read beside it with a token of their own, never in its place (nor
    // in the place of a stopped one storing what it found).
    const bool beside = state_.actions_->smartScanUnderWay();
    const ActionRunnerRef runner =
        beside ? state_.actions_->begin(ActionRunner::Setup(ModuleID::privacy).showing("Reading permissions\u2026"))
               : state_.actions_->beginScan(ModuleID::privacy, "Reading permissions\u2026");
    using Extras = std::pair<std::vector<PermissionGrant>, std::vector<std::string>>;
    state_.inBackground<Extras>(
        [] { return Extras{PrivacyExtras::permissions(), PrivacyExtras::preferredNetworks()}; },
        [this, runner, beside](Extras extras) {
            if (beside ? !runner->isRunning() : !state_.actions_->isCurrent(runner->token())) return;
            permissionGrants_ = std::move(extras.first);
            wifiNetworks_ = std::move(extras.second);
            Q_EMIT state_.privacyExtrasChanged();
            state_.endScan(runner);
        },
        [this, runner] { state_.endScan(runner); });
}

void ToolsArea::revoke(const PermissionGrant& grant) {
    // The reset tool runs off the main thread; its service and client go to
    // it quoted, as single arguments. Stop lets the one reset finish.
    const ActionRunnerRef runner = state_.actions_->begin(ActionRunner::Setup(ModuleID::privacy)
                                                              .showing("Revoking " + grant.displayName + "\u2026")
                                                              .finishingOnStop()
                                                              .notBusy());
    state_.inBackground<bool>(
        [grant] { return PrivacyExtras::revoke(grant); },
        [this, grant, runner](bool ok) {
            state_.actions_->end(runner);
            if (!ok) {
                state_.showBanner("Could not revoke " + grant.displayName + ".", BannerKind::error);
                return;
            }
            std::erase_if(permissionGrants_, [&](const PermissionGrant& g) { return g.id == grant.id; });
            Q_EMIT state_.privacyExtrasChanged();
            state_.showBanner("Revoked " + grant.displayName + " for " + grant.client + ".", BannerKind::success);
        },
        [this, runner] { state_.actions_->end(runner); });
}

void ToolsArea::loadProcesses() {
    // Not in the place of the Smart Scan under way: after it.
    if (state_.actions_->waitForSmartScan(ModuleID::optimization, [this] { loadProcesses(); })) return;
    const ActionRunnerRef runner = state_.actions_->beginScan(ModuleID::optimization, "Sampling running apps\u2026");
    using Sample = std::pair<std::vector<RunningApp>, std::vector<RunningApp>>;
    state_.inBackground<Sample>(
        [] {
            std::vector<RunningApp> heavy;
            for (auto& app : Processes::runningApps())
                if (isHeavyConsumer(app)) heavy.push_back(std::move(app));
            return Sample{std::move(heavy), Processes::hungProcesses()};
        },
        [this, runner](Sample sample) {
            if (!state_.actions_->isCurrent(runner->token())) return;
            heavyConsumers_ = std::move(sample.first);
            hungApplications_ = std::move(sample.second);
            Q_EMIT state_.processesChanged();
            state_.endScan(runner);
        },
        [this, runner] { state_.endScan(runner); });
}

void ToolsArea::quit(const RunningApp& app, bool force) {
    // Several quits may run at once; Stop lets each finish.
    const ActionRunnerRef runner = state_.actions_->begin(
        ActionRunner::Setup(ModuleID::optimization).showing("Quitting " + app.name + "\u2026").finishingOnStop().notBusy());
    state_.inBackground<bool>(
        [id = app.id, force] { return Processes::quit(id, force); },
        [this, runner, name = app.name](bool ok) {
            state_.actions_->end(runner);
            if (ok)
                state_.showBanner("Quit " + name + ".", BannerKind::success);
            else
                state_.showBanner("Could not quit " + name + ".", BannerKind::error);
        },
        [this, runner] { state_.actions_->end(runner); });
}

void ToolsArea::runTask(const std::string& id) {
    auto row = std::find_if(tasks_.begin(), tasks_.end(), [&](const MaintenanceTask& t) { return t.id == id; });
    if (row == tasks_.end()) return;
    if (auto reason = row->unavailable()) {
        state_.showBanner(row->title + ": " + *reason, BannerKind::error);
        return;
    }
    row->isRunning = true;
    row->outcome.reset();
    Q_EMIT state_.tasksChanged();

    // A command handed to the system cannot be called back: Stop does not
    // reach it, and its row says how it ended. Tasks that need administrator
    // rights ask one at a time (the engine lets one prompt show at once).
    const ActionRunnerRef runner = state_.actions_->begin(
        ActionRunner::Setup(ModuleID::optimization).showing("Running " + row->title + "\u2026").unstoppable().notBusy());
    state_.inBackground<Admin::Result>(
        [task = *row] {
            return task.requiresAdmin ? Admin::runAsRoot(task.command, std::nullopt, task.programs)
                                      : Admin::run(task.command, true);
        },
        [this, id, runner](Admin::Result result) {
            state_.actions_->end(runner);
            auto row = std::find_if(tasks_.begin(), tasks_.end(), [&](const MaintenanceTask& t) { return t.id == id; });
            if (row == tasks_.end()) return;
            row->isRunning = false;
            row->succeeded = result.ok;
            if (result.cancelled)
                row->outcome = "Cancelled \u2014 no changes were made.";
            else if (result.ok)
                row->outcome = "Done.";
            else
                row->outcome = failureOutcome(result.output);
            Q_EMIT state_.tasksChanged();

            if (result.cancelled) {
                state_.showBanner(row->title + " needs administrator approval to run.", BannerKind::notice);
            } else if (result.ok) {
                state_.showBanner(row->title + " finished.", BannerKind::success);
            } else {
                std::string text = row->title + " could not complete.";
                if (const std::string said = toolSentence(*row->outcome); !said.empty()) text += " " + said;
                state_.showBanner(std::move(text), BannerKind::error);
            }
            state_.refreshVolume();
        },
        [this, id, runner] {
            state_.actions_->end(runner);
            // The banner says why; the task can be run again.
            auto row = std::find_if(tasks_.begin(), tasks_.end(), [&](const MaintenanceTask& t) { return t.id == id; });
            if (row == tasks_.end()) return;
            row->isRunning = false;
            row->succeeded = false;
            Q_EMIT state_.tasksChanged();
        });
}

// ---- Disk map ----------------------------------------------------------------

void ToolsArea::buildDiskMap(const std::filesystem::path& root) {
    // Not in the place of the Smart Scan under way: after it.
    if (state_.actions_->waitForSmartScan(ModuleID::diskMap, [this, root] { buildDiskMap(root); })) return;
    std::string name = std::filesystem::path(Locations::withoutTrailingSlash(root.native())).filename().native();
    if (name.empty()) name = root.native();
    const ActionRunnerRef runner = state_.actions_->beginScan(ModuleID::diskMap, "Measuring " + name + "\u2026");
    ProgressCallback progress = state_.actions_->progressOf(*runner);
    state_.inBackground<SpaceNodeRef>(
        [root, token = runner->token(), progress] { return DiskMap::build(root, 4, *token, progress); },
        [this, runner](SpaceNodeRef tree) {
            if (!state_.actions_->isCurrent(runner->token())) return;
            spaceRoot_ = tree;
            spacePath_ = {tree};
            Q_EMIT state_.diskMapChanged();
            state_.endScan(runner);
            Q_EMIT state_.searchEnded(AppState::Finding::diskMap, ModuleID::diskMap, runner->token()->isCancelled(),
                                      tree != nullptr);
        },
        [this, runner] { state_.endScan(runner); });
}

void ToolsArea::drill(const SpaceNodeRef& node) {
    if (!spaceRoot_ || !node) return;
    if (node->id == spaceRoot_->id)
        spacePath_ = {spaceRoot_};
    else
        spacePath_.push_back(node);
    Q_EMIT state_.diskMapChanged();
}

void ToolsArea::setSpacePath(std::vector<SpaceNodeRef> path) {
    spacePath_ = std::move(path);
    Q_EMIT state_.diskMapChanged();
}

std::filesystem::path ToolsArea::diskMapTop() const {
    return spacePath_.empty() || !spacePath_.front() ? Locations::home() : spacePath_.front()->url;
}
