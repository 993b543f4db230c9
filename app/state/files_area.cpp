#include "app/state/files_area.h"

#include "app/state/app_state.h"
#include "engine/clean_history.h"
#include "engine/ignores.h"
#include "modules/system/shredder.h"

void FilesArea::measure(const std::filesystem::path& url, Executor::Receiver receiver,
                       std::function<void(int64_t)> done) {
    // A dropped home folder takes a while: never on the main thread.
    runThenPost(
        state_.executor(), std::move(receiver),
        [url] {
            FS::SeenSet seen;
            return FS::size(url, seen);
        },
        std::move(done));
}

void FilesArea::shred(std::vector<ScanItem> items, Executor::Receiver receiver,
                     std::function<void(const std::string&)> message,
                     std::function<void(const std::vector<std::string>&)> done) {
    // A removal: one runs at a time. Refused, the screen stops waiting.
    if (!state_.actions_->mayBeginRemoval()) {
        done({});
        return;
    }
    // Stop comes between items: the item under way is overwritten and
    // removed whole, the rest stays as it was.
    const ActionRunnerRef runner =
        state_.actions_->begin(ActionRunner::Setup(ModuleID::shredder).showing("Shredding\u2026").asRemoval());
    // The messages go to the screen and to the line; the summary to the
    // state, which outlives the screen.
    auto tell = [post = poster(state_.executor(), receiver), message = std::move(message),
                 line = state_.actions_->progressOf(*runner)](double fraction, const std::string& text) {
        line(fraction, text);
        post([message, text] { message(text); });
    };
    state_.inBackground<Shredder::Outcome>(
        [items = std::move(items), tell, token = runner->token()] { return Shredder::shred(items, 1, *token, tell); },
        [this, receiver, done, runner](Shredder::Outcome outcome) {
            const bool stopped = runner->token()->isCancelled();
            state_.actions_->end(runner);
            if (!receiver.expired()) done(outcome.shreddedPaths);
            state_.reports_->itemsRemoved({outcome.shreddedPaths.begin(), outcome.shreddedPaths.end()});
            CleanupSummary summary;
            summary.reclaimed = outcome.bytes;
            summary.removedCount = outcome.shreddedCount;
            summary.failures = std::move(outcome.failures);
            summary.title = std::string("Shredder") + (stopped ? " \u2014 stopped" : "");
            state_.setLastCleanup(std::move(summary));
        },
        // The screen stops waiting; the next look at the files shows what went.
        [this, receiver, done, runner] {
            state_.actions_->end(runner);
            if (!receiver.expired()) done({});
        });
}

void FilesArea::readIgnoreList(Executor::Receiver receiver, std::function<void(std::vector<std::string>)> done) {
    runThenPost(
        state_.executor(), std::move(receiver),
        [] {
            // As the file holds it now: the command line may have changed it.
            Ignores::resetCache();
            return Ignores::paths();
        },
        std::move(done));
}

namespace {

// What the list's file did not take, as the window says it.
std::string unreadableText() {
    return "The ignore list cannot be read (" + Ignores::unreadable().value_or("it cannot be read") +
           "), so it was left as it is.";
}
std::string unwritableText() { return "Could not write the ignore list: " + Ignores::fileURL().string(); }

}  // namespace

void FilesArea::addIgnored(std::vector<std::filesystem::path> paths, Executor::Receiver receiver,
                           std::function<void(IgnoreOutcome)> done) {
    runThenPost(
        state_.executor(), std::move(receiver),
        [paths = std::move(paths)] {
            bool added = false;
            for (const auto& path : paths) {
                switch (Ignores::add(path.string())) {
                    case Ignores::Edit::changed: added = true; break;
                    case Ignores::Edit::unchanged: break;
                    case Ignores::Edit::writeFailed: return IgnoreOutcome{unwritableText(), true};
                    case Ignores::Edit::refused:
                        return IgnoreOutcome{"Not added: " + path.string() + " (" +
                                                 Ignores::unstorable(path.string()).value_or("it cannot be stored") + ")",
                                             true};
                    case Ignores::Edit::unreadable: return IgnoreOutcome{unreadableText(), true};
                }
            }
            return IgnoreOutcome{added ? "Added to the ignore list." : "Already on the ignore list.", false};
        },
        std::move(done));
}

void FilesArea::removeIgnored(std::string path, Executor::Receiver receiver, std::function<void(IgnoreOutcome)> done) {
    runThenPost(
        state_.executor(), std::move(receiver),
        [path = std::move(path)] {
            // A removal that did not reach the file must not look done; one
            // that did says nothing.
            switch (Ignores::remove(path)) {
                case Ignores::Edit::writeFailed: return IgnoreOutcome{unwritableText(), true};
                case Ignores::Edit::unreadable: return IgnoreOutcome{unreadableText(), true};
                default: return IgnoreOutcome{};
            }
        },
        std::move(done));
}

std::filesystem::path FilesArea::historyFile() const { return CleanHistory::logURL(); }

void FilesArea::readDailyJob(Executor::Receiver receiver, std::function<void(Schedule::InstalledJob)> done) {
    runThenPost(state_.executor(), std::move(receiver), [] { return Schedule::read(); }, std::move(done));
}

std::filesystem::path FilesArea::dailyJobLogFolder() const { return Schedule::logFolder(); }

void FilesArea::installDailyCleanup(int hour, std::vector<ModuleID> modules, Executor::Receiver receiver,
                                   std::function<void(DailyJobChange)> done) {
    runThenPost(
        state_.executor(), std::move(receiver),
        [hour, modules = std::move(modules)] {
            DailyJobChange change;
            try {
                Schedule::install(hour, modules);
                change.installed = true;
            } catch (const std::exception& error) {
                change.error = error.what();
                change.installed = Schedule::isInstalled();
            }
            return change;
        },
        std::move(done));
}

void FilesArea::removeDailyCleanup(Executor::Receiver receiver, std::function<void(DailyJobChange)> done) {
    runThenPost(
        state_.executor(), std::move(receiver),
        [] {
            Schedule::uninstall();
            DailyJobChange change;
            // The job runs as long as its file is there, whatever launchctl said.
            change.installed = Schedule::isInstalled();
            if (change.installed)
                change.error = "Could not turn off the daily cleanup: " + Schedule::plistURL().string() + " is still there.";
            return change;
        },
        std::move(done));
}
