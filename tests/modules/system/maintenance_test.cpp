/*
 * Tests the maintenance task catalog from Maintenance::catalog(), with TestEnv supplying the test
 * root, the temporary home and the systemTool and sys path helpers. The catalog tests pin each
 * task's order, title, flags and command, and check how each task's unavailable() answer depends
 * on which programs exist under the test root. They also check that tasks compare and hash by id
 * alone. The mail tests run that task's real script through Admin::run against a temporary home,
 * with pgrep replaced by a script whose exit status says whether Mail is running.
 */
#include "modules/system/maintenance.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/removal/admin.h"
#include "platform/user.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Linear search by id that throws when the id is absent, so a renamed or dropped task fails the
// test instead of returning an invalid reference.
const MaintenanceTask& byId(const std::vector<MaintenanceTask>& tasks, const std::string& id) {
    for (const auto& t : tasks)
        if (t.id == id) return t;
    throw std::runtime_error("no task " + id);
}

// A minimal executable shell script (mode 0755); for the availability checks it only matters that
// something exists at the path.
void makeProgram(const fs::path& path) {
    writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms(0755));
}

// The launchservices task names lsregister by this literal path rather than through systemTool, so
// the expected command is built from it directly.
const char* const kLsregister =
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";

}  // namespace

class MaintenanceCatalog : public TestEnv {};

TEST_F(MaintenanceCatalog, TheTwelveTasksInOrder) {
    // Uid 501 is what the permissions command is expected to embed, quoted, in its expected row.
    User::setUidForTesting(501);
    struct Row {
        const char* id;
        const char* title;
        bool admin;
        bool routine;
        std::string command;
    };
    // What runs as root names each program at its place (under the test root
    // here), as the one path judged before the prompt.
    auto tool = [&](const char* program) { return systemTool(program); };
    // Rows must match catalog() in index order, not just by id; an empty command means that
    // command is checked elsewhere.
    const Row expected[] = {
        {"periodic", "Run Maintenance Scripts", true, true, tool("/usr/sbin/periodic") + " daily weekly monthly"},
        {"dns", "Flush DNS Cache", true, false,
         tool("/usr/bin/dscacheutil") + " -flushcache; " + tool("/usr/bin/killall") + " -HUP mDNSResponder"},
        {"quicklook", "Refresh Quick Look", false, false, "/usr/bin/qlmanage -r; /usr/bin/qlmanage -r cache"},
        {"launchservices", "Rebuild Launch Services", false, false,
         std::string(kLsregister) + " -kill -r -domain local -domain system -domain user"},
        {"spotlight", "Reindex Spotlight", true, false, tool("/usr/bin/mdutil") + " -E /"},
        {"snapshots", "Thin Time Machine Snapshots", true, true,
         tool("/usr/bin/tmutil") + " thinlocalsnapshots / 10000000000 4"},
        {"purge", "Free Up RAM", true, false, tool("/usr/sbin/purge")},
        {"verify", "Verify Startup Disk", true, false, tool("/usr/sbin/diskutil") + " verifyVolume /"},
        {"purgeable", "Free Up Purgeable Space", true, true,
         tool("/usr/bin/tmutil") + " thinlocalsnapshots / 100000000000 4; " + tool("/usr/sbin/purge")},
        {"mail", "Speed Up Mail", false, false, ""},  // the script is checked by running it below
        // The logged-in user's id is fixed before the command is elevated.
        {"permissions", "Repair Disk Permissions", true, false,
         tool("/usr/sbin/diskutil") + " resetUserPermissions / '501'"},
        {"repair-volume", "Verify and Repair Startup Disk", true, false, tool("/usr/sbin/diskutil") + " repairVolume /"},
    };
    const auto tasks = Maintenance::catalog();
    ASSERT_EQ(tasks.size(), std::size(expected));
    std::set<std::string> ids;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const auto& t = tasks[i];
        SCOPED_TRACE(t.id);
        EXPECT_EQ(t.id, expected[i].id);
        EXPECT_EQ(t.title, expected[i].title);
        EXPECT_EQ(t.requiresAdmin, expected[i].admin);
        EXPECT_EQ(t.isRoutine, expected[i].routine);
        // Only the mail row has an empty command here; its script is exercised by MailTaskScript.
        if (!expected[i].command.empty()) {
            EXPECT_EQ(t.command, expected[i].command);
        }
        EXPECT_FALSE(t.detail.empty());
        EXPECT_FALSE(t.recommendation.empty());
        EXPECT_FALSE(t.isRunning);
        EXPECT_FALSE(t.outcome);
        EXPECT_FALSE(t.succeeded);
        // A task run as root lists the programs it names, each at its place,
        // and is available when the first is there.
        EXPECT_EQ(t.programs.empty(), !t.requiresAdmin);
        // Each listed program must appear in the command in its Admin::quote form, so a path that
        // was not quoted would fail this check.
        for (const std::string& program : t.programs) EXPECT_NE(t.command.find(Admin::quote(program)), std::string::npos);
        EXPECT_EQ(t.requiresPath.has_value(), t.requiresAdmin);
        if (t.requiresAdmin) {
            // The path that decides availability, mapped under the test root by sys, is the first
            // listed program.
            EXPECT_EQ(sys(*t.requiresPath).native(), t.programs.front());
        }
        // Of the twelve tasks, only periodic carries an unavailableReason, which gives it its own
        // message when its program is missing.
        EXPECT_EQ(t.unavailableReason.has_value(), t.id == "periodic");
        // No "$(id" substitution may appear, because the uid must already be literal text in the
        // command before it is elevated.
        EXPECT_EQ(t.command.find("$(id"), std::string::npos);
        ids.insert(t.id);
    }
    // The set is as large as the catalog only if no id repeats.
    EXPECT_EQ(ids.size(), tasks.size());
    EXPECT_EQ(byId(tasks, "mail").recommendation,
              "Use if Mail search is slow or mailboxes behave oddly. Quit Mail first — the index is in use while "
              "it runs.");

    // Changing the uid and calling catalog() again shows the uid is read at each call and embedded
    // verbatim.
    User::setUidForTesting(1234567);
    EXPECT_EQ(byId(Maintenance::catalog(), "permissions").command,
              systemTool("/usr/sbin/diskutil") + " resetUserPermissions / '1234567'");
}

