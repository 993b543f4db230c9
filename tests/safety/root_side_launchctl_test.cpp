// The root side switches a system daemon off before its file goes, and reads
// launchctl as a tool that can fail: only its own answer that it knows no
// such service means no job runs. Killed, ended for its time, refusing with
// another status or saying nothing, it says nothing of the job, so the file
// stays and the line names the failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "engine/root/root_side.h"
#include "engine/root/system_daemons.h"
#include "platform/command_runner.h"
#include "platform/locations.h"
#include "safety/root_requests.h"
#include "support/launchctl_stand_in.h"
#include "support/test_env.h"

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RootSideLaunchctl : public TestEnv {
protected:
    const std::string label_ = "com.vendor.daemon";
    const std::string seen_ = "/Library/LaunchDaemons/com.vendor.daemon.plist";
    fs::path plist() const { return sys(seen_); }

    std::string request() const {
        return "vessiltane-removal 5\nuid " + std::to_string(::getuid()) + "\nrating review\n" + measuredLine(plist()) +
               "unload " + label_ + "\npath " + plist().native() + "\nend\n";
    }
};

TEST_F(RootSideLaunchctl, AFailingLaunchctlKeepsTheDaemonsFileAndSaysWhatFailed) {
    const std::string me = std::to_string(::getuid());
    const std::string print = me + " print system/" + label_;
    const std::string bootout = me + " bootout system/" + label_;
    const std::string stays = ", so its file stays\n";
    struct Case {
        const char* what;
        std::string whenPrinting;  // shell text the stand-in runs first on every print
        std::string onBootout;
        bool keepsRunning;
        std::string output;
        std::vector<std::string> calls;
    } cases[] = {
        {"print is killed", "kill -9 $$", "", false,
         "failed 0 launchctl print system/" + label_ + " was ended by signal 9" + stays, {print}},
        {"print refuses with another status", "echo 'Bad request.' >&2; exit 5", "", false,
         "failed 0 launchctl print system/" + label_ + " exited with status 5 (Bad request.)" + stays, {print}},
        {"print exits as for no service, without saying so", "exit 113", "", false,
         "failed 0 launchctl print system/" + label_ + " exited with status 113" + stays, {print}},
        {"print says nothing of where it runs from", "exit 0", "", false,
         "failed 0 launchctl does not say where " + label_ + " runs from" + stays, {print}},
        // Booted out, the job's second print is killed: whether it still
        // runs is not known, so it is not reported gone.
        {"the print after the bootout is killed", "if [ -f \"$state.booted\" ]; then kill -9 $$; fi",
         "touch \"$state.booted\"", false,
         "failed 0 launchctl print system/" + label_ + " was ended by signal 9" + stays, {print, bootout, print}},
        {"the bootout fails and the job runs on", "", "echo 'Boot-out failed: 5: Input/output error' >&2; exit 5", true,
         "failed 0 launchd still runs " + label_ + " (launchctl bootout system/" + label_ +
             " exited with status 5 (Boot-out failed: 5: Input/output error))" + stays,
         {print, bootout, print}},
        // Its own answer that there is no such job, after a bootout that
        // failed: the job is gone, and so may its file be.
        {"the bootout fails but the job is gone", "", "rm -f \"$state/$label\"; exit 5", true, "removed 0\n",
         {print, bootout, print}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(plist(), "<plist/>");
        const fs::path folder = tmp() / ("launchd" + std::to_string(index++));
        const LaunchctlStandIn launchctl(folder, c.onBootout, c.keepsRunning);
        launchctl.load(label_, seen_);
        if (!c.whenPrinting.empty()) launchctl.whenPrinting(c.whenPrinting);
        EXPECT_EQ(RootSide::run(request(), ::getuid()).output, c.output);
        EXPECT_EQ(existsItself(plist()), c.output != "removed 0\n");
        EXPECT_EQ(launchctl.calls(), c.calls);
    }
}

// A launchctl that never answers is ended at its time, and the file of the
// daemon it could not speak for stays; so does one whose bootout hangs.
TEST_F(RootSideLaunchctl, ALaunchctlThatNeverAnswersIsEndedAtItsTime) {
    struct Case {
        const char* what;
        std::string whenPrinting;
        std::string onBootout;
        std::string failure;
    } cases[] = {
        {"print hangs", "exec sleep 1000", "",
         "launchctl print system/" + label_ + " did not answer within 1 second and was ended, so its file stays"},
        {"bootout hangs", "", "exec sleep 1000",
         "launchctl bootout system/" + label_ + " did not answer within 1 second and was ended, so its file stays"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(plist(), "<plist/>");
        const LaunchctlStandIn launchctl(tmp() / ("hung" + std::to_string(index++)), c.onBootout);
        launchctl.load(label_, seen_);
        if (!c.whenPrinting.empty()) launchctl.whenPrinting(c.whenPrinting);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(SystemDaemons::switchOff(label_, plist().native(), 400ms), c.failure);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
    EXPECT_TRUE(existsItself(plist()));
}

// Root hands launchctl nothing of its own environment: what a caller of the
// authorization tool set there never reaches a tool run as root.
TEST_F(RootSideLaunchctl, LaunchctlRunsWithAnEnvironmentOfRootsOwnMaking) {
    writeFile(plist(), "<plist/>");
    const LaunchctlStandIn launchctl(tmp() / "env");
    launchctl.load(label_, seen_);
    const fs::path seenEnvironment = tmp() / "environment";
    launchctl.whenPrinting("env > " + CommandRunner::quote(seenEnvironment.native()));
    ::setenv("LD_PRELOAD", "/nonexistent/evil.so", 1);
    ::setenv("VESSILTANE_CALLER", "set by the caller", 1);
    const auto run = RootSide::run(request(), ::getuid());
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("VESSILTANE_CALLER");
    EXPECT_EQ(run.output, "removed 0\n");
    const std::string environment = readFile(seenEnvironment);
    EXPECT_NE(environment.find("PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("LD_PRELOAD"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("VESSILTANE_CALLER"), std::string::npos) << environment;
}
