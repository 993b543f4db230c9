#include "app/state/action_runner.h"

#include <cmath>
#include <utility>

ActionRunner::ActionRunner(Setup setup, uint64_t sequence) : setup_(std::move(setup)), sequence_(sequence) {
    if (!setup_.token) setup_.token = std::make_shared<ScanToken>();
    if (setup_.message) progress_ = {0, *setup_.message, true};
}

ProgressCallback ActionRunner::makeProgress(const std::shared_ptr<Executor>& executor, std::function<void()> moved) {
    // The post reaches this object only while its lifeline lives, that is
    // while it runs, so it is never called on a gone runner.
    return [post = poster(executor), this, moved = std::move(moved)](double fraction, const std::string& message) {
        post([this, moved, fraction, message] {
            if (step(fraction, message)) moved();
        });
    };
}

std::function<void(const std::string&)> ActionRunner::makeMessage(const std::shared_ptr<Executor>& executor,
                                                                  std::function<void()> moved) {
    return [post = poster(executor), this, moved = std::move(moved)](const std::string& message) {
        post([this, moved, message] {
            say(message);
            moved();
        });
    };
}

std::function<void(Executor::Job)> ActionRunner::poster(const std::shared_ptr<Executor>& executor) const {
    return ::poster(executor, lifeline_.receiver());
}

bool ActionRunner::step(double fraction, const std::string& message) {
    if (!running_) return false;
    // A step too small to see, with the same words, would only redraw the screens.
    if (std::fabs(fraction - progress_.fraction) < 0.01 && message == progress_.message) return false;
    progress_.fraction = fraction;
    progress_.message = message;
    return true;
}

void ActionRunner::say(std::string message) {
    if (running_) progress_.message = std::move(message);
}

void ActionRunner::cancel() { setup_.token->cancel(); }

void ActionRunner::end(bool finished) {
    if (!running_) return;
    running_ = false;
    lifeline_.end();
    progress_.isRunning = false;
    if (finished) progress_.fraction = 1.0;
}
