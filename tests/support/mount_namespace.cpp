#include "support/mount_namespace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#endif

#include "platform/work_pool.h"

namespace testing_support {
namespace {

// The write end on which a child names the processes to kill with it.
int companionsPipe = -1;
std::vector<pid_t> companions;

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// A process's state letter and parent, as /proc tells them.
struct ProcessState {
    char state = 0;
    pid_t parent = 0;
};

std::optional<ProcessState> stateOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return std::nullopt;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(text, ')');  // the name may hold anything
    if (!close || size_t(close - text) + 4 > n) return std::nullopt;
    ProcessState out;
    int ppid = 0;
    if (std::sscanf(close + 1, " %c %d", &out.state, &ppid) != 2) return std::nullopt;
    out.parent = pid_t(ppid);
    return out;
}

// Whether the process is (still) a child of that parent: a pid it has waited
// for may be anyone's now.
bool isChildOf(pid_t pid, pid_t parent) {
    const auto state = stateOf(pid);
    return state && state->parent == parent;
}

// In the child, once the body is done: its companions go first, then every
// process it started is waited for (a helper blocked on a stand-in volume
// ends once the volume's server is gone), for a while at most.
void endCompanions() {
    // Only one still a child here: a pid already waited for may be anyone's now.
    for (pid_t pid : companions)
        if (::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(pid, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid < 0) break;  // no child left
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void killWithChild(pid_t pid) {
    companions.push_back(pid);
    if (companionsPipe >= 0) writeAll(companionsPipe, std::to_string(pid) + "\n");
}

bool childProcessesEnded(std::chrono::milliseconds limit) {
    const pid_t self = ::getpid();
    auto oneGoing = [self] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().native();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const auto state = stateOf(pid_t(std::atoi(name.c_str())));
            // Z: ended, not yet reaped; X: on its way out of the table.
            if (state && state->parent == self && state->state != 'Z' && state->state != 'X') return true;
        }
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + limit;
    while (oneGoing()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

NamespaceRun inOwnMountNamespace(const std::function<std::string()>& body, std::chrono::seconds limit) {
    NamespaceRun run;
#ifndef __linux__
    (void)body;
    (void)limit;
    run.unavailable = "mount namespaces are a Linux facility";
    return run;
#else
    if (::geteuid() != 0) {
        run.unavailable = "making a mount namespace needs root";
        return run;
    }
    int result[2], pids[2];
    if (::pipe2(result, O_CLOEXEC) != 0 || ::pipe2(pids, O_CLOEXEC) != 0) {
        run.failure = failed("pipe");
        return run;
    }
    // A pool thread still letting go of memory would leave the allocator's
    // lock held in the child.
    WorkPool::waitUntilIdle();
    const pid_t child = ::fork();
    if (child < 0) {
        run.failure = failed("fork");
        return run;
    }
    if (child == 0) {
        ::close(result[0]);
        ::close(pids[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A process the body's programs leave behind (a helper blocked on a
        // stand-in volume) comes to the child, which waits for it at the end.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        companionsPipe = pids[1];
        std::string said;
        if (::unshare(CLONE_NEWNS) != 0) said = "U" + failed("unshare(CLONE_NEWNS)");
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            said = "U" + failed("making the mounts private");
        else {
            const std::string outcome = body();
            if (!outcome.empty()) said = "F" + outcome;
        }
        endCompanions();
        writeAll(result[1], said);
        ::_exit(said.empty() ? 0 : 1);
    }
    ::close(result[1]);
    ::close(pids[1]);

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool hung = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, limit, [&] { return done; })) return;
        hung = true;
        // What the child is blocked on goes first, so the child can end.
        ::fcntl(pids[0], F_SETFL, O_NONBLOCK);
        const std::string listed = readAll(pids[0]);
        size_t at = 0;
        while (at < listed.size()) {
            size_t end = listed.find('\n', at);
            if (end == std::string::npos) break;
            const pid_t companion = pid_t(std::atoi(listed.substr(at, end - at).c_str()));
            if (companion > 0 && isChildOf(companion, child)) ::kill(companion, SIGKILL);
            at = end + 1;
        }
        ::kill(child, SIGKILL);
    });
    const std::string said = readAll(result[0]);
    ::close(result[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    watch.join();
    ::close(pids[0]);
    if (hung) run.failure = "the child ran past " + std::to_string(limit.count()) + " s and was killed";
    else if (!said.empty() && said.front() == 'U') run.unavailable = said.substr(1);
    else if (!said.empty()) run.failure = said.substr(1);
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.failure = "the child ended with status " + std::to_string(status);
    return run;
#endif
}

std::string enterThrowawayRoot(const std::string& folder) {
#ifndef __linux__
    return "a root of its own is made with Linux mount namespaces";
#else
    namespace fs = std::filesystem;
    const std::string jail = folder;
    if (::mount("vessiltane-throwaway", jail.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return failed("mounting the new root");
    auto readOnlyBind = [&](const std::string& from) -> std::string {
        const std::string to = jail + from;
        std::error_code ec;
        fs::create_directories(to, ec);
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return failed("binding " + from);
#ifdef MOUNT_ATTR_RDONLY
        mount_attr readOnly{};
        readOnly.attr_set = MOUNT_ATTR_RDONLY;
        if (::mount_setattr(AT_FDCWD, to.c_str(), AT_RECURSIVE, &readOnly, sizeof readOnly) != 0)
            return failed("making " + from + " read-only");
#else
        if (::mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return failed("making " + from + " read-only");
#endif
        return "";
    };
    // The programs and libraries, where merged folders are links into /usr.
    for (const char* top : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st{};
        if (::lstat(top, &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(top, target, sizeof target - 1);
            if (n <= 0) return failed(std::string("reading the link ") + top);
            target[n] = '\0';
            if (::symlink(target, (jail + top).c_str()) != 0) return failed(std::string("linking ") + top);
        } else if (S_ISDIR(st.st_mode)) {
            if (auto error = readOnlyBind(top); !error.empty()) return error;
        }
    }
    const std::string source = fs::path(VESSILTANE_SOURCE_DIR).lexically_normal().native();
    const std::string build = fs::path(VESSILTANE_BINARY_DIR).lexically_normal().native();
    if (auto error = readOnlyBind(source); !error.empty()) return error;
    if (build.rfind(source + "/", 0) != 0)
        if (auto error = readOnlyBind(build); !error.empty()) return error;
    const std::string dev = jail + "/dev";
    ::mkdir(dev.c_str(), 0755);
    for (const char* node : {"null", "zero", "urandom"}) {
        const std::string at = dev + "/" + node;
        int fd = ::open(at.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) return failed("making " + at);
        ::close(fd);
        if (::mount((std::string("/dev/") + node).c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return failed(std::string("binding /dev/") + node);
    }
    const std::string proc = jail + "/proc";
    ::mkdir(proc.c_str(), 0555);
    if (::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return failed("mounting /proc");
    const std::string tmp = jail + "/tmp";
    ::mkdir(tmp.c_str(), 01777);
    ::chmod(tmp.c_str(), 01777);
    // Seen from inside only: proof that the root really changed.
    const std::string marker = "/.vessiltane-throwaway-root";
    int fd = ::open((jail + marker).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return failed("writing the marker");
    ::close(fd);
    if (::chroot(jail.c_str()) != 0) return failed("chroot");
    if (::chdir("/") != 0) return failed("chdir");
    if (::access(marker.c_str(), F_OK) != 0) return "the new root is not in place";
    return "";
#endif
}

}  // namespace testing_support
