#pragma once
// One action of the window under way: a scan, a loader, the application
// listing, a leftover search, an uninstall, a thinning, a cleaning, an orphan
// removal, a shredding, a startup item switched or removed, a maintenance
// task, a quit or a permission revoked. It holds
// what belongs to that action alone: the module whose screen shows it (and
// whose Stop reaches it), the token that stops its engine work, its own
// progress line, and its lifeline, which ends with the action, so a progress
// step posted after the action ended (or after the state went) is dropped.
//
// The state owns the runners of the actions under way, on the main thread;
// the engine's threads see only the token and the progress callback. Nothing
// here announces a change: the state does, after calling what changes one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/state/executor.h"
#include "engine/module_id.h"
#include "engine/scan_model.h"

class ActionRunner {
public:
    // What an action is, said where it begins:
    //   Setup(ModuleID::uninstaller).showing("Finding leftovers…").notBusy()
    struct Setup {
        explicit Setup(ModuleID module) : module(module) {}
        // Its token (without one it gets a token of its own).
        Setup& with(ScanTokenRef scanToken) {
            token = std::move(scanToken);
            return *this;
        }
        // It shows a progress line, beginning with these words.
        Setup& showing(std::string words) {
            message = std::move(words);
            return *this;
        }
        // Its module does not count as scanning while it runs.
        Setup& notBusy() {
            busy = false;
            return *this;
        }
        // Stop and Quit never cut it part-way.
        Setup& unstoppable() {
            stoppable = false;
            return *this;
        }
        // A removal: one runs at a time, and Stop lets the item under way
        // finish, the line saying so until the removal ends.
        Setup& asRemoval() {
            removal = true;
            finishing = true;
            return *this;
        }
        // One step handed to the system that nothing can call back (a job
        // switched, a permission reset): Stop lets it finish, the line saying
        // so until it ends, and its result still comes.
        Setup& finishingOnStop() {
            finishing = true;
            return *this;
        }

        // The module whose screen shows the action, and whose Stop reaches it.
        ModuleID module;
        // What stops its engine work.
        ScanTokenRef token;
        // The first words of its line; none: it shows no line.
        std::optional<std::string> message;
        bool busy = true;
        bool stoppable = true;
        bool removal = false;
        bool finishing = false;
    };

    // sequence: its place in the order the actions began.
    ActionRunner(Setup setup, uint64_t sequence);
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    ModuleID module() const { return setup_.module; }
    const ScanTokenRef& token() const { return setup_.token; }
    uint64_t sequence() const { return sequence_; }
    bool isRunning() const { return running_; }
    // Running, and counting as its module's scan.
    bool isBusy() const { return running_ && setup_.busy; }
    bool showsProgress() const { return setup_.message.has_value(); }
    bool isStoppable() const { return setup_.stoppable; }
    bool isRemoval() const { return setup_.removal; }
    // Stop lets what is under way finish rather than ending it at once.
    bool finishesOnStop() const { return setup_.finishing; }
    // Its line: running from its beginning to its end.
    const ScanProgress& progress() const { return progress_; }

    // The engine's progress callback for this action, callable from any
    // thread: each call moves the line on the main thread, unless the
    // fraction moved by less than 0.01 and the words stayed the same, and
    // then calls moved(). Once the action has ended its calls change nothing.
    ProgressCallback makeProgress(const std::shared_ptr<Executor>& executor, std::function<void()> moved);
    // New words for the line from any thread (the fraction unchanged), on
    // the same terms.
    std::function<void(const std::string&)> makeMessage(const std::shared_ptr<Executor>& executor,
                                                        std::function<void()> moved);
    // Posts a call to the main thread from any thread, dropped once the
    // action has ended.
    std::function<void(Executor::Job)> poster(const std::shared_ptr<Executor>& executor) const;

    // Main thread only, while it runs. A step too small to see with the same
    // words changes nothing and gives false.
    bool step(double fraction, const std::string& message);
    void say(std::string message);
    // Cancels the token (it stays cancelled).
    void cancel();
    // Ends it: it no longer runs, and its lifeline ends. finished: the line
    // stops at fraction 1 with its words kept; else (superseded, or the state
    // gone) it stops where it stood. Ending it again changes nothing.
    void end(bool finished);

private:
    Setup setup_;
    uint64_t sequence_;
    bool running_ = true;
    ScanProgress progress_;
    Lifeline lifeline_;
};

using ActionRunnerRef = std::shared_ptr<ActionRunner>;