TEST_F(MaintenanceCatalog, AvailabilityFollowsTheProgramsUnderTheRoot) {
    const std::string generic = "Not available on this version of macOS.";
    const std::string periodicReason =
        "Apple removed the periodic scripts in macOS 26, so this task has nothing to run on this Mac.";
    struct Row {
        const char* id;
        const char* program;     // what decides; nullptr: nothing is looked up
        std::string whenMissing;  // the reason while the program is absent
    };
    const Row table[] = {
        {"periodic", "/usr/sbin/periodic", periodicReason},
        {"dns", "/usr/bin/dscacheutil", generic},
        {"quicklook", "/usr/bin/qlmanage", generic},
        {"launchservices", kLsregister, generic},
        {"spotlight", "/usr/bin/mdutil", generic},
        {"snapshots", "/usr/bin/tmutil", generic},
        {"purge", "/usr/sbin/purge", generic},
        {"verify", "/usr/sbin/diskutil", generic},
        {"purgeable", "/usr/bin/tmutil", generic},
        {"mail", nullptr, ""},  // starts with the shell word "if"
        {"permissions", "/usr/sbin/diskutil", generic},
        {"repair-volume", "/usr/sbin/diskutil", generic},
    };
    const auto tasks = Maintenance::catalog();
    ASSERT_EQ(tasks.size(), std::size(table));

    // Nothing installed under the test root.
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(table[i].id);
        ASSERT_EQ(tasks[i].id, table[i].id);
        // A row without a program expects nullopt (mail is always available); every other row
        // expects its missing-program reason.
        const auto expected =
            table[i].program ? std::optional<std::string>(table[i].whenMissing) : std::nullopt;
        EXPECT_EQ(tasks[i].unavailable(), expected);
    }

    // Each program installed in turn makes its tasks available and no other.
    std::set<std::string> installed;
    // Programs are installed cumulatively and the same tasks vector is queried again, so
    // unavailable() looks at the filesystem on each call. Because tmutil and diskutil are shared,
    // installing one of them flips several tasks at once.
    for (const auto& row : table) {
        if (!row.program) continue;
        makeProgram(sys(row.program));
        installed.insert(row.program);
        for (size_t i = 0; i < tasks.size(); ++i) {
            SCOPED_TRACE(std::string(row.program) + " installed; task " + table[i].id);
            // A task with no deciding program always counts as present.
            bool present = !table[i].program || installed.count(table[i].program);
            EXPECT_EQ(tasks[i].unavailable().has_value(), !present);
        }
    }
}

