#include "support/privileged_shell.h"

#include <cstdio>

namespace testing_support {
namespace {

std::string commandLine(const Admin::RootCommand& command, const std::filesystem::path& workingFolder) {
    std::string line = workingFolder.empty() ? "" : "cd " + Admin::quote(workingFolder.native()) + " && ";
    line += "exec";
    for (const auto& argument : command.arguments) line += " " + Admin::quote(argument);
    return line;
}

}  // namespace

Admin::Result runLikeTheAuthorizationTool(const Admin::RootCommand& command, const std::filesystem::path& workingFolder) {
    return Admin::run(commandLine(command, workingFolder), true, command.input);
}

Admin::Result runPastTheRecordingRunner(const Admin::RootCommand& command, const std::filesystem::path& workingFolder) {
    Admin::Result r;
    FILE* program = ::popen((commandLine(command, workingFolder) + " >/dev/null 2>&1").c_str(), "w");
    if (!program) return r;
    std::fwrite(command.input.data(), 1, command.input.size(), program);
    const int status = ::pclose(program);
    r.ok = status == 0;
    r.exitStatus = r.ok ? 0 : 1;
    r.output = "done\n";
    return r;
}

std::shared_ptr<PrivilegedLog> installPlainShellBackend(const std::filesystem::path& workingFolder) {
    auto log = std::make_shared<PrivilegedLog>();
    Admin::setPrivilegedBackendForTesting(
        [log, workingFolder](const Admin::RootCommand& command, const std::optional<std::string>& prompt) {
            log->commands.push_back(command);
            log->prompts.push_back(prompt);
            return runLikeTheAuthorizationTool(command, workingFolder);
        });
    return log;
}

}  // namespace testing_support
