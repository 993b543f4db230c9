#pragma once
// Replaces the shell for Admin::run: records every command line and answers
// with canned results, so tests check the exact quoting and never run a tool.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/removal/admin.h"

namespace testing_support {

class RecordingRunner {
public:
    // Installed on construction, removed on destruction. A command line no
    // answer matches gets what the shell gives for a missing program.
    RecordingRunner();
    ~RecordingRunner();
    RecordingRunner(const RecordingRunner&) = delete;
    RecordingRunner& operator=(const RecordingRunner&) = delete;

    // Answers command lines beginning with prefix (the last matching answer wins).
    void answer(std::string prefix, bool ok, std::string output = {});

    const std::vector<std::string>& commands() const { return state_->commands; }
    // The commands less those holding the fragment: the question to Spotlight
    // for the installed applications (kSpotlightApplications), say, which
    // every list of installed applications begins with.
    std::vector<std::string> commandsWithout(std::string_view fragment) const;

    // What the list of installed applications asks Spotlight, to answer it
    // apart from other questions to the same tool.
    static constexpr std::string_view kSpotlightApplications = "kMDItemContentType == \"com.apple.application-bundle\"";

private:
    struct State {
        std::vector<std::string> commands;
        std::vector<std::pair<std::string, Admin::Result>> answers;
    };
    std::shared_ptr<State> state_;
};

}  // namespace testing_support
