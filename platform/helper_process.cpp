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

#include "platform/helper_records.h"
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
// How long a helper given up on is waited for to end before its subject is
// answered as silent again (see settle).
constexpr auto kSettling = std::chrono::milliseconds(100);

std::mutex lock;
std::atomic<bool> answeredHere{false};
std::optional<std::filesystem::path> testExecutable;

// A helper killed before its answer was whole (silent, stopped, or saying too
// much), and until when it is given to end. One still there after that is
// blocked in the kernel on its subject, which is answered as silent while it
// stays. Nobody waits for them where they were killed: a stop ends the asking
// at once, and the next ask about the same subject gives them their moment.
struct Killed {
    std::string subject;
    pid_t pid;
    Clock::time_point grace;
};
std::vector<Killed> killed;
// Helpers whose answers were taken whole and that were then killed: reaped
// once they have ended, and asked about nothing meanwhile.
std::vector<pid_t> answeredAndKilled;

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

// Whether the helper has ended (and is reaped now).
bool ended(pid_t pid) {
    for (;;) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid) return true;
        if (reaped < 0 && errno == EINTR) continue;
        return reaped < 0;  // not our child any more: nothing to wait for
    }
}

// Forgets the helpers killed that have ended since. Called with the lock held.
void reapKilled() {
    std::erase_if(killed, [](const Killed& k) { return ended(k.pid); });
    std::erase_if(answeredAndKilled, ended);
}

bool asks(const std::vector<Request>& requests, const std::string& subject) {
    return std::any_of(requests.begin(), requests.end(), [&](const Request& r) { return r.subject == subject; });
}

