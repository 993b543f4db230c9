// What runs as root starts its tools directly: no shell reads its words,
// nothing of the caller's environment or input reaches it, and no tool holds
// its caller past its time.
#include "platform/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/test_env.h"

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

CommandRunner::Program shell(std::string script, std::chrono::milliseconds limit = 10s) {
    return {"/bin/sh", {"-c", std::move(script)}, {"PATH=/usr/bin:/bin"}, limit};
}

// Whether a process is no more (or only waits to be reaped).
bool ended(pid_t pid) {
    for (int k = 0; k < 200; ++k) {
        if (::kill(pid, 0) != 0) return true;
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

class CommandRunnerDirect : public TestEnv {};

TEST_F(CommandRunnerDirect, TheWordsReachTheProgramAsGivenWithItsOwnEnvironmentAndNoInput) {
    ::setenv("VESSILTANE_INHERITED", "from the caller", 1);
    const std::vector<std::string> words = {"$(touch pwned)", "`id`", "a;b|c&d", "it's", "", "line\nfeed", "*"};
    CommandRunner::Program printf{"/usr/bin/printf", {"[%s]"}, {"ONLY=this"}, 10s};
    printf.arguments.insert(printf.arguments.end(), words.begin(), words.end());
    auto r = CommandRunner::runDirectly(printf);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, "[$(touch pwned)][`id`][a;b|c&d][it's][][line\nfeed][*]");
    EXPECT_FALSE(fs::exists(tmp() / "pwned"));

    auto env = CommandRunner::runDirectly({"/usr/bin/env", {}, {"ONLY=this", "LC_ALL=C"}, 10s});
    EXPECT_EQ(env.output, "ONLY=this\nLC_ALL=C\n");

    // Its standard input is the null device, never the caller's.
    auto cat = CommandRunner::runDirectly({"/bin/cat", {}, {}, 10s});
    EXPECT_TRUE(cat.ok);
    EXPECT_EQ(cat.output, "");
    ::unsetenv("VESSILTANE_INHERITED");
}

TEST_F(CommandRunnerDirect, HowItEndedIsTheResultAndSaysSo) {
    struct Case {
        const char* what;
        CommandRunner::Program program;
        bool ok;
        int status;
        std::string failure;
    };
    const Case cases[] = {
        {"succeeds", shell("echo out; echo err >&2"), true, 0, ""},
        {"exits 113", shell("exit 113"), false, 113, "exited with status 113"},
        {"killed", shell("kill -9 $$"), false, 128 + 9, "was ended by signal 9"},
        {"relative path", {"bin/launchctl", {}, {}, 10s}, false, -1,
         "could not be started: Not an absolute path to a program: bin/launchctl"},
        {"missing", {"/nonexistent/launchctl", {}, {}, 10s}, false, -1,
         "could not be started: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = CommandRunner::runDirectly(c.program);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(CommandRunner::failureText(r, c.program), c.failure);
        if (c.ok) {
            EXPECT_EQ(r.output, "out\nerr\n");
        }
    }
}

// A tool that never answers, one that keeps its output open through a child,
// and one that closes its output and lives on: each is ended at its time,
// with what it started.
TEST_F(CommandRunnerDirect, AToolPastItsTimeIsEndedWithWhatItStarted) {
    const fs::path kid = tmp() / "kid";
    const std::string record = "echo $$ > '" + (tmp() / "self").native() + "'; ";
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"never answers", record + "sleep 100"},
        {"a child holds its output", record + "sleep 100 & echo $! > '" + kid.native() + "'; wait"},
        {"closes its output and lives on", record + "exec >&- 2>&-; sleep 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(kid);
        const auto program = shell(c.script, 300ms);
        const auto started = std::chrono::steady_clock::now();
        auto r = CommandRunner::runDirectly(program);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(r.timedOut);
        EXPECT_FALSE(r.ok);
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 5s);
        EXPECT_EQ(CommandRunner::failureText(r, program), "did not answer within 1 second and was ended");
        const std::string self = readFile(tmp() / "self");
        ASSERT_FALSE(self.empty());
        EXPECT_TRUE(ended(pid_t(std::stol(self))));
        if (fs::exists(kid)) {
            EXPECT_TRUE(ended(pid_t(std::stol(readFile(kid)))));
        }
    }
}
