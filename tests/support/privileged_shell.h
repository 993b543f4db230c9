#pragma once
// A stand-in for the authorization tool in tests: the command it is handed
// runs as the current user, with its standard input, in a folder of the
// test's choosing, and every call is recorded.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/admin.h"

namespace testing_support {

struct PrivilegedLog {
    std::vector<Admin::RootCommand> commands;  // each command as the tool was handed it
    std::vector<std::optional<std::string>> prompts;
};

// Runs the command as the tool would once authorised: the program with its
// arguments, the input on its standard input, output and errors captured;
// from workingFolder when one is given.
Admin::Result runLikeTheAuthorizationTool(const Admin::RootCommand& command,
                                          const std::filesystem::path& workingFolder = {});

// The same where a recording runner stands in for Admin::run: the program is
// started here, its output let go, and the answer says only whether it ended
// well (the outcome of each path is then read from the disk).
Admin::Result runPastTheRecordingRunner(const Admin::RootCommand& command,
                                        const std::filesystem::path& workingFolder = {});

// Installs the stand-in until resetProcessOverrides(); the command starts in
// workingFolder when one is given, else in the process's working folder.
std::shared_ptr<PrivilegedLog> installPlainShellBackend(const std::filesystem::path& workingFolder = {});

}  // namespace testing_support