// Forgets the helpers killed that have ended since; and where one of the
// requests is about the subject of one still there, waits for it to end
// within its grace, or a moment at least. A helper given up on ends as soon
// as its volume lets it go (its server gone, the volume unmounted), and a
// volume mounted in its place may have the same device number: it would be
// taken for the silent one while the helper is still on its way out. False
// when the caller stopped waiting meanwhile.
bool settle(const std::vector<Request>& requests, const std::function<bool()>& cancelled) {
    const auto settling = Clock::now() + kSettling;
    for (;;) {
        if (cancelled && cancelled()) return false;
        {
            std::lock_guard guard(lock);
            reapKilled();
            const auto now = Clock::now();
            const bool waiting = std::any_of(killed.begin(), killed.end(), [&](const Killed& k) {
                return now < std::max(k.grace, settling) && asks(requests, k.subject);
            });
            if (!waiting) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Whether a helper killed for the subject is still there, blocked.
bool heldBack(const std::string& subject) {
    std::lock_guard guard(lock);
    return std::any_of(killed.begin(), killed.end(), [&](const Killed& k) { return k.subject == subject; });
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
    return askAll({Request{std::string(subject), arguments, std::nullopt}}, silence, cancelled).front();
}

std::vector<Reply> askAll(const std::vector<Request>& requests, std::chrono::milliseconds silence,
                          const std::function<bool()>& cancelled) {
    std::vector<Reply> replies(requests.size());
    const auto program = executable();
    if (!program) {
        for (Reply& r : replies) r.status = Reply::Status::unavailable;
        return replies;
    }

    // One helper being read: its answer's pipe until that ends (-1 after),
    // then the helper itself until it ends. Its deadline moves with every
    // byte it writes; once its output has closed, the helper ends within the
    // same silence. `scanned` is how far its output has been looked through
    // for the end record.
    // `until` is the end of its budget.
    struct Running {
        size_t index;
        pid_t pid;
        int fd;
        Clock::time_point deadline;
        Clock::time_point until;
        size_t scanned = 0;
    };
    std::vector<Running> running;
    const Clock::time_point started = Clock::now();
    auto stamp = [&](size_t index) {
        replies[index].took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    };
    auto stop = [&](Running& r, Reply::Status status) {
        if (r.fd >= 0) ::close(r.fd);
        r.fd = -1;
        ::kill(r.pid, SIGKILL);
        {
            std::lock_guard guard(lock);
            if (!ended(r.pid)) killed.push_back({requests[r.index].subject, r.pid, Clock::now() + kDyingGrace});
        }
        replies[r.index].status = status;
        stamp(r.index);
    };

    // A stop ends the asking at once, even while the helpers are started.
    const bool settled = settle(requests, cancelled);
    for (size_t i = 0; i < requests.size(); ++i) {
        if (!settled || (cancelled && cancelled())) {
            for (size_t k = i; k < requests.size(); ++k) {
                replies[k].status = Reply::Status::cancelled;
                stamp(k);
            }
            break;
        }
        if (heldBack(requests[i].subject)) {
            replies[i].status = Reply::Status::silent;
            continue;
        }
        int fds[2];
        if (!openPipe(fds)) {
            replies[i] = failure(std::string("no pipe: ") + std::strerror(errno));
            continue;
        }
        pid_t pid = -1;
        const int rc = spawn(*program, requests[i].arguments, fds[1], pid);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            replies[i] = failure(std::string("the helper could not be started: ") + std::strerror(rc));
            continue;
        }
        const Clock::time_point now = Clock::now();
        running.push_back({i, pid, fds[0], now + silence,
                           requests[i].budget ? now + *requests[i].budget : Clock::time_point::max(), 0});
    }

    std::vector<char> buffer(65536);
    std::vector<pollfd> watched;
    std::vector<size_t> watchedRunning;
    while (!running.empty()) {
        if (cancelled && cancelled()) {
            for (Running& r : running) stop(r, Reply::Status::cancelled);
            running.clear();
            break;
        }
        auto now = Clock::now();
        bool waitingForAnEnd = false;
        std::erase_if(running, [&](Running& r) {
            if (r.fd < 0) {
                // Its answer has ended: the helper itself ends with it.
                int status = 0;
                const pid_t reaped = ::waitpid(r.pid, &status, WNOHANG);
                if (reaped == r.pid) {
                    Reply& reply = replies[r.index];
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                        reply.status = Reply::Status::answered;
                    } else {
                        const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                                    : "status " + std::to_string(WEXITSTATUS(status));
                        reply = failure("the helper ended with " + how);
                    }
                    stamp(r.index);
                    return true;
                }
                if (reaped < 0 && errno != EINTR) {
                    replies[r.index] = failure(std::string("the helper was lost: ") + std::strerror(errno));
                    stamp(r.index);
                    return true;
                }
                waitingForAnEnd = true;
            }
            if (now >= r.deadline) {
                stop(r, Reply::Status::silent);
                return true;
            }
            if (now >= r.until) {
                stop(r, Reply::Status::overBudget);
                return true;
            }
            return false;
        });
        if (running.empty()) break;

        Clock::duration wait = kCancelCheck;
        for (const Running& r : running) wait = std::min<Clock::duration>(wait, std::min(r.deadline, r.until) - now);
        // A helper whose answer has ended is gone a moment later.
        if (waitingForAnEnd) wait = std::min<Clock::duration>(wait, std::chrono::milliseconds(2));
        watched.clear();
        watchedRunning.clear();
        for (size_t k = 0; k < running.size(); ++k)
            if (running[k].fd >= 0) {
                watched.push_back({running[k].fd, POLLIN, 0});
                watchedRunning.push_back(k);
            }
        const int timeout = int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (watched.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            continue;
        }
        const int ready = ::poll(watched.data(), nfds_t(watched.size()), timeout);
        if (ready <= 0) continue;
        now = Clock::now();
        for (size_t w = 0; w < watched.size(); ++w) {
            if (watched[w].revents == 0) continue;
            Running& r = running[watchedRunning[w]];
            const ssize_t n = ::read(r.fd, buffer.data(), buffer.size());
            if (n > 0) {
                Reply& reply = replies[r.index];
                reply.output.append(buffer.data(), size_t(n));
                r.deadline = now + silence;
                if (auto end = HelperRecords::endOf(reply.output, r.scanned)) {
                    // The whole answer: the helper has nothing more to say.
                    reply.output.resize(*end);
                    reply.status = Reply::Status::answered;
                    stamp(r.index);
                    ::close(r.fd);
                    r.fd = -1;
                    ::kill(r.pid, SIGKILL);
                    if (!ended(r.pid)) {
                        std::lock_guard guard(lock);
                        answeredAndKilled.push_back(r.pid);
                    }
                    r.pid = -1;  // taken off the list below
                } else if (reply.output.size() > kMostOutput) {
                    stop(r, Reply::Status::failed);
                    reply.error = "the helper's answer is too long";
                    r.deadline = now;  // taken off the list at the next turn
                    r.pid = -1;
                }
            } else if (n == 0 || errno != EINTR) {
                ::close(r.fd);
                r.fd = -1;
            }
        }
        // A helper whose answer was whole, or too long, is done with.
        std::erase_if(running, [](const Running& r) { return r.pid < 0; });
    }
    return replies;
}

}  // namespace HelperProcess