TEST_F(MaintenanceCatalog, ProgramIsTheFirstWordTakenLiterally) {
    // Builds a bare task; without requiresPath, availability is judged from the command's first
    // whitespace-separated word.
    auto reasonFor = [](std::string command, std::optional<std::string> program = std::nullopt) {
        MaintenanceTask t;
        t.id = "t";
        t.command = std::move(command);
        t.requiresPath = std::move(program);
        return t.unavailable();
    };
    const std::optional<std::string> missing = "Not available on this version of macOS.";
    makeProgram(sys("/usr/bin/tool"));

    // Empty and whitespace-only commands have no first word, so nothing can be missing.
    EXPECT_EQ(reasonFor(""), std::nullopt);
    EXPECT_EQ(reasonFor(" \t "), std::nullopt);
    EXPECT_EQ(reasonFor("tool --flag"), std::nullopt);  // a bare name is not looked up
    EXPECT_EQ(reasonFor("  \t/usr/bin/tool   -r  "), std::nullopt);
    // Here the first word is "/usr/bin/tool;", a path that does not exist.
    EXPECT_EQ(reasonFor("/usr/bin/tool; /usr/bin/absent"), missing);  // the ";" stays part of the word
    // The space before ";" ends the word at "/usr/bin/tool", so the absent program later in the
    // command is never checked.
    EXPECT_EQ(reasonFor("/usr/bin/tool -r; /usr/bin/absent"), std::nullopt);
    EXPECT_EQ(reasonFor("/usr/bin/absent"), missing);
    // When requiresPath is set it decides, and the command's first word is ignored.
    EXPECT_EQ(reasonFor("/usr/bin/tool", "/usr/bin/absent"), missing);  // the named program decides
    EXPECT_EQ(reasonFor("/usr/bin/absent", "/usr/bin/tool"), std::nullopt);
    makeFolders(sys("/usr/bin/folder"));
    // A directory at the path satisfies the check just as a file would.
    EXPECT_EQ(reasonFor("/usr/bin/folder"), std::nullopt);  // anything at the path counts
}

TEST_F(MaintenanceCatalog, TasksCompareByIdAlone) {
    auto tasks = Maintenance::catalog();
    // The copy differs only in its run state: outcome, succeeded and isRunning.
    MaintenanceTask ran = tasks[0];
    ran.outcome = "Done.";
    ran.succeeded = true;
    ran.isRunning = true;
    EXPECT_EQ(ran, tasks[0]);
    // The hash must also ignore run state, or equal tasks could land in different hash buckets.
    EXPECT_EQ(std::hash<MaintenanceTask>{}(ran), std::hash<MaintenanceTask>{}(tasks[0]));
    EXPECT_NE(tasks[0], tasks[1]);
}

