#pragma once
// A stand-in for the authorization tool in tests: the command it is handed
// runs as the current user, with its standard input, in a folder of the
// test's choosing, and every call is recorded.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/removal/admin.h"

namespace testing_support {

struct PrivilegedLog {
    std::vector<Admin::RootCommand> commands;  // each command as the tool was handed it
    std::vector<std::optional<std::string>> prompts;
};

// Runs the command as the tool would once authorised: the program with its
// arguments, the input on its standard input (and the command's reply once
// it has spoken), output and errors captured; from workingFolder when one is
// given. As pkexec does, it tells the program who asked (PKEXEC_UID: this
// process's user unless asker says otherwise); the test root goes with it.
Admin::Result runLikeTheAuthorizationTool(const Admin::RootCommand& command,
                                          const std::filesystem::path& workingFolder = {},
                                          std::optional<uid_t> asker = std::nullopt);

// The same where a recording runner stands in for Admin::run: the program is
// started here, with pipes of its own.
Admin::Result runPastTheRecordingRunner(const Admin::RootCommand& command,
                                        const std::filesystem::path& workingFolder = {});

// Installs the stand-in until resetProcessOverrides(); the command starts in
// workingFolder when one is given, else in the process's working folder.
std::shared_ptr<PrivilegedLog> installPlainShellBackend(const std::filesystem::path& workingFolder = {});

}  // namespace testing_support
