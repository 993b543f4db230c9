/*
 * Stands in for the shell behind Admin::run. Construction installs a runner that records each
 * command line in a shared State and answers it from canned prefix answers, and destruction
 * uninstalls it.
 */
#include "support/recording_runner.h"

namespace testing_support {

RecordingRunner::RecordingRunner() : state_(std::make_shared<State>()) {
    auto state = state_;
    Admin::setRunnerForTesting([state](const std::string& line, bool) {
        state->commands.push_back(line);
        // Searched newest first, so of two matching prefixes the one added last answers.
        for (auto it = state->answers.rbegin(); it != state->answers.rend(); ++it)
            if (line.compare(0, it->first.size(), it->first) == 0) return it->second;
        // No prefix matched, so it is answered as sh answers a missing program, with status 127.
        Admin::Result missing;
        missing.ok = false;
        missing.exitStatus = 127;
        missing.output = "sh: 1: not found\n";
        return missing;
    });
}

RecordingRunner::~RecordingRunner() { Admin::setRunnerForTesting(nullptr); }

std::vector<std::string> RecordingRunner::commandsWithout(std::string_view fragment) const {
    std::vector<std::string> out;
    for (const auto& command : state_->commands)
        if (command.find(fragment) == std::string::npos) out.push_back(command);
    return out;
}

void RecordingRunner::answer(std::string prefix, bool ok, std::string output) {
    Admin::Result r;
    r.ok = ok;
    r.exitStatus = ok ? 0 : 1;
    r.output = std::move(output);
    state_->answers.emplace_back(std::move(prefix), std::move(r));
}

}  // namespace testing_support
