// The tool screens' actions: startup items, permissions and Wi-Fi networks,
// running applications and maintenance tasks.
#include <algorithm>
#include <utility>

#include "app/state/app_state.h"
#include "engine/admin.h"
#include "platform/unicode.h"

namespace {

// How many characters of a failed task's output are kept, counted by the entries
// Unicode::characters returns and not by bytes, so the cut never falls inside a character.
constexpr size_t kOutcomeCharacters = 240;

// What a failed task said, trimmed and cut to its last characters; "Failed."
// when it said nothing.
std::string failureOutcome(std::string_view output) {
    // Trimmed before counting, so white space around the output neither takes room in the kept
    // tail nor makes blank output look like something was said.
    const std::string trimmed = Unicode::trimmed(output);
    if (trimmed.empty()) return "Failed.";
    std::vector<std::string> characters = Unicode::characters(trimmed);
    // Output of at most kOutcomeCharacters characters is kept whole; only longer output loses its
    // start.
    if (characters.size() <= kOutcomeCharacters) return trimmed;
    std::string tail;
    // The last kOutcomeCharacters entries are joined again: with 300 characters, i runs from 60 to
    // 299, keeping the final 240, where a failing command's closing message usually sits.
    for (size_t i = characters.size() - kOutcomeCharacters; i < characters.size(); ++i) tail += characters[i];
    return tail;
}

// The first line of the text holding more than white space, trimmed.
std::optional<std::string> firstLine(std::string_view text) {
    size_t start = 0;
    // The bound is inclusive so the stretch after the last line break is read too; with empty text
    // the loop runs once, finds an empty line and stops with start at 1.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        // Both \r and \n end a line, so a \r\n pair yields an empty line in between, which is
        // skipped like any blank one: "\n  \r\nError: x" gives "Error: x".
        std::string line = Unicode::trimmed(text.substr(start, end - start));
        if (!line.empty()) return line;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

void AppState::loadLoginItems() {
    // A login-items scan already under way is left to finish rather than being started over.
    if (isScanning(ModuleID::loginItems)) return;
    readLoginItems();
}

namespace {

struct LoadedLoginItems {
    std::vector<LoginEntry> entries;
    ScanReport report;
};

// The startup items and the report of broken ones; nothing once the token stopped.
std::optional<LoadedLoginItems> loadLoginItemsWith(const ScanTokenRef& token) {
    // Checked before reading, so a token cancelled while the work waited to run reads nothing.
    if (token->isCancelled()) return std::nullopt;
    LoadedLoginItems loaded;
    loaded.entries = LoginItems::entries(token);
    loaded.report = LoginItems::scan(token, loaded.entries);
    // Checked again after reading: a cancel that came during the read drops the half-made result
    // instead of storing it.
    if (token->isCancelled()) return std::nullopt;
    return loaded;
}

}  // namespace

void AppState::readLoginItems() {
    // This load reads them afresh: a read beside another scan is no longer needed.
    if (const ActionRunnerRef beside = std::exchange(beside_, nullptr)) {
        beside->cancel();
        end(beside);
    }
    const ActionRunnerRef runner = beginScan(ModuleID::loginItems, "Reading login items\u2026");
    inBackground<std::optional<LoadedLoginItems>>(
        [token = runner->token()] { return loadLoginItemsWith(token); },
        [this, runner](std::optional<LoadedLoginItems> loaded) {
            // A cancelled read, or one whose token was replaced by a later scan, stores nothing
            // and leaves its runner to whatever replaced it.
            if (!loaded || !isCurrent(runner->token())) return;
            loginEntries_ = std::move(loaded->entries);
            Q_EMIT loginEntriesChanged();
            storeReport(ModuleID::loginItems, std::move(loaded->report));
            endScan(runner);
        });
}

void AppState::rereadLoginItemsBeside() {
    if (const ActionRunnerRef before = std::exchange(beside_, nullptr)) {
        before->cancel();
        end(before);
    }
    // Quiet: no line, and its module does not count as scanning.
    const ActionRunnerRef runner = begin(ActionRunner::Setup(ModuleID::loginItems).notBusy());
    // Remembered so that a later read, beside or full, can cancel this one and so that its
    // completion can tell whether it is still the latest.
    beside_ = runner;
    inBackground<std::optional<LoadedLoginItems>>(
        [token = runner->token()] { return loadLoginItemsWith(token); },
        [this, runner](std::optional<LoadedLoginItems> loaded) {
            // Ended first, whatever the outcome, so a superseded or cancelled quiet read never
            // keeps its runner alive.
            end(runner);
            // A newer quiet read or a full readLoginItems took over; its result wins.
            if (beside_ != runner) return;
            beside_.reset();
            if (!loaded) return;
            loginEntries_ = std::move(loaded->entries);
            Q_EMIT loginEntriesChanged();
            storeReport(ModuleID::loginItems, std::move(loaded->report));
        });
}

void AppState::setLoginItemEnabled(const LoginEntry& entry, bool enabled) {
    // Only the name goes to the completion, for the banner.
    inBackground<LoginItems::ActionOutcome>([entry, enabled] { return LoginItems::setEnabled(entry, enabled); },
                                            [this, name = entry.name](LoginItems::ActionOutcome outcome) {
                                                finishLoginItemAction(name, outcome);
                                            });
}

void AppState::removeLoginItem(const LoginEntry& entry) {
    inBackground<LoginItems::ActionOutcome>(
        [entry] { return LoginItems::remove(entry); },
        [this, name = entry.name, plist = entry.plistURL](LoginItems::ActionOutcome outcome) {
            // Its property list is gone, from System Junk's broken entries too.
            if (outcome.isSuccess() && plist) itemsRemoved({*plist});
            finishLoginItemAction(name, outcome);
        });
}

void AppState::finishLoginItemAction(const std::string& name, const LoginItems::ActionOutcome& outcome) {
    if (outcome.isSuccess())
        showBanner(outcome.message, false);
    else
        showBanner(name + ": " + outcome.message, true);
    // The entries are read again, as the action changed them. A scan the
    // user started meanwhile on another screen goes on: they are read beside
    // it. Otherwise the load takes the scan's place, and a load under way,
    // which may have read the entries before the action changed them, is
    // dropped with its token.
    const bool otherScanRuns = std::any_of(running_.begin(), running_.end(), [this](const ActionRunnerRef& runner) {
        // Only runners holding the current token count; a loginItems runner is this screen's own
        // read, which readLoginItems replaces anyway.
        return runner->token() == token_ && runner->module() != ModuleID::loginItems;
    });
    if (otherScanRuns)
        rereadLoginItemsBeside();
    else
        readLoginItems();
}

void AppState::loadPrivacyExtras() {
    const ActionRunnerRef runner = beginScan(ModuleID::privacy, "Reading permissions\u2026");
    using Extras = std::pair<std::vector<PermissionGrant>, std::vector<std::string>>;
    // The work takes no token, so it always runs to the end; a newer scan only makes its result be
    // ignored here.
    inBackground<Extras>(
        [] { return Extras{PrivacyExtras::permissions(), PrivacyExtras::preferredNetworks()}; },
        [this, runner](Extras extras) {
            if (!isCurrent(runner->token())) return;
            permissionGrants_ = std::move(extras.first);
            wifiNetworks_ = std::move(extras.second);
            Q_EMIT privacyExtrasChanged();
            endScan(runner);
        });
}

void AppState::revoke(const PermissionGrant& grant) {
    // The reset tool runs off the main thread; its service and client go to
    // it quoted, as single arguments.
    inBackground<bool>([grant] { return PrivacyExtras::revoke(grant); },
                       [this, grant](bool ok) {
                           // On failure the list is left as it was, so the grant can be tried
                           // again.
                           if (!ok) {
                               showBanner("Could not revoke " + grant.displayName + ".", true);
                               return;
                           }
                           // Removed by id, not by equality, so the grant goes even if other
                           // fields differ from the listed copy.
                           std::erase_if(permissionGrants_, [&](const PermissionGrant& g) { return g.id == grant.id; });
                           Q_EMIT privacyExtrasChanged();
                           showBanner("Revoked " + grant.displayName + " for " + grant.client + ".", false);
                       });
}

void AppState::loadProcesses() {
    const ActionRunnerRef runner = beginScan(ModuleID::optimization, "Sampling running apps\u2026");
    using Sample = std::pair<std::vector<RunningApp>, std::vector<RunningApp>>;
    inBackground<Sample>(
        [] {
            std::vector<RunningApp> heavy;
            // Only the running applications isHeavyConsumer accepts are kept; hung processes are
            // read separately and kept in full.
            for (auto& app : Processes::runningApps())
                if (isHeavyConsumer(app)) heavy.push_back(std::move(app));
            return Sample{std::move(heavy), Processes::hungProcesses()};
        },
        [this, runner](Sample sample) {
            if (!isCurrent(runner->token())) return;
            heavyConsumers_ = std::move(sample.first);
            hungApplications_ = std::move(sample.second);
            Q_EMIT processesChanged();
            endScan(runner);
        });
}

void AppState::quit(const RunningApp& app, bool force) {
    inBackground<bool>([id = app.id, force] { return Processes::quit(id, force); },
                       [this, name = app.name](bool ok) {
                           // Only a banner follows: the sampled lists are not read again, so a
                           // quit application stays listed until the next loadProcesses.
                           if (ok)
                               showBanner("Quit " + name + ".", false);
                           else
                               showBanner("Could not quit " + name + ".", true);
                       });
}

void AppState::runTask(const std::string& id) {
    auto row = std::find_if(tasks_.begin(), tasks_.end(), [&](const MaintenanceTask& t) { return t.id == id; });
    // An id that no task has is ignored without a banner.
    if (row == tasks_.end()) return;
    // An unavailable task is not started; its reason goes to the user as an error and its previous
    // outcome stays.
    if (auto reason = row->unavailable()) {
        showBanner(row->title + ": " + *reason, true);
        return;
    }
    // Marked running with its old outcome cleared before the work starts, so the screen never
    // shows a stale result beside a running task.
    row->isRunning = true;
    row->outcome.reset();
    Q_EMIT tasksChanged();

    inBackground<Admin::Result>(
        [task = *row] {
            // The task is copied into the work, so changes to tasks_ meanwhile do not reach the
            // running command.
            return task.requiresAdmin ? Admin::runAsRoot(task.command, std::nullopt) : Admin::run(task.command, true);
        },
        [this, id](Admin::Result result) {
            // The row is found again by id instead of reusing the earlier iterator, as tasks_ may
            // have changed while the command ran; a task no longer listed gets no result.
            auto row = std::find_if(tasks_.begin(), tasks_.end(), [&](const MaintenanceTask& t) { return t.id == id; });
            if (row == tasks_.end()) return;
            row->isRunning = false;
            // A cancelled run counts as not succeeded too, though its outcome and banner say
            // nothing was changed.
            row->succeeded = result.ok;
            if (result.cancelled)
                row->outcome = "Cancelled \u2014 no changes were made.";
            else if (result.ok)
                row->outcome = "Done.";
            else
                row->outcome = failureOutcome(result.output);
            Q_EMIT tasksChanged();

            if (result.cancelled) {
                // Declining the administrator prompt is told as information, not as an error.
                showBanner(row->title + " needs administrator approval to run.", false);
            } else if (result.ok) {
                showBanner(row->title + " finished.", false);
            } else {
                std::string text = row->title + " could not complete.";
                // The banner adds only the first non-blank line of the kept output tail; a tail of
                // white space alone adds nothing.
                if (auto line = firstLine(*row->outcome)) text += " " + *line;
                showBanner(std::move(text), true);
            }
            // The volume figures are read again after every run, cancelled or failed included.
            refreshVolume();
        });
}
