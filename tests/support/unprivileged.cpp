#include "support/unprivileged.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/removal/admin.h"
#include "support/privileged_shell.h"
#include "platform/work_pool.h"

namespace testing_support {

namespace {

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads up to and without the next line feed; nothing at the end of the stream.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

bool readExactly(int fd, std::string& out, size_t length) {
    out.resize(length);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, out.data() + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool sendBlock(int socket, const std::string& bytes) {
    return writeAll(socket, std::to_string(bytes.size()) + "\n") && writeAll(socket, bytes);
}

std::optional<std::string> readBlock(int socket) {
    auto length = readLine(socket);
    std::string bytes;
    if (!length || !readExactly(socket, bytes, std::stoul(*length))) return std::nullopt;
    return bytes;
}

// The child's side of a batch: once it has handed over the command as it
// would to the authorization tool, and while the tool would show its prompt,
// the child does what it was given to do then; then the command goes to the
// root side, which answers with the status and the output. A command that
// answers back is asked, through the same socket, for its reply to what it
// has said so far.
void sendBatchesTo(int socket, std::function<void()> duringPrompt) {
    Admin::setPrivilegedBackendForTesting([socket, duringPrompt](const Admin::RootCommand& command,
                                                                 const std::optional<std::string>&) {
        Admin::Result r;
        const Admin::RootCommand handed = command;
        if (duringPrompt) duringPrompt();
        if (!writeAll(socket, std::to_string(handed.arguments.size()) + "\n")) return r;
        for (const auto& argument : handed.arguments)
            if (!sendBlock(socket, argument)) return r;
        if (!sendBlock(socket, handed.input)) return r;
        if (!writeAll(socket, handed.reply ? "converse\n" : "plain\n")) return r;
        for (;;) {
            auto word = readLine(socket);
            if (!word) return r;
            if (*word == "ask") {
                auto said = readBlock(socket);
                if (!said) return r;
                const std::optional<std::string> reply = handed.reply(*said);
                if (!(reply ? writeAll(socket, "say\n") && sendBlock(socket, *reply) : writeAll(socket, "wait\n")))
                    return r;
                continue;
            }
            auto output = readBlock(socket);
            if (!output) return r;
            r.output = *output;
            r.exitStatus = std::stoi(*word);
            r.ok = r.exitStatus == 0;
            return r;
        }
    });
}

// The root side: runs each command handed over as the authorization tool
// would, for the child's user, until the child closes its end, and keeps what
// it ran.
void serveBatches(int socket, uid_t child, std::vector<Admin::RootCommand>* ran) {
    while (auto count = readLine(socket)) {
        Admin::RootCommand command;
        for (unsigned long k = std::stoul(*count); k > 0; --k) {
            auto argument = readBlock(socket);
            if (!argument) return;
            command.arguments.push_back(*argument);
        }
        auto input = readBlock(socket);
        auto mode = readLine(socket);
        if (!input || !mode) return;
        command.input = *input;
        if (ran) ran->push_back(command);
        if (*mode == "converse")
            command.reply = [socket](std::string_view said) -> std::optional<std::string> {
                if (!writeAll(socket, "ask\n") || !sendBlock(socket, std::string(said))) return std::string();
                auto answer = readLine(socket);
                if (!answer || *answer != "say") return std::nullopt;
                return readBlock(socket).value_or(std::string());
            };
        Admin::Result r = runLikeTheAuthorizationTool(command, {}, child);
        writeAll(socket, std::to_string(r.exitStatus) + "\n" + std::to_string(r.output.size()) + "\n" + r.output);
    }
}

// How long a child may take before it counts as hung: far beyond what any
// body needs on a loaded machine, well inside CTest's limit for the test.
constexpr auto kHungAfter = std::chrono::seconds(150);

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What every thread of a child that stopped moving is doing: its name, the
// kernel's wait channel, the system call it sits in and its kernel stack, and
// the user-space stacks when gdb is there to tell them.
std::string describeHungChild(pid_t pid) {
    std::string out;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        out += "thread " + task.path().filename().string() + " " + fileText(task.path() / "comm");
        out += "  wchan " + fileText(task.path() / "wchan") + "\n";
        out += "  syscall " + fileText(task.path() / "syscall");
        out += fileText(task.path() / "stack");
    }
    if (std::filesystem::exists("/usr/bin/gdb")) {
        const std::string command = "/usr/bin/gdb -p " + std::to_string(pid) +
                                    " -batch -nx -ex 'thread apply all bt' 2>&1";
        if (FILE* gdb = ::popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, gdb)) > 0) out.append(buf, n);
            ::pclose(gdb);
        }
    }
    return out;
}

// Kills the child once it has run for kHungAfter, after describing what its
// threads were doing, so a hang fails its test at once with what caused it
// instead of running into CTest's limit with nothing to show.
class HangWatch {
public:
    explicit HangWatch(pid_t pid) : thread_([this, pid] {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, kHungAfter, [this] { return finished_; })) return;
        description_ = describeHungChild(pid);
        ::kill(pid, SIGKILL);
    }) {}

    // The child has ended (or is about to be waited for): no watch any more.
    // What was seen, when the child was killed as hung.
    std::string finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
        return description_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::string description_;
    std::thread thread_;
};

std::string runChild(const std::function<std::string()>& body, bool rootBatches, const std::function<void()>& duringPrompt,
                     std::vector<Admin::RootCommand>* ranAsRoot) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    int batch[2] = {-1, -1};
    if (rootBatches && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, batch) != 0) return "socketpair failed";
    // The walks the test ran before may still have pool threads letting go
    // of memory; a child forked then would find the allocator's lock held.
    WorkPool::waitUntilIdle();
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        if (rootBatches) {
            ::close(batch[0]);
            sendBatchesTo(batch[1], duringPrompt);
        }
        std::string result;
        if (::getuid() == 0) {
            gid_t none[1] = {gid_t(kUnprivilegedId)};
            if (::setgroups(1, none) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0)
                result = "could not drop privileges";
        }
        if (result.empty()) result = body();
        if (!result.empty()) {
            ssize_t ignored = ::write(fds[1], result.data(), result.size());
            (void)ignored;
        }
        ::close(fds[1]);
        ::_exit(result.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    HangWatch watch(pid);
    if (rootBatches) {
        ::close(batch[1]);
        serveBatches(batch[0], kUnprivilegedId, ranAsRoot);
        ::close(batch[0]);
    }
    std::string message;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) message.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string hung = watch.finish();
    if (!hung.empty()) {
        const std::string message = "child hung for " + std::to_string(kHungAfter.count()) + " s and was killed:\n" + hung;
        // Also as lines of its own: the test's expectation prints it escaped.
        std::fputs((message + "\n").c_str(), stderr);
        return message;
    }
    if (WIFSIGNALED(status)) return "child died with signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0 && message.empty()) return "child failed";
    return message;
}

}  // namespace

std::string inUnprivilegedChild(const std::function<std::string()>& body) { return runChild(body, false, {}, nullptr); }

std::string inUnprivilegedChildWithRootBatches(const std::function<std::string()>& body,
                                               const std::function<void()>& duringPrompt,
                                               std::vector<Admin::RootCommand>* ranAsRoot) {
    return runChild(body, true, duringPrompt, ranAsRoot);
}

}  // namespace testing_support
