#include "support/privileged_shell.h"

#include <unistd.h>

#include <cstdio>

#include "platform/locations.h"
#include "support/test_env.h"

namespace testing_support {
namespace {

// As pkexec starts a program: with PKEXEC_UID naming the user who asked. The
// test root reaches it the way a test's stand-in for the system gives it,
// never through anything the request says.
std::string commandLine(const Admin::RootCommand& command, const std::filesystem::path& workingFolder, uid_t asker) {
    std::string line = workingFolder.empty() ? "" : "cd " + Admin::quote(workingFolder.native()) + " && ";
    line += "exec env PKEXEC_UID=" + std::to_string(asker) + " VESSILTANE_ROOT=" + Admin::quote(Locations::root());
    for (const auto& argument : command.arguments) line += " " + Admin::quote(argument);
    return line;
}

}  // namespace

Admin::Result runLikeTheAuthorizationTool(const Admin::RootCommand& command, const std::filesystem::path& workingFolder,
                                          std::optional<uid_t> asker) {
    return Admin::run(commandLine(command, workingFolder, asker.value_or(::getuid())), true, command.input,
                      command.reply);
}

Admin::Result runPastTheRecordingRunner(const Admin::RootCommand& command, const std::filesystem::path& workingFolder) {
    Admin::Result r;
    // The output goes to a file of the test's own, read back once the program ended.
    char name[] = "/tmp/vessiltane-batch-output-XXXXXX";
    const int kept = ::mkstemp(name);
    if (kept < 0) return r;
    ::close(kept);
    FILE* program = ::popen((commandLine(command, workingFolder, ::getuid()) + " >" + Admin::quote(name) + " 2>&1").c_str(), "w");
    if (!program) {
        ::unlink(name);
        return r;
    }
    std::fwrite(command.input.data(), 1, command.input.size(), program);
    const int status = ::pclose(program);
    r.ok = status == 0;
    r.exitStatus = r.ok ? 0 : 1;
    r.output = readFile(name);
    ::unlink(name);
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