// The mail task's script run by a real shell against a temporary home, with a
// stand-in for pgrep that says whether Mail is running.
class MailTaskScript : public TestEnv {
protected:
    // Replaces the first "/usr/bin/pgrep" in the mail script with the quoted temporary script,
    // which exits 0 (Mail running) or 1. The EXPECT_NE fails the test if the script stops calling
    // pgrep at that path.
    Admin::Result run(bool mailRunning) {
        const fs::path pgrep = tmp() / "pgrep";
        writeFile(pgrep, mailRunning ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\nexit 1\n");
        fs::permissions(pgrep, fs::perms(0755));
        std::string script = byId(Maintenance::catalog(), "mail").command;
        const std::string real = "/usr/bin/pgrep";
        size_t at = script.find(real);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) script.replace(at, real.size(), Admin::quote(pgrep.native()));
        return Admin::run(script, true);
    }

    fs::path index(const std::string& version) const {
        // One Envelope Index per Mail version folder under the temporary home.
        return home() / "Library/Mail" / version / "MailData/Envelope Index";
    }

    // A database that shrinks when compacted: a large table dropped again.
    void makeIndex(const fs::path& path) {
        fs::create_directories(path.parent_path());
        // Inserts 20000 random 100-byte blobs and drops them again, leaving free pages that
        // compaction releases. The kept table with value 42 lets a test confirm real data
        // survives.
        auto r = Admin::run("/usr/bin/sqlite3 " + Admin::quote(path.native()) +
                                " 'CREATE TABLE m(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                "WHERE i < 20000) INSERT INTO m SELECT randomblob(100) FROM n; DROP TABLE m; "
                                "CREATE TABLE kept(y); INSERT INTO kept VALUES (42);'",
                            true);
        // ASSERT in a void helper only leaves the helper, so a failed setup still reaches the
        // caller's checks.
        ASSERT_TRUE(r.ok) << r.output;
    }
};

TEST_F(MailTaskScript, MailRunningIsAFailureAndTouchesNothing) {
    makeIndex(index("V10"));
    // An unchanged size shows the index was not compacted while Mail was running.
    const auto before = fs::file_size(index("V10"));
    auto r = run(true);
    EXPECT_FALSE(r.ok);
    // The exact message, including its trailing newline, is what the task reports.
    EXPECT_EQ(r.output, "Mail is running — quit it and try again.\n");
    EXPECT_EQ(fs::file_size(index("V10")), before);
}

TEST_F(MailTaskScript, NoIndexIsNothingToDo) {
    // With no Library/Mail folder at all, the script succeeds and prints nothing.
    auto r = run(false);
    EXPECT_TRUE(r.ok) << r.output;
    EXPECT_EQ(r.output, "");
    fs::create_directories(home() / "Library/Mail/V10/MailData");  // a mail folder without an index
    EXPECT_TRUE(run(false).ok);
}

TEST_F(MailTaskScript, CompactsEveryIndexAndReportsAFailingOne) {
    makeIndex(index("V9"));
    makeIndex(index("V10"));
    const auto before = fs::file_size(index("V10"));
    auto r = run(false);
    EXPECT_TRUE(r.ok) << r.output;
    // V9 and V10 are built the same way, so V10's size before the run is the baseline for both.
    EXPECT_LT(fs::file_size(index("V9")), before);
    EXPECT_LT(fs::file_size(index("V10")), before);
    // Compaction must keep live rows; the kept table still returns 42.
    auto kept = Admin::run("/usr/bin/sqlite3 " + Admin::quote(index("V10").native()) + " 'SELECT y FROM kept;'");
    EXPECT_EQ(kept.output, "42\n");

    // A damaged index fails the task, and the others are still compacted.
    makeIndex(index("V11"));
    // 8192 'x' bytes are not a valid SQLite database, so compacting V10 fails.
    writeFile(index("V10"), std::string(8192, 'x'));
    r = run(false);
    EXPECT_FALSE(r.ok);
    // V11 still shrinks, so the script continues past a failing index yet reports the run as
    // failed.
    EXPECT_LT(fs::file_size(index("V11")), before);
}
