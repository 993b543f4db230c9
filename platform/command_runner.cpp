#include "platform/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/unicode.h"

extern char** environ;

namespace CommandRunner {
namespace {

std::mutex seamLock;
RunnerWithInput testRunner;

// Held while a pipe is created and handed to a child, so a command started on
// another thread at the same moment never inherits this command's write end
// (which would keep the read below from ever seeing the end).
std::mutex spawnLock;

Result launchFailure(int error) {
    Result r;
    r.output = std::strerror(error);
    return r;
}

void closeOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// The child's standard input, when it is given, is one end of a socket pair:
// a child that stops reading (or never starts) then fails our write with an
// error rather than ending this process with SIGPIPE, and unlike a pipe it
// cannot be opened again through /proc by another process of the user to add
// to what the child reads (the request of the privileged batch, say).
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif

Result spawnShell(const std::string& commandLine, bool mergeStderr, const std::optional<std::string_view>& input,
                  const Reply& reply = {}) {
    int fds[2];
    int feed[2] = {-1, -1};  // ours, the child's standard input
    pid_t pid = -1;
    {
        std::lock_guard guard(spawnLock);
        if (::pipe(fds) != 0) return launchFailure(errno);
        closeOnExec(fds[0]);
        closeOnExec(fds[1]);
        if (input && ::socketpair(AF_UNIX, SOCK_STREAM, 0, feed) != 0) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            return launchFailure(error);
        }
        if (input) {
            closeOnExec(feed[0]);
            closeOnExec(feed[1]);
#ifdef SO_NOSIGPIPE
            int one = 1;
            ::setsockopt(feed[0], SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input) posix_spawn_file_actions_adddup2(&actions, feed[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        std::string shell = "/bin/sh";
        std::string dashC = "-c";
        std::string line = commandLine;
        char* argv[] = {shell.data(), dashC.data(), line.data(), nullptr};
        int rc = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (input) ::close(feed[1]);
        if (rc != 0) {
            ::close(fds[0]);
            if (input) ::close(feed[0]);
            return launchFailure(rc);
        }
    }

    // The input is written while the output is read, so neither side waits
    // on the other however much each holds; then the stream is ended, which
    // is how the child knows it has all of it. A command that answers back
    // keeps its input open until the reply has been sent after what it said.
    // The pipe is drained before the wait: a child that fills it would
    // otherwise never exit.
    std::string bytes;
    std::string pending = input ? std::string(*input) : std::string();
    size_t sent = 0;
    bool feedOpen = bool(input);
    bool awaitingReply = feedOpen && bool(reply);
    bool reading = true;
    auto endFeed = [&] {
        ::shutdown(feed[0], SHUT_WR);
        ::close(feed[0]);
        feedOpen = false;
    };
    if (feedOpen) ::fcntl(feed[0], F_SETFL, ::fcntl(feed[0], F_GETFL) | O_NONBLOCK);
    char buf[65536];
    while (reading || feedOpen) {
        const bool writing = feedOpen && sent < pending.size();
        // Everything is sent and no reply is awaited, or none can come now.
        if (feedOpen && !writing && (!awaitingReply || !reading)) {
            endFeed();
            continue;
        }
        pollfd watched[2] = {{reading ? fds[0] : -1, POLLIN, 0}, {writing ? feed[0] : -1, POLLOUT, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (writing && watched[1].revents != 0) {
            const size_t chunk = std::min<size_t>(pending.size() - sent, sizeof buf);
            const ssize_t n = ::send(feed[0], pending.data() + sent, chunk, kNoSignal);
            if (n > 0) sent += size_t(n);
            // A child that no longer reads is given nothing more.
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                sent = pending.size();
                awaitingReply = false;
            }
            if (awaitingReply && sent == pending.size() && !bytes.empty())
                if (std::optional<std::string> said = reply(bytes)) {
                    pending += *said;
                    awaitingReply = false;
                }
        }
        if (reading && watched[0].revents != 0) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) {
                bytes.append(buf, size_t(n));
                if (awaitingReply && sent == pending.size())
                    if (std::optional<std::string> said = reply(bytes)) {
                        pending += *said;
                        awaitingReply = false;
                    }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                reading = false;
            }
        }
    }
    if (feedOpen) ::close(feed[0]);
    ::close(fds[0]);

    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Without a status nothing says the command succeeded.
    if (waited < 0) return launchFailure(errno);
    Result r;
    if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.exitStatus = 128 + WTERMSIG(status);
    r.ok = r.exitStatus == 0;
    if (Unicode::isValidUtf8(bytes)) r.output = std::move(bytes);
    return r;
}

RunnerWithInput runnerForTesting() {
    std::lock_guard guard(seamLock);
    return testRunner;
}

}  // namespace

std::string quote(std::string_view argument) {
    std::string out = "'";
    for (char c : argument) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

Result run(const std::string& commandLine, bool mergeStderr) {
    if (RunnerWithInput runner = runnerForTesting()) return runner(commandLine, mergeStderr, std::nullopt);
    return spawnShell(commandLine, mergeStderr, std::nullopt);
}

Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput) {
    return run(commandLine, mergeStderr, standardInput, Reply());
}

Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput, const Reply& reply) {
    if (RunnerWithInput runner = runnerForTesting()) return runner(commandLine, mergeStderr, std::string(standardInput));
    return spawnShell(commandLine, mergeStderr, standardInput, reply);
}

void setRunnerForTesting(Runner runner) {
    std::lock_guard guard(seamLock);
    testRunner = runner ? RunnerWithInput([runner](const std::string& line, bool merge,
                                                  const std::optional<std::string>&) { return runner(line, merge); })
                        : RunnerWithInput();
}

void setRunnerWithInputForTesting(RunnerWithInput runner) {
    std::lock_guard guard(seamLock);
    testRunner = std::move(runner);
}

}  // namespace CommandRunner
