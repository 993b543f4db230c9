// The program run with HOME=/ (or a HOME that leads there) refuses at
// start-up, whatever it was asked to do, and changes nothing. It runs in a
// root of its own made for the test, so even a refusal that failed could
// reach nothing of the machine's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/mount_namespace.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Outcome of one run: the exit status (death by a signal shows as 128 plus the signal number) and
// everything the program wrote to stdout and to stderr.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the program built beside the tests with exactly this environment.
Ran runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    // argv[0] is the full path of the built program, taken from the build-time
    // VESSILTANE_BINARY_DIR.
    const std::string binary = std::string(VESSILTANE_BINARY_DIR) + "/vessiltane";
    std::vector<std::string> args{binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is copied because data() on a const string gives only const char*, and
    // execve's array wants char*; the copies live until this function returns, so they outlive the
    // child's execve.
    std::vector<std::string> env = environment;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child gets only the given environment, nothing inherited from the test. If execve fails,
    // _exit(127) keeps the child out of the test's own code and destructors.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // O_TRUNC empties both files on each run, so one case's output never mixes with the last.
        // snapshot skips /tmp, so writing them is not counted as a change.
        int out = ::open("/tmp/out.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
        int err = ::open("/tmp/err.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    Ran ran;
    int status = 0;
    // waitpid is retried only when a signal interrupted it; any other error ends the loop with
    // status still 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by SIGKILL (9) reads as 137, so a crash can never pass for the expected
    // exit 1.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after the child has ended, so they hold all of its output.
    ran.out = readFile("/tmp/out.txt");
    ran.err = readFile("/tmp/err.txt");
    return ran;
}

// Every file below the folder with its contents, and every folder.
std::map<std::string, std::string> snapshot(const fs::path& top) {
    // An ordered map, so two snapshots of the same tree compare equal with ==.
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().native();
        // rfind(x, 0) == 0 is a prefix test. /usr, /proc, /dev, /tmp, the source tree and anything
        // under /work are neither recorded nor entered: disable_recursion_pending stops the
        // descent into the entry just reached.
        if (path == "/usr" || path == "/proc" || path == "/dev" || path == "/tmp" ||
            path.rfind(VESSILTANE_SOURCE_DIR, 0) == 0 || path.rfind("/work", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        // Anything that is not a regular file counts as "<folder>". Additions and removals show
        // up, and so do changed contents of regular files. The iterator does not follow /home-link
        // by default, so the loop back to / is not walked.
        seen[path] = it->is_regular_file() ? readFile(it->path()) : std::string("<folder>");
    }
    return seen;
}

// Adds nothing to TestEnv; the test uses its tmp() and file helpers.
class HomeAtStartUp : public TestEnv {};

}  // namespace

// The whole body runs inside a private mount namespace and root. It returns a text of problems,
// and the outer test checks that this text is empty.
TEST_F(HomeAtStartUp, TheWholeDiskAsHomeIsRefusedWithOneLineAndNothingChanges) {
    makeFolders(tmp() / "root");
    const std::string jail = (tmp() / "root").native();
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        // Without a root of its own the case returns a failure and never runs the program against
        // the real disk.
        if (auto error = enterThrowawayRoot(jail); !error.empty()) return "no root of its own: " + error;
        // What a clean run as root with HOME=/ took: the user's Trash, the
        // system's caches and logs, a launch agent.
        writeFile("/.Trash/old report.pdf", "report");
        writeFile("/Library/Caches/com.example.app/cache.db", "cache");
        writeFile("/Library/Logs/old.log", "log");
        writeFile("/Library/LaunchAgents/com.example.agent.plist", "<plist version=\"1.0\"><dict/></plist>");
        // Sixty days back (24 × 60 hours), so a run that got past the refusal would find these
        // files old.
        const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 60);
        for (const char* p : {"/Library/Caches/com.example.app", "/Library/Logs/old.log", "/.Trash/old report.pdf"})
            setTimes(p, old);
        // HOME=/home-link reaches / only through this link; the expected message names both the
        // link and the place it leads to.
        makeSymlink("/", "/home-link");
        // The folder named by VESSILTANE_ROOT in one case, so that case does not differ from the
        // others only by a missing folder.
        writeFile("/root-for-tests/.keep", "");
        // Taken after all the setup, so any difference later comes from the program alone.
        const auto before = snapshot("/");

        std::string problems;
        // Failures are collected rather than stopping the test, so every case runs; the lambda's
        // return value becomes run.failure.
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) problems += what + "\n";
        };
        const std::string refusal = "vessiltane: HOME is \"/\", the whole disk, not a home folder\n";
        struct Case {
            std::vector<std::string> arguments;
            std::vector<std::string> environment;
            std::string err;
        } cases[] = {
            {{"clean", "--apply"}, {"HOME=/"}, refusal},
            {{"clean", "--apply", "--include-review", "--allow-admin"}, {"HOME=/"}, refusal},
            {{"clean", "--apply", "--json", "--modules", "systemJunk,trashBins"}, {"HOME=/"}, refusal},
            {{"scan"}, {"HOME=/"}, refusal},
            {{"clean", "--apply"}, {"HOME=//"}, "vessiltane: HOME is \"//\", the whole disk, not a home folder\n"},
            {{"clean", "--apply"}, {"HOME=/home-link"},
             "vessiltane: HOME is \"/home-link\" (really \"/\"), the whole disk, not a home folder\n"},
            {{"clean", "--apply"}, {"HOME=/", "VESSILTANE_ROOT=/root-for-tests"}, refusal},
            {{"clean", "--apply"}, {"HOME=/Library"}, "vessiltane: HOME is \"/Library\", a system folder, not a home folder\n"},
            // Not a command: the window and the diagnostic switches refuse too.
            {{}, {"HOME=/"}, refusal},
            {{"--diagnose"}, {"HOME=/"}, refusal},
            {{"--scan-malware"}, {"HOME=/"}, refusal},
        };
        for (const auto& c : cases) {
            // Labels a failure with the arguments and then the environment in brackets, e.g. "
            // clean --apply [HOME=/]".
            std::string said;
            for (const auto& a : c.arguments) said += " " + a;
            for (const auto& e : c.environment) said += " [" + e + "]";
            Ran ran = runProgram(c.arguments, c.environment);
            // Every refusal must exit 1; 127 would mean execve itself failed.
            expect(ran.status == 1, said + ": exit " + std::to_string(ran.status));
            expect(ran.err == c.err, said + ": stderr " + ran.err.substr(0, 300));
            // With --json the refusal is also written to stdout as a JSON document; without it,
            // stdout must stay empty.
            const bool json = std::find(c.arguments.begin(), c.arguments.end(), "--json") != c.arguments.end();
            if (json) {
                // With exceptions off, text that is not JSON becomes a discarded value and is
                // reported, not thrown. value("ok", true) defaults to true, so a missing "ok" also
                // fails.
                auto document = nlohmann::json::parse(ran.out, nullptr, false);
                expect(!document.is_discarded() && document.value("ok", true) == false &&
                           document.value("error", "") == "invalid_home" && document.value("reason", "") == "whole_disk",
                       said + ": stdout " + ran.out.substr(0, 300));
            } else {
                expect(ran.out.empty(), said + ": stdout " + ran.out.substr(0, 300));
            }
        }
        // Help touches no home.
        Ran help = runProgram({"help"}, {"HOME=/"});
        // help must still work with HOME=/: exit 0, and output that starts with "Vessiltane".
        expect(help.status == 0 && help.out.rfind("Vessiltane", 0) == 0, "help: exit " + std::to_string(help.status));
        // Compared after every run, help included, so a change made by any one of them shows up.
        expect(snapshot("/") == before, "the files changed");
        return problems;
    });
    // Skips, rather than fails, where the machine gives no mount namespace.
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    // An empty failure means the private root was entered and every expectation held.
    EXPECT_EQ(run.failure, "");
}
