// Removing a startup item deletes its property list: the ignore list, the
// protected system locations and links hold on that road too, checked before
// anything runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "engine/removal/admin.h"
#include "engine/ignores.h"
#include "modules/protection/login_items.h"
#include "platform/user.h"
#include "safety/removal_safety.h"
#include "support/launchctl_stand_in.h"
#include "support/privileged_shell.h"

using namespace testing_support;
using Scope = LoginEntry::Scope;

namespace {

// launchctl never runs in a test: every command line is recorded and answered
// as done. A privileged batch runs with a plain shell (started here, since
// the recording runner stands in for Admin::run) in the test's folder.
struct StartupCommands {
    std::shared_ptr<std::vector<std::string>> commands = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> rootScripts = std::make_shared<std::vector<std::string>>();

    // The shell starts in workingFolder when one is given, else in the process's working folder.
    void install(const std::filesystem::path& workingFolder = {}) const {
        Admin::setRunnerForTesting([commands = commands](const std::string& commandLine, bool) {
            commands->push_back(commandLine);
            Admin::Result r;
            r.ok = true;
            r.exitStatus = 0;
            return r;
        });
        Admin::setPrivilegedBackendForTesting([rootScripts = rootScripts, workingFolder](
                                                  const Admin::RootCommand& command, const std::optional<std::string>&) {
            // A script as its text, a removal batch as its request.
            const bool script = command.arguments.size() == 3 && command.arguments[0] == "/bin/sh";
            rootScripts->push_back(script ? command.arguments[2] : command.input);
            if (script) {
                Admin::Result r;
                r.ok = true;  // answered, never run
                return r;
            }
            return runPastTheRecordingRunner(command, workingFolder);
        });
    }
};

LoginEntry entryFor(Scope scope, const ScanItem& item) {
    LoginEntry e;
    e.scope = scope;
    e.name = item.name.empty() ? "com.vendor.job" : item.name;
    e.id = std::string(LoginEntry::rawValue(scope)) + ":" + e.name;
    e.plistURL = item.url;
    e.plistMeasured = item.measured;
    return e;
}

// Every launchctl command switches a job off: a side effect of the removal.
RemovalRoad startupRoad(const char* name, Scope scope) {
    return RemovalRoad{.name = name,
                       .remove =
                           [scope](const std::vector<ScanItem>& items) {
                               StartupCommands commands;
                               commands.install();
                               betweenScanAndRemoval();
                               for (const auto& item : items) LoginItems::remove(entryFor(scope, item));
                               for (const auto& command : *commands.commands) noteSideEffect(command);
                           },
                       .takesRating = false,
                       .hasSideEffects = true,
                       .systemPlacesOnly = LoginEntry::needsAdmin(scope)};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(StartupItems, EveryRoad,
                         testing::Values(startupRoad("userAgent", Scope::userAgent),
                                         startupRoad("systemDaemon", Scope::systemDaemon)),
                         roadName);

class LoginItemRemovalSafety : public RemovalSafety {
protected:
    void SetUp() override {
        RemovalSafety::SetUp();
        User::setUidForTesting(501);
        commands.install(tmp());
    }

    static LoginEntry entry(Scope scope, const std::filesystem::path& plist) {
        ScanItem i = item(plist);
        i.name = "com.vendor.job";
        return entryFor(scope, i);
    }

    // Removes a user agent's and a system daemon's property list, each listed
    // as it is, with meanwhile done to it while its job is switched off: by
    // the user's session while it disables an agent, by the daemon's own
    // tools (shell text, $plist its file) while root boots it out; check is
    // given the file, the removal's outcome and whether it was a daemon's.
    void removeWhileSwitchingOff(
        const std::function<void(const std::filesystem::path&)>& meanwhile, const std::string& meanwhileAsShell,
        const std::function<void(const std::filesystem::path&, const LoginItems::ActionOutcome&, bool)>& check) {
        const std::pair<Scope, std::filesystem::path> cases[] = {
            {Scope::userAgent, home() / "Library/LaunchAgents/com.vendor.job.plist"},
            {Scope::systemDaemon, sys("/Library/LaunchDaemons/com.vendor.job.plist")},
        };
        for (const auto& c : cases) {
            const std::filesystem::path& plist = c.second;
            const bool daemon = c.first == Scope::systemDaemon;
            SCOPED_TRACE(plist.native());
            writeFile(plist, "<plist/>");
            const LoginEntry listed = entry(c.first, plist);
            bool reached = false;
            Admin::setRunnerForTesting([&](const std::string& commandLine, bool) {
                Admin::Result r;
                if (commandLine.find(" print ") != std::string::npos) return r;  // launchd runs no such job
                if (commandLine.find(" disable ") != std::string::npos) {
                    meanwhile(plist);
                    reached = true;
                }
                r.ok = true;
                r.exitStatus = 0;
                return r;
            });
            const LaunchctlStandIn launchctl(tmp(), "plist=" + Admin::quote(plist.native()) + "; " + meanwhileAsShell);
            launchctl.load("com.vendor.job", "/Library/LaunchDaemons/com.vendor.job.plist");
            const auto outcome = LoginItems::remove(listed);
            if (daemon) reached = !launchctl.isLoaded("com.vendor.job");
            ASSERT_TRUE(reached);
            check(plist, outcome, daemon);
        }
    }

    StartupCommands commands;
};

TEST_F(LoginItemRemovalSafety, RefusalsComeBeforeAnyCommandAndNameTheirReason) {
    const auto userPlist = home() / "Library/LaunchAgents/com.vendor.job.plist";
    const auto daemonPlist = sys("/Library/LaunchDaemons/com.vendor.job.plist");
    writeFile(userPlist, "<plist/>");
    writeFile(daemonPlist, "<plist/>");
    ASSERT_EQ(Ignores::add((home() / "Library/LaunchAgents").string()), Ignores::Edit::changed);
    ASSERT_EQ(Ignores::add(daemonPlist.string()), Ignores::Edit::changed);
    const auto systemPlist = sys("/System/Library/LaunchDaemons/com.apple.job.plist");
    writeFile(systemPlist, "<plist/>");
    writeFile(tmp() / "elsewhere/com.vendor.job.plist", "<plist/>");
    makeSymlink(tmp() / "elsewhere", sys("/Library/LaunchAgents"));

    struct Case {
        Scope scope;
        std::filesystem::path plist;
        const char* message;
    } cases[] = {
        {Scope::userAgent, userPlist, "On the ignore list"},
        {Scope::systemDaemon, daemonPlist, "On the ignore list"},
        {Scope::systemDaemon, systemPlist, "Protected item"},
        {Scope::userAgent, systemPlist, "Protected item"},
        {Scope::systemAgent, protectedPath, "Protected item"},
        // Named through a link to another folder: not the file the listing
        // stood for, wherever the link leads.
        {Scope::userAgent, linkToCanary / "precious.txt", "A folder on its path is a symbolic link"},
        {Scope::systemAgent, sys("/Library/LaunchAgents/com.vendor.job.plist"), "A folder on its path is a symbolic link"},
        // A file in the user's home is no system daemon's, and never root's to remove.
        {Scope::systemDaemon, linkToCanary / "precious.txt", "Not in a system place Vessiltane removes with administrator rights"},
    };
    for (const auto& c : cases) {
        auto outcome = LoginItems::remove(entry(c.scope, c.plist));
        EXPECT_FALSE(outcome.isSuccess()) << c.plist;
        EXPECT_EQ(outcome.message, c.message) << c.plist;
        EXPECT_TRUE(std::filesystem::exists(c.plist)) << c.plist;
    }
    // Not even switched off: a refused removal leaves the entry as it was.
    EXPECT_TRUE(commands.commands->empty());
    EXPECT_TRUE(commands.rootScripts->empty());
    EXPECT_FALSE(std::filesystem::exists(home() / ".Trash/com.vendor.job.plist"));
}

// An ignore list that is there but cannot be read may protect any entry: the
// removal is refused before the job is switched off, for a user agent and a
// system daemon alike.
TEST_F(LoginItemRemovalSafety, AnUnreadableIgnoreListRefusesBeforeAnyCommand) {
    const auto userPlist = home() / "Library/LaunchAgents/com.vendor.job.plist";
    const auto daemonPlist = sys("/Library/LaunchDaemons/com.vendor.job.plist");
    writeFile(userPlist, "<plist/>");
    writeFile(daemonPlist, "<plist/>");
    std::filesystem::remove(Ignores::fileURL());
    ASSERT_EQ(::mkfifo(Ignores::fileURL().c_str(), 0644), 0);
    Ignores::resetCache();
    for (const auto& [scope, plist] : {std::pair{Scope::userAgent, userPlist}, std::pair{Scope::systemDaemon, daemonPlist}}) {
        auto outcome = LoginItems::remove(entry(scope, plist));
        EXPECT_FALSE(outcome.isSuccess()) << plist;
        EXPECT_EQ(outcome.message, "The ignore list cannot be read") << plist;
        EXPECT_TRUE(std::filesystem::exists(plist)) << plist;
    }
    EXPECT_TRUE(commands.commands->empty());
    EXPECT_TRUE(commands.rootScripts->empty());
}

// The property list was replaced since the listing (another job's file now
// sits at its path): nothing is switched off, nothing is removed.
TEST_F(LoginItemRemovalSafety, AFileReplacedSinceTheListingRunsNothingAndStays) {
    const auto userPlist = home() / "Library/LaunchAgents/com.vendor.job.plist";
    const auto daemonPlist = sys("/Library/LaunchDaemons/com.vendor.job.plist");
    for (const auto& [scope, plist] : {std::pair{Scope::userAgent, userPlist}, std::pair{Scope::systemDaemon, daemonPlist}}) {
        writeFile(plist, "<plist/>");
        const LoginEntry listed = entry(scope, plist);
        std::filesystem::remove(plist);
        writeFile(plist, "<plist>another job</plist>");
        auto outcome = LoginItems::remove(listed);
        EXPECT_EQ(outcome.message, "Changed since the scan") << plist;
        EXPECT_EQ(readFile(plist), "<plist>another job</plist>");
    }
    EXPECT_TRUE(commands.commands->empty());
    EXPECT_TRUE(commands.rootScripts->empty());
}

// Switching the job off takes launchctl a while; an installer that writes
// the property list anew meanwhile leaves another file at the path. That
// file is neither moved to the Trash nor removed as root.
TEST_F(LoginItemRemovalSafety, AFileReplacedWhileTheJobIsSwitchedOffStays) {
    removeWhileSwitchingOff(
        [](const std::filesystem::path& plist) {
            std::filesystem::remove(plist);
            writeFile(plist, "<plist>another job</plist>");
        },
        "rm -f \"$plist\"; printf '%s' '<plist>another job</plist>' > \"$plist\"",
        [](const std::filesystem::path& plist, const LoginItems::ActionOutcome& outcome, bool) {
            EXPECT_FALSE(outcome.isSuccess()) << outcome.message;
            EXPECT_EQ(readFile(plist), "<plist>another job</plist>");
        });
    EXPECT_FALSE(std::filesystem::exists(home() / ".Trash/com.vendor.job.plist"));
}

// The property list is removed by someone else while the job is switched off
// (the vendor's own uninstaller): the removal did not remove it and does not
// say it did.
TEST_F(LoginItemRemovalSafety, AFileGoneWhileTheJobIsSwitchedOffIsNotReportedRemoved) {
    removeWhileSwitchingOff([](const std::filesystem::path& plist) { std::filesystem::remove(plist); },
                            "rm -f \"$plist\"",
                            [&](const std::filesystem::path& plist, const LoginItems::ActionOutcome& outcome, bool daemon) {
                                EXPECT_EQ(outcome, LoginItems::ActionOutcome::failure(plist.native() +
                                                                                      ": No longer there"))
                                    << outcome.message;
                                // An agent's file gone before the batch is never sent; a
                                // daemon goes off in the batch itself.
                                EXPECT_EQ(commands.rootScripts->empty(), !daemon);
                            });
    EXPECT_FALSE(std::filesystem::exists(home() / ".Trash/com.vendor.job.plist"));
}
