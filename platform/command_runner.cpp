#include "platform/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/decimal.h"
#include "platform/unicode.h"

extern char** environ;

namespace CommandRunner {
namespace {

#if VESSILTANE_TEST_SEAMS
std::mutex seamLock;
RunnerWithInput testRunner;
#endif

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

// How a child is started: its program, words and environment, its standard
// input, and how long it may take.
struct Spawn {
    std::string path;
    std::vector<std::string> argv;  // argv[0] included
    char** environment = environ;
    std::optional<std::string_view> input;  // nothing: the process's own, unless nullInput
    bool nullInput = false;
    bool mergeStderr = false;
    std::optional<std::chrono::milliseconds> timeLimit;
};

// Ends a child that ran past its time, with everything it started in its
// group, and waits a little for it: a child that cannot die at once (stuck
// in the kernel, on a volume that does not answer) is left to the system
// rather than holding this process. Its status, when it was reaped.
std::optional<int> endChild(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::nullopt;
        ::usleep(10000);
    }
    return std::nullopt;
}

Result spawn(const Spawn& spec, const Reply& reply = {}) {
    const std::optional<std::string_view>& input = spec.input;
    const bool mergeStderr = spec.mergeStderr;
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
        else if (spec.nullInput) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // A child that may be ended leads a group of its own, so whatever it
        // started goes with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (spec.timeLimit) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }

        std::vector<std::string> words = spec.argv;
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&pid, spec.path.c_str(), &actions, &attributes, argv.data(), spec.environment);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (input) ::close(feed[1]);
        if (rc != 0) {
            ::close(fds[0]);
            if (input) ::close(feed[0]);
            return launchFailure(rc);
        }
    }
    using Clock = std::chrono::steady_clock;
    const bool limited = spec.timeLimit.has_value();
    const Clock::time_point deadline = Clock::now() + spec.timeLimit.value_or(std::chrono::milliseconds(0));
    bool timedOut = false;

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
        int wait = -1;
        if (limited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            wait = int(std::min<long long>(left, 60000));
        }
        const int ready = ::poll(watched, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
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

    // A child with a time limit may close its output and still not end: it
    // is waited for until its time is up, and no longer.
    int status = 0;
    pid_t waited = -1;
    if (limited && !timedOut)
        while ((waited = ::waitpid(pid, &status, WNOHANG)) != pid) {
            if (waited < 0 && errno != EINTR) return launchFailure(errno);
            if (Clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            ::usleep(5000);
        }
    if (timedOut) {
        Result r;
        r.timedOut = true;
        if (std::optional<int> ended = endChild(pid); ended && WIFSIGNALED(*ended))
            r.exitStatus = 128 + WTERMSIG(*ended);
        else if (ended && WIFEXITED(*ended)) r.exitStatus = WEXITSTATUS(*ended);
        if (Unicode::isValidUtf8(bytes)) r.output = std::move(bytes);
        return r;
    }
    if (!limited)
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

Result spawnShell(const std::string& commandLine, bool mergeStderr, const std::optional<std::string_view>& input,
                  const Reply& reply = {}) {
    Spawn spec;
    spec.path = "/bin/sh";
    spec.argv = {"/bin/sh", "-c", commandLine};
    spec.input = input;
    spec.mergeStderr = mergeStderr;
    return spawn(spec, reply);
}

#if VESSILTANE_TEST_SEAMS
RunnerWithInput runnerForTesting() {
    std::lock_guard guard(seamLock);
    return testRunner;
}
#endif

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
#if VESSILTANE_TEST_SEAMS
    if (RunnerWithInput runner = runnerForTesting()) return runner(commandLine, mergeStderr, std::nullopt);
#endif
    return spawnShell(commandLine, mergeStderr, std::nullopt);
}

Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput) {
    return run(commandLine, mergeStderr, standardInput, Reply());
}

Result run(const std::string& commandLine, bool mergeStderr, std::string_view standardInput, const Reply& reply) {
#if VESSILTANE_TEST_SEAMS
    if (RunnerWithInput runner = runnerForTesting()) return runner(commandLine, mergeStderr, std::string(standardInput));
#endif
    return spawnShell(commandLine, mergeStderr, standardInput, reply);
}

Result runDirectly(const Program& program) {
    if (program.path.empty() || program.path.front() != '/') {
        Result r;
        r.output = "Not an absolute path to a program: " + program.path;
        return r;
    }
    std::vector<std::string> environment = program.environment;
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    Spawn spec;
    spec.path = program.path;
    spec.argv.push_back(program.path);
    spec.argv.insert(spec.argv.end(), program.arguments.begin(), program.arguments.end());
    spec.environment = envp.data();
    spec.nullInput = true;
    spec.mergeStderr = program.mergeStderr;
    spec.timeLimit = program.timeLimit;
    return spawn(spec);
}

std::string failureText(const Result& result, const Program& program) {
    if (result.ok) return {};
    if (result.timedOut) {
        const long long seconds = (program.timeLimit.count() + 999) / 1000;
        return "did not answer within " + Decimal::text((long long)seconds) + (seconds == 1 ? " second" : " seconds") +
               " and was ended";
    }
    if (result.exitStatus > 128) return "was ended by signal " + Decimal::text((long long)result.exitStatus - 128);
    if (result.exitStatus >= 0) return "exited with status " + Decimal::text((long long)result.exitStatus);
    return "could not be started: " + result.output;
}

#if VESSILTANE_TEST_SEAMS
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
#endif

}  // namespace CommandRunner
