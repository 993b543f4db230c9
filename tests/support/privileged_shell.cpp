#include "support/privileged_shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
    // Started here with pipes of its own, as the recording runner stands in
    // for the one runner: the input whole, then (for a command that answers
    // back) the reply once it has spoken, then the end of the input.
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0) return r;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return r;
    }
    const std::string line = commandLine(command, workingFolder, ::getuid()) + " 2>&1";
    // A program that stops reading early fails the write, not this process.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::close(toChild[0]);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::close(fromChild[1]);
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    auto writeAll = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(toChild[1], bytes.data(), bytes.size());
            if (n <= 0) return;
            bytes.remove_prefix(size_t(n));
        }
    };
    // Nothing is read before the input is written whole: the request is
    // read whole before the root side says a word.
    writeAll(command.input);
    bool replied = !command.reply;
    if (replied) ::close(toChild[1]);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fromChild[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, size_t(n));
        if (!replied)
            if (auto said = command.reply(r.output)) {
                writeAll(*said);
                ::close(toChild[1]);
                replied = true;
            }
    }
    if (!replied) ::close(toChild[1]);
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.exitStatus = r.ok ? 0 : 1;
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
