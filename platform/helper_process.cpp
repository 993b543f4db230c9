#include "platform/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/resources.h"

extern char** environ;

namespace HelperProcess {
namespace {

using Clock = std::chrono::steady_clock;

// An answer longer than this is no answer about one volume.
constexpr size_t kMostOutput = size_t(512) << 20;
// A killed helper that is blocked nowhere is gone well within this.
constexpr auto kDyingGrace = std::chrono::milliseconds(300);
// How often a wait looks at the caller's cancel.
constexpr auto kCancelCheck = std::chrono::milliseconds(50);

std::mutex lock;
std::atomic<bool> answeredHere{false};
std::optional<std::filesystem::path> testExecutable;

struct GivenUp {
    std::string subject;
    pid_t pid;
};
std::vector<GivenUp> givenUp;

// The executable a helper is started from; nothing when this program starts none.
std::optional<std::filesystem::path> executable() {
    {
        std::lock_guard guard(lock);
        if (testExecutable) return testExecutable;
    }
    if (!answeredHere.load()) return std::nullopt;
#ifdef __linux__
    // The running file itself, even should its path now name another.
    return std::filesystem::path("/proc/self/exe");
#else
    return Resources::executablePath();
#endif
}

// Forgets the helpers given up on that have ended since. Called with the lock held.
void reapGivenUp() {
    std::erase_if(givenUp, [](const GivenUp& g) {
        const pid_t reaped = ::waitpid(g.pid, nullptr, WNOHANG);
        return reaped == g.pid || (reaped < 0 && errno == ECHILD);
    });
}

// Kills the helper; one that does not end at once is blocked in the kernel
// and is left behind under its subject.
void giveUp(std::string_view subject, pid_t pid) {
    ::kill(pid, SIGKILL);
    const auto until = Clock::now() + kDyingGrace;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) return;
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard guard(lock);
    givenUp.push_back({std::string(subject), pid});
}

Reply failure(std::string why) {
    Reply r;
    r.status = Reply::Status::failed;
    r.error = std::move(why);
    return r;
}

bool openPipe(int fds[2]) {
#ifdef __linux__
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

// Starts the helper with its standard output on the pipe's write end and
// nothing else of this process: no other handle (the caller's standard
// streams included, which someone may be reading to their end), and the root
// as its working folder, so a helper left behind keeps no volume busy.
int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, int output, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
#if defined(__APPLE__) || (defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29)))
    posix_spawn_file_actions_addchdir_np(&actions, "/");
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef __APPLE__
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::vector<std::string> args;
    // Named in a process listing as the program it is.
    args.push_back(program == "/proc/self/exe" ? Resources::executablePath().value_or(program).native() : program.native());
    args.emplace_back(kSwitch);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

void answeredByThisProgram() { answeredHere.store(true); }

void setExecutableForTesting(std::optional<std::filesystem::path> program) {
    std::lock_guard guard(lock);
    testExecutable = std::move(program);
}

Reply ask(std::string_view subject, const std::vector<std::string>& arguments, std::chrono::milliseconds silence,
          const std::function<bool()>& cancelled) {
    const auto program = executable();
    if (!program) {
        Reply r;
        r.status = Reply::Status::unavailable;
        return r;
    }
    {
        std::lock_guard guard(lock);
        reapGivenUp();
        for (const GivenUp& g : givenUp)
            if (g.subject == subject) {
                Reply r;
                r.status = Reply::Status::silent;
                return r;
            }
    }

    int fds[2];
    if (!openPipe(fds)) return failure(std::string("no pipe: ") + std::strerror(errno));
    pid_t pid = -1;
    const int rc = spawn(*program, arguments, fds[1], pid);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return failure(std::string("the helper could not be started: ") + std::strerror(rc));
    }

    Reply reply;
    auto deadline = Clock::now() + silence;
    char buffer[65536];
    bool ended = false;
    while (!ended) {
        if (cancelled && cancelled()) {
            ::close(fds[0]);
            giveUp(subject, pid);
            reply.status = Reply::Status::cancelled;
            return reply;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            ::close(fds[0]);
            giveUp(subject, pid);
            reply.status = Reply::Status::silent;
            return reply;
        }
        const auto wait = std::min<Clock::duration>(deadline - now, kCancelCheck);
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            reply.output.append(buffer, size_t(n));
            deadline = Clock::now() + silence;
            if (reply.output.size() > kMostOutput) {
                ::close(fds[0]);
                giveUp(subject, pid);
                return failure("the helper's answer is too long");
            }
        } else if (n == 0 || errno != EINTR) {
            ended = true;
        }
    }
    ::close(fds[0]);

    // Its answer has ended; the helper itself ends with it, within the same silence.
    int status = 0;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) break;
        if (reaped < 0 && errno != EINTR) return failure(std::string("the helper was lost: ") + std::strerror(errno));
        if ((cancelled && cancelled()) || Clock::now() >= deadline) {
            giveUp(subject, pid);
            reply.status = cancelled && cancelled() ? Reply::Status::cancelled : Reply::Status::silent;
            return reply;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "status " + std::to_string(WEXITSTATUS(status));
        return failure("the helper ended with " + how);
    }
    reply.status = Reply::Status::answered;
    return reply;
}

}  // namespace HelperProcess
