/*
 * Tests how startup entries are listed, reported and switched. The entries come from launchd
 * property list folders and from the background task dump, and are switched on, off or removed
 * through launchctl. The fixture puts the test's own hooks into Admin. Ordinary commands are
 * looked up by their exact command line in a table and recorded in order. Privileged commands are
 * recorded as their script text or batch request, together with their prompt, and answered by a
 * replaceable function. Each test then compares the exact shell text that would run, which
 * commands ran and in what order, and the outcome's message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "engine/removal/admin.h"
#include "engine/ignores.h"
#include "engine/root/system_daemons.h"
#include "support/launchctl_stand_in.h"
#include "modules/protection/login_items.h"
#include "platform/plist.h"
#include "platform/user.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"

using testing_support::readFile;
using testing_support::writeFile;
using Scope = LoginEntry::Scope;
namespace fs = std::filesystem;
using LoginItems::ActionOutcome;

namespace {

// One recorded runner call: the exact command line and whether stderr was merged into the output.
// The defaulted equality lets whole vectors of calls be compared in one EXPECT_EQ.
struct Call {
    std::string commandLine;
    bool mergeStderr;
    bool operator==(const Call&) const = default;
};

// Lets gtest print a Call readably when a vector comparison fails.
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{" << c.commandLine << ", " << (c.mergeStderr ? "merged" : "stdout") << "}";
}

// Builds a runner result whose exit status follows ok: 0 when it succeeded, 1 otherwise. The
// output is empty unless given.
Admin::Result answer(bool ok, std::string output = {}) {
    Admin::Result r;
    r.ok = ok;
    r.output = std::move(output);
    r.exitStatus = ok ? 0 : 1;
    return r;
}

// The answer for any command missing from the table: ok keeps its default, the exit status is 127
// and the shell's not-found text is the output. Actions that fail on such a command report this
// text as their message.
Admin::Result missingTool() {
    Admin::Result r;
    r.output = "sh: 1: /bin/launchctl: not found\n";
    r.exitStatus = 127;
    return r;
}

// Serializes a dictionary of keys to XML so it can be written as a property list file.
std::string plistText(std::map<std::string, Plist::Value> entries) {
    return Plist::toXml(Plist::Value::makeDict(std::move(entries)));
}

Plist::Value str(std::string s) { return Plist::Value::makeString(std::move(s)); }

}  // namespace

namespace LoginItems {
// Found by gtest through argument-dependent lookup in ActionOutcome's namespace, so a failed
// comparison shows success or failure with the message.
void PrintTo(const ActionOutcome& o, std::ostream* os) {
    *os << (o.isSuccess() ? "success(" : "failure(") << o.message << ")";
}
}  // namespace LoginItems

// Answers commands from a table (anything else as a missing tool) and records
// every command line, so the tests see exactly what would reach the shell.
class LoginItemsTest : public TestEnv {
protected:
    // Fixing the uid at 501 fixes the user domain, so every expected command names 'gui/501'. The
    // runner records the call before answering, so even unanswered commands appear in calls. Only
    // the commands whose output matters need a table entry.
    void SetUp() override {
        TestEnv::SetUp();
        User::setUidForTesting(501);
        Admin::setRunnerForTesting([this](const std::string& commandLine, bool merge) {
            calls.push_back({commandLine, merge});
            auto it = answers.find(commandLine);
            return it == answers.end() ? missingTool() : it->second;
        });
        // Every privileged request is recorded first and then answered by rootAnswer, which a test
        // may swap for runRemovalBatch.
        Admin::setPrivilegedBackendForTesting(
            [this](const Admin::RootCommand& command, const std::optional<std::string>& prompt) {
                // A script as its text, a removal batch as its request.
                const bool script = command.arguments.size() == 3 && command.arguments[0] == "/bin/sh";
                // A three-argument command starting with /bin/sh carries its script in the third
                // argument. Any other command carries its request in its input.
                rootScripts.push_back(script ? command.arguments[2] : command.input);
                rootPrompts.push_back(prompt);
                return rootAnswer(command);
            });
    }
    // The hooks capture this, so they are cleared before the base teardown. Later tests must not
    // call into a fixture that no longer exists.
    void TearDown() override {
        Admin::setRunnerForTesting(nullptr);
        Admin::setPrivilegedBackendForTesting(nullptr);
        TestEnv::TearDown();
    }

    std::filesystem::path userAgents() const { return home() / "Library/LaunchAgents"; }

    // Builds an entry the way the listing would. The id is the scope's raw value, a colon and the
    // label, for example "User Launch Agent:com.example.sync". The file is measured before the
    // path is moved into plistURL, because the move leaves plist unusable.
    LoginEntry launchdEntry(Scope scope, std::string label, std::filesystem::path plist) const {
        LoginEntry e;
        e.scope = scope;
        e.name = label;
        e.id = std::string(LoginEntry::rawValue(scope)) + ":" + label;
        e.plistMeasured = measureObject(plist);  // as the listing read it
        e.plistURL = std::move(plist);
        return e;
    }

    // Keyed by the exact command line, quoting included. A line that differs by one character
    // falls through to missingTool.
    std::map<std::string, Admin::Result> answers;
    // Every runner call in the order it was made.
    std::vector<Call> calls;
    // Parallel to rootPrompts: one element of each per privileged request.
    std::vector<std::string> rootScripts;
    std::vector<std::optional<std::string>> rootPrompts;
    // The privileged tool agrees without running anything.
    std::function<Admin::Result(const Admin::RootCommand&)> rootAnswer = [](const Admin::RootCommand&) {
        // Grants every privileged request without running it, so tests see only the text that
        // would have run as root.
        return answer(true);
    };
    // Runs a removal batch as the authorization tool would once the user
    // agreed; every path in it lies in the test's folder.
    static Admin::Result runRemovalBatch(const Admin::RootCommand& command) {
        // Only removal batches, with their two arguments, are passed on to actually run. A shell
        // script reaching here fails the expectation.
        EXPECT_EQ(command.arguments.size(), 2u) << "only removal batches run for real";
        return testing_support::runPastTheRecordingRunner(command);
    }
};

// The raw scope names match case-sensitively: the lower-case "user launch agent" gives no scope.
// Only the system scopes need administrator rights.
TEST(LoginEntryModel, ScopesAndStatusLabels) {
    EXPECT_EQ(LoginEntry::rawValue(Scope::loginItem), "Login Item");
    EXPECT_EQ(LoginEntry::rawValue(Scope::systemDaemon), "System Launch Daemon");
    EXPECT_EQ(LoginEntry::scopeFromRawValue("System Launch Agent"), Scope::systemAgent);
    EXPECT_EQ(LoginEntry::scopeFromRawValue("User Launch Agent"), Scope::userAgent);
    EXPECT_EQ(LoginEntry::scopeFromRawValue("user launch agent"), std::nullopt);
    EXPECT_FALSE(LoginEntry::needsAdmin(Scope::userAgent));
    EXPECT_TRUE(LoginEntry::needsAdmin(Scope::systemAgent));

    // The status label depends on scope, loaded and disabled. Disabled wins over loaded. A login
    // item that is neither loaded nor disabled reads "enabled", while a system agent in the same
    // state reads "idle". A loaded, not-disabled daemon reads "loaded".
    struct Case {
        Scope scope;
        bool loaded, disabled;
        const char* label;
    } cases[] = {
        {Scope::userAgent, true, true, "disabled"},   {Scope::loginItem, true, true, "disabled"},
        {Scope::loginItem, false, false, "enabled"},  {Scope::systemDaemon, true, false, "loaded"},
        {Scope::systemAgent, false, false, "idle"},
    };
    for (const auto& c : cases) {
        LoginEntry e;
        e.scope = c.scope;
        e.isLoaded = c.loaded;
        e.isDisabled = c.disabled;
        EXPECT_EQ(e.statusLabel(), c.label);
    }
}

TEST_F(LoginItemsTest, LaunchdFoldersWithLoadedAndDisabledStates) {
    // The program as the system names it, present under the test root.
    const std::string syncTool = "/usr/local/bin/sync-tool";
    // sys() places the system path under the test root, so the program counts as present.
    writeFile(sys(syncTool), "#!/bin/sh\n");
    writeFile(userAgents() / "com.example.sync.plist",
              plistText({{"Label", str("com.example.sync")}, {"Program", str(syncTool)}}));
    // No label: listed under its file name; its program is gone.
    writeFile(userAgents() / "nolabel.plist",
              plistText({{"ProgramArguments", Plist::Value::makeArray({str("/nonexistent/bin/x"), str("--flag")})}}));
    // Skipped: not a property list, an upper-case extension, a broken file, an array at the top.
    writeFile(userAgents() / "notes.txt", "x");
    // Only a lower-case ".plist" extension is listed, so this file and the text file never appear
    // among the names.
    writeFile(userAgents() / "Upper.PLIST", plistText({{"Label", str("upper")}}));
    writeFile(userAgents() / "broken.plist", "<plist><dict>");
    writeFile(userAgents() / "array.plist", Plist::toXml(Plist::Value::makeArray({str("a")})));
    // "Program" that is no string falls back to "ProgramArguments".
    writeFile(sys("/Library/LaunchAgents/com.vendor.Agent.plist"),
              plistText({{"Label", str("com.vendor.Agent")},
                         {"Program", Plist::Value::makeInteger(3)},
                         {"ProgramArguments", Plist::Value::makeArray({str(syncTool)})}}));
    // An empty argument list and a list holding a number give no program.
    writeFile(sys("/Library/LaunchDaemons/com.vendor.daemon.plist"),
              plistText({{"Label", str("com.vendor.daemon")}, {"ProgramArguments", Plist::Value::makeArray({})}}));
    writeFile(sys("/Library/LaunchDaemons/com.vendor.mixed.plist"),
              plistText({{"Label", str("com.vendor.mixed")},
                         {"ProgramArguments", Plist::Value::makeArray({Plist::Value::makeInteger(1)})}}));

    // In the list output, a "-" PID still counts as loaded, as the sync agent shows. A blank line
    // and a single-field line are passed over. Only com.example.sync and com.vendor.daemon end up
    // loaded.
    answers[systemTool("/bin/launchctl") + " list"] = answer(true,
                                            "PID\tStatus\tLabel\n"
                                            "-\t0\tcom.example.sync\n"
                                            "312\t0\tcom.vendor.daemon  \n"
                                            "\n"
                                            "lonely.label\n");
    // Only a "disabled" value marks an entry disabled: the sync agent's "enabled" leaves it off.
    // Entries not named here, like the daemon, stay not disabled.
    answers[systemTool("/bin/launchctl") + " print-disabled 'gui/501'"] = answer(true,
                                                               "disabled services = {\n"
                                                               "\t\"com.vendor.Agent\" => disabled\n"
                                                               "\t\"com.example.sync\" => enabled\n"
                                                               "}\n"
                                                               "login item associations = {\n"
                                                               "}\n");

    // Listing runs exactly two commands, both with stderr merged: list first, then print-disabled
    // for the user's domain.
    auto entries = LoginItems::launchdEntries();
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " list", true},
                                        {systemTool("/bin/launchctl") + " print-disabled 'gui/501'", true}}));

    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Case-insensitive order across the three folders.
    EXPECT_EQ(names, (std::vector<std::string>{"com.example.sync", "com.vendor.Agent", "com.vendor.daemon",
                                               "com.vendor.mixed", "nolabel"}));

    // Sorted first, the user agent keeps its label as its name, and its program is read from the
    // "Program" key.
    const auto& sync = entries[0];
    EXPECT_EQ(sync.id, "User Launch Agent:com.example.sync");
    EXPECT_EQ(sync.scope, Scope::userAgent);
    EXPECT_EQ(sync.plistURL, userAgents() / "com.example.sync.plist");
    EXPECT_EQ(sync.program, syncTool);
    EXPECT_TRUE(sync.programExists);
    EXPECT_TRUE(sync.isLoaded);
    EXPECT_FALSE(sync.isDisabled);

    // The system agent's program comes from "ProgramArguments" because its "Program" is an
    // integer. It is absent from the list output, so it is not loaded.
    const auto& agent = entries[1];
    EXPECT_EQ(agent.id, "System Launch Agent:com.vendor.Agent");
    EXPECT_EQ(agent.program, syncTool);
    EXPECT_FALSE(agent.isLoaded);
    EXPECT_TRUE(agent.isDisabled);
    EXPECT_EQ(agent.statusLabel(), "disabled");

    // With no program there is nothing to find missing, so programExists stays true. An entry with
    // no program is never reported as broken.
    const auto& daemon = entries[2];
    EXPECT_EQ(daemon.scope, Scope::systemDaemon);
    EXPECT_EQ(daemon.program, std::nullopt);
    EXPECT_TRUE(daemon.programExists);
    EXPECT_TRUE(daemon.isLoaded);  // the listing's trailing spaces are trimmed
    EXPECT_EQ(entries[3].program, std::nullopt);

    // With no Label key, the name is the file name without its extension. The program is the first
    // argument, with "--flag" ignored.
    const auto& nolabel = entries[4];
    EXPECT_EQ(nolabel.id, "User Launch Agent:nolabel");
    EXPECT_EQ(nolabel.program, "/nonexistent/bin/x");
    EXPECT_FALSE(nolabel.programExists);

    // The report holds only the entry whose program is gone.
    auto report = LoginItems::scan(nullptr, entries);
    ASSERT_EQ(report.categories.size(), 1u);
    const auto& cat = report.categories[0];
    EXPECT_EQ(cat.id, "broken-login-items");
    EXPECT_EQ(cat.title, "Broken Login Items");
    EXPECT_EQ(cat.detail, "Startup entries whose program no longer exists.");
    ASSERT_EQ(cat.items.size(), 1u);
    EXPECT_EQ(cat.items[0].name, "nolabel");
    EXPECT_EQ(cat.items[0].url, userAgents() / "nolabel.plist");
    // The detail joins the scope's raw value and "Program is missing" with a middle dot. Such
    // items need review and start unselected. Their size is the measured size of the property
    // list.
    EXPECT_EQ(cat.items[0].detail, "User Launch Agent \u00B7 Program is missing");
    EXPECT_EQ(cat.items[0].safety, Safety::review);
    EXPECT_FALSE(cat.items[0].isSelected);
    EXPECT_GT(cat.items[0].size, 0);
}

// No answers are stubbed, so launchctl list, print-disabled and sfltool all return exit 127. No
// state can be read, and the entry falls back to the "idle" label.
TEST_F(LoginItemsTest, MissingToolsLeaveStatesEmpty) {
    writeFile(userAgents() / "com.example.sync.plist", plistText({{"Label", str("com.example.sync")}}));
    // Every command answers as a missing program (exit 127).
    auto entries = LoginItems::entries(std::make_shared<ScanToken>());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].isLoaded);
    EXPECT_FALSE(entries[0].isDisabled);
    EXPECT_EQ(entries[0].statusLabel(), "idle");
    // The background task dump runs after the launchd commands, with stderr kept out of its
    // output.
    EXPECT_EQ(calls.back(), (Call{systemTool("/usr/bin/sfltool") + " dumpbtm", false}));
    EXPECT_TRUE(LoginItems::scan(nullptr, entries).categories.empty());

    // A cancelled token runs nothing at all.
    calls.clear();
    // The token is cancelled before the call, so neither the folders' commands nor sfltool run.
    auto token = std::make_shared<ScanToken>();
    token->cancel();
    EXPECT_TRUE(LoginItems::entries(token).empty());
    EXPECT_TRUE(calls.empty());
}

namespace {

// The dump is split into sections, each headed "Records for UID n", and records start at lines
// such as " #1:". Fields are "Key: value" lines. The line "#5 is not a header" lacks the leading
// space and is not taken as a record.
const char* kDump =
    "========================\n"
    " Records for UID 0 : 00000000-0000-0000-0000-000000000000\n"
    "========================\n"
    " #1:\n"
    "                 UUID: root-record\n"
    "                 Name: Root Helper\n"
    "                 Type: app (0x2)\n"
    "\n"
    "========================\n"
    " Records for UID 501 : 6C0F4E9A-0000-0000-0000-000000000501\n"
    "========================\n"
    " ServiceManagement migrated: true\n"
    " Items:\n"
    "\n"
    " #1:\n"
    "                 UUID: 1C5E-AAAA\n"
    "                 Name: Zebra Notes\n"
    "       Developer Name: Zebra Ltd\n"
    "                 Type: app (0x2)\n"
    "          Disposition: [enabled, allowed, visible, notified] (0xb)\n"
    "                  URL: file:///Applications/Zebra%20Notes.app/\n"
    " #2:\n"
    "                 UUID: 2D6F-BBBB\n"
    "                 Name: Helper Tool\n"
    "                 Type: login item (0x4)\n"
    "          Disposition: [disabled, allowed, visible, notified] (0xa)\n"
    "      Executable Path: /nonexistent/Helper Tool\n"
    "                  URL: file:///Applications/Other.app/\n"
    " #3:\n"
    "                 UUID: 3E70-CCCC\n"
    "                 Name: Some Developer\n"
    "                 Type: developer (0x20)\n"
    " #4:\n"
    "                 Type: app (0x2)\n"
    "                  URL: https://example.com/app\n"
    "#5 is not a header\n"
    " #6:\n"
    "                 UUID: 4F81-DDDD\n"
    "                 Name: alpha sync\n"
    "                 Type: legacy app (0x2)\n"
    "                 Name: Alpha Sync\n"
    "========================\n"
    " Records for UID 502 : 0000\n"
    "========================\n"
    " #1:\n"
    "                 UUID: other-user\n"
    "                 Name: Other User App\n"
    "                 Type: app (0x2)\n";

}  // namespace

// Only the section for UID 501 is read. The developer record #3 is left out, and #4, with neither
// name nor UUID, becomes "Unknown" with the id "loginItem:Unknown". In #6 the later Name line
// wins, and the type "legacy app" is kept. Results are sorted by name regardless of case.
TEST_F(LoginItemsTest, BackgroundTaskDumpForOneUser) {
    auto items = LoginItems::parseBTM(kDump, 501);
    std::vector<std::string> names, ids;
    for (const auto& e : items) {
        names.push_back(e.name);
        ids.push_back(e.id);
        EXPECT_EQ(e.scope, Scope::loginItem);
        EXPECT_EQ(e.plistURL, std::nullopt);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha Sync", "Helper Tool", "Unknown", "Zebra Notes"}));
    EXPECT_EQ(ids, (std::vector<std::string>{"loginItem:4F81-DDDD", "loginItem:2D6F-BBBB", "loginItem:Unknown",
                                             "loginItem:1C5E-AAAA"}));

    // The "enabled" disposition makes the item loaded. The file URL loses its trailing slash and
    // %20 becomes a space. The app is not under the test root, so it does not exist.
    const auto& zebra = items[3];
    EXPECT_EQ(zebra.program, "/Applications/Zebra Notes.app");  // percent escapes decoded
    EXPECT_TRUE(zebra.isLoaded);
    EXPECT_FALSE(zebra.isDisabled);
    EXPECT_EQ(zebra.statusLabel(), "enabled");
    EXPECT_FALSE(zebra.programExists);

    const auto& helper = items[1];
    EXPECT_EQ(helper.program, "/nonexistent/Helper Tool");  // the executable path wins over the URL
    EXPECT_TRUE(helper.isDisabled);
    EXPECT_EQ(helper.statusLabel(), "disabled");

    // The https URL gives no program, so the item counts as existing. Without a disposition line
    // it is neither loaded nor disabled.
    const auto& unknown = items[2];
    EXPECT_EQ(unknown.program, std::nullopt);  // not a file URL
    EXPECT_TRUE(unknown.programExists);
    EXPECT_FALSE(unknown.isLoaded);

    // Root's section and the next user's are not read; a broken login item is never a report item.
    EXPECT_EQ(LoginItems::parseBTM(kDump, 0).size(), 1u);
    EXPECT_EQ(LoginItems::parseBTM(kDump, 502).size(), 1u);
    EXPECT_TRUE(LoginItems::parseBTM(kDump, 50).empty());
    EXPECT_TRUE(LoginItems::parseBTM("", 501).empty());
    EXPECT_TRUE(LoginItems::scan(nullptr, items).categories.empty());

    // entries() puts them after the launchd entries.
    writeFile(userAgents() / "zzz.plist", plistText({{"Label", str("zzz")}}));
    answers[systemTool("/usr/bin/sfltool") + " dumpbtm"] = answer(true, kDump);
    auto all = LoginItems::entries(nullptr);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].name, "zzz");
    EXPECT_EQ(all[1].name, "Alpha Sync");
}

// Only the line-feed bundle is created, so the carriage-return variant decodes to a path that does
// not exist. Every URL that is rejected gives no program and therefore counts as existing.
TEST_F(LoginItemsTest, AProgramURLIsDecodedExactlyAndLookedForWhereItReallyIs) {
    // A bundle whose name holds a line feed is a legal path: the program is
    // that path, byte for byte, and it exists; the same name with a carriage
    // return does not.
    fs::create_directories(sys("/Applications") / "Ze2\nbNrotes.app");
    struct Case {
        const char* url;
        std::optional<std::string> program;
        bool exists;
    } cases[] = {
        {"file:///Applications/Ze2%0abNrotes.app/", "/Applications/Ze2\nbNrotes.app", true},
        {"file:///Applications/Ze2%0DbNrotes.app/", "/Applications/Ze2\rbNrotes.app", false},
        {"file:///Applications/100%25.app/", "/Applications/100%.app", false},
        {"file:///Applications/a%00b.app/", std::nullopt, true},      // no path holds a NUL
        {"file:///Applications/a b.app/", std::nullopt, true},        // not escaped: not a URL
        {"file:///Applications/a%2.app/", std::nullopt, true},        // a broken escape
        {"file:///Applications/%C3%28.app/", std::nullopt, true},     // not UTF-8
    };
    for (const Case& c : cases) {
        // A record with just a name, a type and a URL line, under a single-space indent, is enough
        // for parseBTM.
        const std::string dump = std::string(" Records for UID 501 : x\n #1:\n Name: N\n Type: app (0x2)\n URL: ") +
                                 c.url + "\n";
        const auto items = LoginItems::parseBTM(dump, 501);
        ASSERT_EQ(items.size(), 1u) << c.url;
        EXPECT_EQ(items[0].program, c.program) << c.url;
        EXPECT_EQ(items[0].programExists, c.exists) << c.url;
    }
}

TEST_F(LoginItemsTest, SwitchingCommandsAreQuotedExactly) {
    // A label with a single quote checks the shell quoting: inside single quotes, ' is written as
    // '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'.
    const std::string label = "it's a label";
    const auto plist = userAgents() / "it's a label.plist";
    writeFile(plist, plistText({{"Label", str(label)}}));
    const std::string quotedPlist = "'" + userAgents().string() + "/it'\\''s a label.plist'";

    // Switching off runs print first, with stderr separate, then bootout and disable. print and
    // bootout get the missing-tool answer here, yet the outcome succeeds because disable did.
    answers[systemTool("/bin/launchctl") + " disable 'gui/501/it'\\''s a label'"] = answer(true);
    EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::userAgent, label, plist), false),
              ActionOutcome::success("Unloaded and disabled it's a label"));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'gui/501/it'\\''s a label'", false},
                                        {systemTool("/bin/launchctl") + " bootout 'gui/501/it'\\''s a label'", true},
                                        {systemTool("/bin/launchctl") + " disable 'gui/501/it'\\''s a label'", true}}));

    calls.clear();
    // Switching on runs enable before bootstrap, and bootstrap names the domain and the quoted
    // plist path. A user agent never involves the privileged backend.
    answers[systemTool("/bin/launchctl") + " bootstrap 'gui/501' " + quotedPlist] = answer(true);
    EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::userAgent, label, plist), true),
              ActionOutcome::success("Loaded it's a label"));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'gui/501/it'\\''s a label'", false},
                                        {systemTool("/bin/launchctl") + " enable 'gui/501/it'\\''s a label'", true},
                                        {systemTool("/bin/launchctl") + " bootstrap 'gui/501' " + quotedPlist, true}}));
    EXPECT_TRUE(rootScripts.empty());

    // A refusal carries launchctl's own words.
    calls.clear();
    // A failed disable returns launchctl's output verbatim, trailing newline included, as the
    // failure message.
    answers[systemTool("/bin/launchctl") + " disable 'gui/501/it'\\''s a label'"] = answer(false, "Operation not permitted\n");
    EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::userAgent, label, plist), false),
              ActionOutcome::failure("Operation not permitted\n"));
}

TEST_F(LoginItemsTest, SystemScopes) {
    const auto daemonPlist = sys("/Library/LaunchDaemons/com.vendor.daemon.plist");
    writeFile(daemonPlist, plistText({{"Label", str("com.vendor.daemon")}}));
    auto daemon = launchdEntry(Scope::systemDaemon, "com.vendor.daemon", daemonPlist);
    // Records the launchctl invocations that actually run under the tmp folder, each with the
    // caller's uid, and tracks which labels it holds loaded.
    const testing_support::LaunchctlStandIn launchctl(tmp());

    // Turning a daemon on bootstraps it as root, in the system domain, with
    // the system's launchctl named by the path that was judged.
    EXPECT_EQ(LoginItems::setEnabled(daemon, true), ActionOutcome::success("Loaded com.vendor.daemon"));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'system/com.vendor.daemon'", false},
                                        {systemTool("/bin/launchctl") + " enable 'system/com.vendor.daemon'", true}}));
    ASSERT_EQ(rootScripts.size(), 1u);
    // The root script holds more than this line, so only the presence of the bootstrap command is
    // checked.
    EXPECT_NE(rootScripts[0].find(systemTool("/bin/launchctl") + " bootstrap 'system' '" + daemonPlist.string() + "'"),
              std::string::npos)
        << rootScripts[0];
    EXPECT_EQ(rootPrompts[0], std::nullopt);

    // Root loads no job whose property list someone else could rewrite: not
    // one in a folder of another user's, not one anyone may write, nor one
    // behind a link.
    const auto theirs = sys("/Library/LaunchDaemons/theirs/com.vendor.theirs.plist");
    writeFile(theirs, plistText({{"Label", str("com.vendor.theirs")}}));
    ::chown(theirs.parent_path().c_str(), 12345, 12345);
    const auto open = sys("/Library/LaunchDaemons/com.vendor.open.plist");
    writeFile(open, plistText({{"Label", str("com.vendor.open")}}));
    ::chmod(open.c_str(), 0666);
    const auto linked = sys("/Library/LaunchDaemons/com.vendor.linked.plist");
    testing_support::makeSymlink(daemonPlist, linked);
    const std::string notLoaded = " can be changed by a user other than root, so the job is not loaded with administrator rights";
    // Each case starts from empty records, so the two checks after the call prove nothing ran at
    // all, print included.
    for (const auto& [plist, why] : std::vector<std::pair<std::filesystem::path, std::string>>{
             {theirs, theirs.parent_path().string() + notLoaded},
             {open, open.string() + notLoaded},
             {linked, linked.string() + " cannot be checked, so the job is not loaded with administrator rights"}}) {
        SCOPED_TRACE(plist.string());
        calls.clear();
        rootScripts.clear();
        EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::systemDaemon, "com.vendor.job", plist), true),
                  ActionOutcome::failure(why));
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(rootScripts.empty());
    }

    // A system agent lives in the user's domain: turning it off needs no prompt.
    calls.clear();
    rootScripts.clear();
    // A system agent is switched in gui/501 like a user agent. Every command here gets the
    // missing-tool answer, so the failure carries that output and nothing reaches root.
    auto agent = launchdEntry(Scope::systemAgent, "com.vendor.Agent", sys("/Library/LaunchAgents/a.plist"));
    EXPECT_EQ(LoginItems::setEnabled(agent, false), ActionOutcome::failure(missingTool().output));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'gui/501/com.vendor.Agent'", false},
                                        {systemTool("/bin/launchctl") + " bootout 'gui/501/com.vendor.Agent'", true},
                                        {systemTool("/bin/launchctl") + " disable 'gui/501/com.vendor.Agent'", true}}));
    EXPECT_TRUE(rootScripts.empty());

    // A daemon lives in the system domain, which only root may change: it is
    // switched off as root, never from the user's shell.
    calls.clear();
    rootScripts.clear();
    // Only print runs unprivileged. bootout and disable form one root script, after "set -u",
    // joined by newlines with no trailing newline.
    EXPECT_EQ(LoginItems::setEnabled(daemon, false), ActionOutcome::success("Unloaded and disabled com.vendor.daemon"));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'system/com.vendor.daemon'", false}}));
    ASSERT_EQ(rootScripts.size(), 1u);
    EXPECT_EQ(rootScripts[0], "set -u\n" + systemTool("/bin/launchctl") + " bootout 'system/com.vendor.daemon'\n" +
                                  systemTool("/bin/launchctl") + " disable 'system/com.vendor.daemon'");

    // Removing a daemon: root switches it off and removes its property list
    // in one privileged batch; the user's shell runs nothing that changes it.
    calls.clear();
    rootScripts.clear();
    // Marks the daemon loaded and lets the batch really run. The batch names the job as an
    // "unload" line followed by a "path" line, and afterwards both the file and the loaded job are
    // gone.
    launchctl.load("com.vendor.daemon", "/Library/LaunchDaemons/com.vendor.daemon.plist");
    rootAnswer = runRemovalBatch;
    EXPECT_EQ(LoginItems::remove(daemon), ActionOutcome::success("Removed com.vendor.daemon"));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'system/com.vendor.daemon'", false}}));
    ASSERT_EQ(rootScripts.size(), 1u);
    EXPECT_NE(rootScripts[0].find("\nunload com.vendor.daemon\npath " + daemonPlist.string() + "\n"), std::string::npos)
        << rootScripts[0];
    EXPECT_FALSE(std::filesystem::exists(daemonPlist));
    EXPECT_FALSE(launchctl.isLoaded("com.vendor.daemon"));
    // The batch runs as the test process itself, so its uid prefixes each launchctl call: print,
    // bootout, then print again.
    const std::string root = std::to_string(::getuid());
    EXPECT_EQ(launchctl.calls(), (std::vector<std::string>{root + " print system/com.vendor.daemon",
                                                           root + " bootout system/com.vendor.daemon",
                                                           root + " print system/com.vendor.daemon"}));

    // A dismissed prompt.
    Admin::setPrivilegedBackendForTesting([](const Admin::RootCommand&, const std::optional<std::string>&) {
        Admin::Result r;
        r.output = "execution error: User canceled. (-128)";
        r.cancelled = true;
        return r;
    });
    // The batch above deleted the file, so it is written again and measured afresh before removal
    // is tried.
    writeFile(daemonPlist, "x");
    daemon = launchdEntry(Scope::systemDaemon, "com.vendor.daemon", daemonPlist);  // listed again
    // A cancelled authorization gives the fixed message "Authorization cancelled" and leaves the
    // file in place.
    EXPECT_EQ(LoginItems::remove(daemon), ActionOutcome::failure("Authorization cancelled"));
    EXPECT_TRUE(std::filesystem::exists(daemonPlist));
}

// With the test root a folder of the user's (any process of the user can
// point the window there), the launchctl it holds is the user's program:
// it is never run with administrator rights, and no prompt is shown.
TEST_F(LoginItemsTest, ALaunchctlTheUserCouldChangeIsNeverRunAsRoot) {
    const auto daemonPlist = sys("/Library/LaunchDaemons/com.vendor.daemon.plist");
    writeFile(daemonPlist, plistText({{"Label", str("com.vendor.daemon")}}));
    const testing_support::LaunchctlStandIn launchctl(tmp());
    ::chown(root().c_str(), 12345, 12345);
    auto daemon = launchdEntry(Scope::systemDaemon, "com.vendor.daemon", daemonPlist);
    // Switching on is refused on the job's account and switching off on launchctl's. Both messages
    // name the test root as the changeable folder.
    EXPECT_EQ(LoginItems::setEnabled(daemon, true),
              ActionOutcome::failure(root().native() + " can be changed by a user other than root, so the job is not "
                                                       "loaded with administrator rights"));
    EXPECT_EQ(LoginItems::setEnabled(daemon, false),
              ActionOutcome::failure(root().native() + " can be changed by a user other than root, so " +
                                     launchctl.tool().native() + " is not run with administrator rights"));
    EXPECT_TRUE(rootScripts.empty()) << "no prompt";
    EXPECT_TRUE(launchctl.calls().empty());
}

// Removing a user agent switches it off through the user's shell first, with the same print,
// bootout and disable sequence, then moves the file to ~/.Trash under its own name.
TEST_F(LoginItemsTest, RemovingAUserAgentMovesItToTheTrash) {
    const auto plist = userAgents() / "com.example.sync.plist";
    writeFile(plist, plistText({{"Label", str("com.example.sync")}}));
    auto entry = launchdEntry(Scope::userAgent, "com.example.sync", plist);
    EXPECT_EQ(LoginItems::remove(entry), ActionOutcome::success("Moved com.example.sync to the Trash"));
    EXPECT_FALSE(std::filesystem::exists(plist));
    EXPECT_TRUE(std::filesystem::exists(home() / ".Trash/com.example.sync.plist"));
    EXPECT_EQ(calls, (std::vector<Call>{{systemTool("/bin/launchctl") + " print 'gui/501/com.example.sync'", false},
                                        {systemTool("/bin/launchctl") + " bootout 'gui/501/com.example.sync'", true},
                                        {systemTool("/bin/launchctl") + " disable 'gui/501/com.example.sync'", true}}));
}

TEST_F(LoginItemsTest, RefusedActionsRunNothing) {
    const auto plist = userAgents() / "x.plist";
    // The file holds an empty label, so acting on what it claims would have no job to name.
    writeFile(plist, plistText({{"Label", str("")}}));
    // Entries from the background task dump have no plist, and switching them is refused with a
    // pointer to System Settings.
    LoginEntry loginItem;
    loginItem.scope = Scope::loginItem;
    loginItem.name = "Zebra Notes";
    loginItem.id = "loginItem:1";

    struct Case {
        LoginEntry entry;
        bool enabled;
        ActionOutcome expected;
    } switches[] = {
        {loginItem, false,
         ActionOutcome::failure(
             "Zebra Notes is managed by macOS. Change it in System Settings \u2192 General \u2192 Login Items.")},
        {launchdEntry(Scope::userAgent, "a", plist), true, ActionOutcome::failure("No plist to act on")},
        {launchdEntry(Scope::userAgent, "", plist), false, ActionOutcome::failure("No label to act on")},
        {launchdEntry(Scope::systemDaemon, " \t", plist), true, ActionOutcome::failure("No label to act on")},
        {launchdEntry(Scope::userAgent, std::string("a\0b", 3), plist), false,
         ActionOutcome::failure("No label to act on")},
    };
    // plistURL is cleared after the entry is built, since launchdEntry always sets it.
    switches[1].entry.plistURL.reset();
    for (const auto& c : switches) EXPECT_EQ(LoginItems::setEnabled(c.entry, c.enabled), c.expected) << c.entry.name;

    // Neither removal reaches a command, the privileged backend or the file system: the file is
    // still there afterwards.
    EXPECT_EQ(LoginItems::remove(loginItem),
              ActionOutcome::failure("Modern login items are removed through System Settings"));
    EXPECT_EQ(LoginItems::remove(launchdEntry(Scope::userAgent, "", plist)),
              ActionOutcome::failure("No label to act on"));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(rootScripts.empty());
    EXPECT_TRUE(std::filesystem::exists(plist));
}

// What "launchctl print <domain>/<label>" shows of a loaded job: its own keys
// one block deep, nested blocks with keys of their own.
std::string printed(const std::string& target, const std::string& pathLine) {
    // The pathLine goes among the job's top-level keys. "stdout path" also ends in "path", and the
    // nested endpoints block has its own deeper path key. Neither of those may be taken for the
    // service's path.
    return target + " = {\n\tactive count = 1\n" + pathLine +
           "\tstate = running\n\n\tprogram = /Applications/Backup.app/Contents/MacOS/agent\n\targuments = {\n"
           "\t\t/Applications/Backup.app/Contents/MacOS/agent\n\t}\n\n\tstdout path = /tmp/agent.log\n"
           "\tendpoints = {\n\t\t\"com.backup.port\" = {\n\t\t\tpath = /tmp/elsewhere.plist\n\t\t}\n\t}\n}\n";
}

// The value is everything after the first " = ", so spaces and a later " = " stay part of the
// path. A path key outside any block, empty text and unbalanced braces all give no path.
TEST(LaunchdPrint, TheServicesOwnPathIsTheFileItWasLoadedFrom) {
    struct Case {
        std::string text;
        std::optional<std::string> path;
    } cases[] = {
        {printed("gui/501/x", "\tpath = /Users/me/Library/LaunchAgents/x.plist\n"), "/Users/me/Library/LaunchAgents/x.plist"},
        {printed("system/x", "\tpath = /Library/Launch Daemons/a = b.plist\n"), "/Library/Launch Daemons/a = b.plist"},
        // Only the service's own key counts: not a nested block's, not another key ending in "path".
        {printed("gui/501/x", ""), std::nullopt},
        {"gui/501/x = {\n\tsockets = {\n\t\tpath = /tmp/s\n\t}\n\tpath = /Library/LaunchAgents/x.plist\n}\n",
         "/Library/LaunchAgents/x.plist"},
        {"path = /Library/LaunchAgents/x.plist\n", std::nullopt},  // outside any block
        {"", std::nullopt},
        {"}\n}\npath = /x\n{\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemDaemons::servicePath(c.text), c.path) << c.text;
}

// A property list claiming the label of another job (a backup agent's) is
// removed without switching that job off: launchd runs the label's job from
// the backup's own file, so neither bootout nor disable is run, and the
// outcome says why.
TEST_F(LoginItemsTest, ABorrowedLabelSwitchesOffNothingElse) {
    const auto fake = userAgents() / "com.fake.plist";
    writeFile(fake, plistText({{"Label", str("com.backup.agent")}}));
    const auto backup = sys("/Library/LaunchAgents/com.backup.agent.plist");
    writeFile(backup, plistText({{"Label", str("com.backup.agent")}}));
    const std::string print = systemTool("/bin/launchctl") + " print 'gui/501/com.backup.agent'";
    answers[print] = answer(true, printed("gui/501/com.backup.agent", "\tpath = /Library/LaunchAgents/com.backup.agent.plist\n"));
    const std::string why =
        "launchd runs com.backup.agent from /Library/LaunchAgents/com.backup.agent.plist, not from this file";

    EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::userAgent, "com.backup.agent", fake), false),
              ActionOutcome::failure(why + "; nothing was switched off"));
    EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::userAgent, "com.backup.agent", fake), true),
              ActionOutcome::failure(why + "; nothing was switched on"));
    EXPECT_EQ(LoginItems::remove(launchdEntry(Scope::userAgent, "com.backup.agent", fake)),
              ActionOutcome::success("Moved com.backup.agent to the Trash; " + why + "; nothing was switched off"));
    EXPECT_EQ(calls, (std::vector<Call>(3, {print, false})));
    EXPECT_TRUE(std::filesystem::exists(home() / ".Trash/com.fake.plist"));
    EXPECT_TRUE(std::filesystem::exists(backup));
}

// The job switched off is the one launchd loaded from this very file; with
// no job of the label loaded, the label is disabled only when no other
// property list of the same domain claims it.
TEST_F(LoginItemsTest, OnlyTheJobLoadedFromThisFileIsSwitchedOff) {
    const auto mine = userAgents() / "com.example.sync.plist";
    writeFile(mine, plistText({{"Label", str("com.example.sync")}}));
    const std::string launchctl = systemTool("/bin/launchctl");
    const std::string print = launchctl + " print 'gui/501/com.example.sync'";
    const std::string bootout = launchctl + " bootout 'gui/501/com.example.sync'";
    const std::string disable = launchctl + " disable 'gui/501/com.example.sync'";
    answers[disable] = answer(true);
    const auto sibling = userAgents() / "com.other.plist";
    const auto daemon = sys("/Library/LaunchDaemons/com.example.sync.plist");
    const auto linked = home() / "Linked Agents";
    testing_support::makeSymlink(userAgents(), linked);

    struct Case {
        const char* what;
        // With no answer, print falls through to the missing-tool result, which is read as launchd
        // running no such job.
        std::optional<Admin::Result> printAnswer;  // none: launchd runs no such job
        std::optional<std::filesystem::path> otherClaim;
        std::vector<std::string> commands;  // after print
        ActionOutcome outcome;
    };
    // A path reached through the linked folder counts as this file. Another file's path blocks
    // both commands, as does a loaded job with no path. Whenever another file in the same folder
    // claims the label, disable is skipped but bootout still runs, loaded or not. A daemon's claim
    // in the system domain does not count.
    const std::vector<Case> cases = {
        {"loaded from this file", answer(true, printed("gui/501/com.example.sync", "\tpath = " + mine.string() + "\n")),
         std::nullopt, {bootout, disable}, ActionOutcome::success("Unloaded and disabled com.example.sync")},
        {"loaded from this file, named through a link",
         answer(true, printed("gui/501/com.example.sync", "\tpath = " + (linked / "com.example.sync.plist").string() + "\n")),
         std::nullopt, {bootout, disable}, ActionOutcome::success("Unloaded and disabled com.example.sync")},
        {"loaded from another file", answer(true, printed("gui/501/com.example.sync", "\tpath = " + sibling.string() + "\n")),
         std::nullopt, {},
         ActionOutcome::failure("launchd runs com.example.sync from ~/Library/LaunchAgents/com.other.plist, not from "
                                "this file; nothing was switched off")},
        {"loaded from no file", answer(true, printed("gui/501/com.example.sync", "")), std::nullopt, {},
         ActionOutcome::failure("launchd runs com.example.sync from no property list of its own; nothing was switched off")},
        {"not loaded, another file claims the label", std::nullopt, sibling, {bootout},
         ActionOutcome::failure("~/Library/LaunchAgents/com.other.plist claims the same label, so it was not disabled")},
        {"loaded here, another file claims the label",
         answer(true, printed("gui/501/com.example.sync", "\tpath = " + mine.string() + "\n")), sibling, {bootout},
         ActionOutcome::failure("~/Library/LaunchAgents/com.other.plist claims the same label, so it was not disabled")},
        {"not loaded, a daemon of another domain claims the label", std::nullopt, daemon, {bootout, disable},
         ActionOutcome::success("Unloaded and disabled com.example.sync")},
        // A link beside it leading to this very file is no other claim.
        {"not loaded, a link leads to this file", std::nullopt, userAgents() / "com.alias.plist", {bootout, disable},
         ActionOutcome::success("Unloaded and disabled com.example.sync")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Claim files from the previous case are removed, so each case sees only its own claim.
        std::filesystem::remove(sibling);
        std::filesystem::remove(daemon);
        std::filesystem::remove(userAgents() / "com.alias.plist");
        // The alias case gets a symlink to this entry's own file instead of a second property
        // list.
        if (c.otherClaim && c.otherClaim->filename() == "com.alias.plist") testing_support::makeSymlink(mine, *c.otherClaim);
        else if (c.otherClaim) writeFile(*c.otherClaim, plistText({{"Label", str("com.example.sync")}}));
        // The print answer is set or erased per case, so a stub left from an earlier case cannot
        // leak into the next.
        if (c.printAnswer) answers[print] = *c.printAnswer;
        else answers.erase(print);
        calls.clear();
        EXPECT_EQ(LoginItems::setEnabled(launchdEntry(Scope::userAgent, "com.example.sync", mine), false), c.outcome);
        std::vector<std::string> run;
        // The first call must be print with stderr separate. Only the commands after it are
        // compared with the case's list.
        for (size_t i = 1; i < calls.size(); ++i) run.push_back(calls[i].commandLine);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), (Call{print, false}));
        EXPECT_EQ(run, c.commands);
    }

    // The entry's own file named through a folder link, launchd naming it where it really is.
    std::filesystem::remove(userAgents() / "com.alias.plist");
    answers[print] = answer(true, printed("gui/501/com.example.sync", "\tpath = " + mine.string() + "\n"));
    calls.clear();
    const LoginEntry throughLink = launchdEntry(Scope::userAgent, "com.example.sync", linked / "com.example.sync.plist");
    EXPECT_EQ(LoginItems::setEnabled(throughLink, false), ActionOutcome::success("Unloaded and disabled com.example.sync"));
    EXPECT_EQ(calls, (std::vector<Call>{{print, false}, {bootout, true}, {disable, true}}));
}
