/*
 * Tests the orphan finder. Orphans::bundleIDCandidate turns a file or folder name into a possible
 * bundle identifier, and Orphans::isIgnored drops vendor and helper-like candidates. Orphans::scan
 * walks a fixed list of Library folders under the TestEnv home and system root. It groups the
 * entries whose candidate no installed identifier owns into one ScanCategory per folder. The scan
 * tests plant files, call scan with an installed set, a second string list, an optional ScanToken
 * and an optional progress callback, then compare category ids, item fields, ordering and progress
 * reports. The last test writes launchd property lists to show that a job whose program exists
 * keeps itself and the files named after its label out of the results.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ignores.h"
#include "modules/protection/orphans.h"
#include "platform/plist.h"
#include "support/app_bundle.h"
#include "support/test_env.h"

using testing_support::allocateFile;
using testing_support::makeFolders;
using testing_support::writeFile;

// Each row pairs a name with the identifier bundleIDCandidate must return, or nullptr where it
// must return nothing. Trailing extensions, a saved-state suffix and a version piece are stripped.
// A space, an empty piece, a leading dot, a one-character first piece, a name without letters and
// a bare two-piece name all yield nothing. Hyphens, underscores and letters beyond ASCII are kept.
TEST(OrphanCandidates, NamesTable) {
    struct Case {
        const char* name;
        const char* candidate;  // nullptr: none
    } cases[] = {
        {"com.example.Editor.plist", "com.example.Editor"},
        {"com.example.Editor", "com.example.Editor"},
        {"com.example.Editor.savedState", "com.example.Editor"},
        {"com.example.Editor.2", "com.example.Editor"},           // a version number ends the walk
        {"com.example.Editor.binarycookies", "com.example.Editor"},
        {"com.example.Editor.db.sqlite", "com.example.Editor"},
        {"com.example.Editor.Helper", "com.example.Editor.Helper"},
        {"com.example.log", nullptr},            // the extension word only ends a walk after two pieces
        {"com.example.Log.Viewer", nullptr},
        {"a.example.Editor", nullptr},           // one-character first piece
        {"Editor.app", nullptr},
        {".com.example.Editor", nullptr},
        {"com.example..Editor", nullptr},
        {"com.example.My App", nullptr},         // a space ends the walk
        {"com.my-co.Edit_or.plist", "com.my-co.Edit_or"},
        {"com.exämple.Éditor.plist", "com.exämple.Éditor"},  // letters beyond ASCII
        {"1.2.3", nullptr},                      // no letters at all
        {"com.example", nullptr},
        {"", nullptr},
        {"group.com.example.notes", "group.com.example.notes"},
    };
    for (const auto& c : cases) {
        auto got = Orphans::bundleIDCandidate(c.name);
        if (c.candidate) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, c.candidate) << c.name;
        } else {
            // On a miss the message shows what came back; value_or only supplies text for that
            // message and plays no part in the check.
            EXPECT_FALSE(got.has_value()) << c.name << " gave " << got.value_or("");
        }
    }
}

// isIgnored takes a candidate, not a file name. Vendor prefixes, including two code-hosting ones,
// are ignored, and so are updater, installer and helper last words in any case. The system vendor
// prefix counts only in lower case and only as whole pieces, so the upper-case form and a longer
// first word that merely begins with it both pass.
TEST(OrphanCandidates, IgnoredVendorsAndHelpers) {
    struct Case {
        const char* candidate;
        bool ignored;
    } cases[] = {
        {"com.apple.Safari", true},        {"com.google.keystone.agent", true}, {"com.acme.updater", true},
        {"com.acme.Installer", true},      {"com.acme.HELPER", true},           {"com.github.tool", true},
        {"io.github.tool", true},          {"org.sparkle-project.Sparkle", true}, {"COM.APPLE.Safari", false},
        {"com.example.Editor", false},     {"com.applesauce.x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Orphans::isIgnored(c.candidate), c.ignored) << c.candidate;
}

// The fixture builds on TestEnv, whose home() and sys() place paths inside the test tree; lib
// joins a sub-path onto the test home's Library.
class OrphanScan : public TestEnv {
protected:
    std::filesystem::path lib(std::string_view sub) const { return home() / "Library" / sub; }

    // Returns a pointer into cats, which is valid only while cats lives. nullptr means scan
    // produced no category with that id, and the tests use that to assert that a folder was not
    // reported.
    static const ScanCategory* find(const std::vector<ScanCategory>& cats, const std::string& id) {
        for (const auto& c : cats)
            if (c.id == id) return &c;
        return nullptr;
    }
    // Names come out in the order scan put the items, so comparing the vector also checks the
    // ordering.
    static std::vector<std::string> names(const ScanCategory& c) {
        std::vector<std::string> out;
        for (const auto& item : c.items) out.push_back(item.name);
        return out;
    }
};

TEST_F(OrphanScan, LeftoversOfAnUninstalledAppAndWhatIsNotReported) {
    // Leftovers of com.gone.Sketcher, which is no longer installed.
    allocateFile(lib("Preferences/com.gone.Sketcher.plist"), 4096);
    allocateFile(lib("Caches/com.gone.Sketcher/cache.db"), 64 * 1024);
    allocateFile(lib("Saved Application State/com.gone.Sketcher.savedState/data.data"), 4096);
    // The uninstalled app's extension container is reported under its full name, unlike the
    // installed app's extension container further down.
    allocateFile(lib("Containers/com.gone.Sketcher.ShareExtension/Data/x"), 4096);
    // sys() puts this file under the test system root rather than the home, so it lands in its own
    // System Launch Daemons category.
    allocateFile(sys("/Library/LaunchDaemons/com.gone.Sketcher.daemon.plist"), 4096);
    // An installed application's files, its extension container and its vendor folder.
    allocateFile(lib("Preferences/com.example.Editor.plist"), 4096);
    allocateFile(lib("Containers/com.example.Editor.ShareExtension/Data/x"), 4096);
    // A two-piece vendor folder, which the names table shows yields no candidate; no Application
    // Support category appears.
    makeFolders(lib("Application Support/com.example"));
    // The candidate extends an installed identifier, and the Preferences check below shows it is
    // not reported.
    allocateFile(lib("Preferences/com.example.Editor.Helper.plist"), 4096);
    // A group container of a system application, one of the installed app, and
    // the team-prefixed group of the installed app.
    makeFolders(lib("Group Containers/group.com.apple.notes"));
    makeFolders(lib("Group Containers/group.com.example.Editor"));
    // A team-prefixed group of the installed app; with the other two groups, it produces no Group
    // Containers category.
    makeFolders(lib("Group Containers/ABCDE12345.com.example.Editor.shared"));
    // Vendors never reported, names that are no identifier, and a protected name.
    allocateFile(lib("Preferences/com.apple.Safari.plist"), 4096);
    allocateFile(lib("Preferences/com.google.keystone.agent.plist"), 4096);
    // A leading dot gives no candidate, as in the names table.
    allocateFile(lib("Preferences/.GlobalPreferences.plist"), 4096);
    makeFolders(lib("Application Support/Editor"));
    makeFolders(lib("Application Support/com.nordvpn.client"));
    // The system compares identifiers without regard to case: an installed
    // org.viewer.app owns org.Viewer.App's log.
    allocateFile(lib("Logs/org.Viewer.App.log"), 4096);

    // org.viewer.app is listed in lower case, yet no Logs category appears for the mixed-case log
    // file.
    std::set<std::string> installed = {"com.example.Editor", "org.viewer.app"};
    std::vector<std::pair<double, std::string>> reports;
    // A fresh token that is never cancelled; the callback records every (fraction, message) pair
    // for the progress checks at the end.
    auto cats = Orphans::scan(installed, {"editor"}, std::make_shared<ScanToken>(),
                              [&](double f, const std::string& m) { reports.emplace_back(f, m); });

    std::vector<std::string> ids;
    for (const auto& c : cats) ids.push_back(c.id);
    // These are the five folders that hold a leftover of the gone app. The lists are compared
    // after sorting because categories come out by total size, not in this order.
    std::vector<std::string> expected = {"orphans-Caches", "orphans-Saved State", "orphans-Containers",
                                         "orphans-Preferences", "orphans-System Launch Daemons"};
    std::vector<std::string> sortedIds = ids, sortedExpected = expected;
    std::sort(sortedIds.begin(), sortedIds.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedIds, sortedExpected);
    EXPECT_EQ(cats.front().id, "orphans-Caches");  // the largest total comes first

    auto* prefs = find(cats, "orphans-Preferences");
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(names(*prefs), std::vector<std::string>{"com.gone.Sketcher.plist"});
    const auto& item = prefs->items.front();
    EXPECT_EQ(prefs->title, "Leftovers in Preferences");
    EXPECT_EQ(prefs->detail, "Files naming an application that is no longer installed.");
    // The item detail joins the folder name, a separator and the unowned candidate, which has lost
    // its .plist extension.
    EXPECT_EQ(item.detail, "Preferences \u00B7 no installed app owns com.gone.Sketcher");
    EXPECT_EQ(item.url, lib("Preferences/com.gone.Sketcher.plist"));
    EXPECT_EQ(item.size, 4096);
    // Orphans are offered for review and are never pre-selected.
    EXPECT_EQ(item.safety, Safety::review);
    EXPECT_FALSE(item.isSelected);

    auto* containers = find(cats, "orphans-Containers");
    ASSERT_NE(containers, nullptr);
    EXPECT_EQ(names(*containers), std::vector<std::string>{"com.gone.Sketcher.ShareExtension"});
    EXPECT_EQ(find(cats, "orphans-Group Containers"), nullptr);
    EXPECT_EQ(find(cats, "orphans-Application Support"), nullptr);
    auto* daemons = find(cats, "orphans-System Launch Daemons");
    ASSERT_NE(daemons, nullptr);
    EXPECT_EQ(daemons->items.front().url, sys("/Library/LaunchDaemons/com.gone.Sketcher.daemon.plist"));
    auto* caches = find(cats, "orphans-Caches");
    ASSERT_NE(caches, nullptr);
    // The cache folder is one 64 KiB item, which also makes Caches the largest category and the
    // first one.
    EXPECT_EQ(caches->items.front().size, 64 * 1024);  // measured as a whole folder

    // Progress: one report per folder, i/16, never 1.
    ASSERT_EQ(reports.size(), 16u);
    // The first report is 0/16 for Application Support and the last is 15/16 for Privileged
    // Helpers. Each folder reports its own index as it is begun, so the fraction never reaches 1.
    EXPECT_EQ(reports.front(), (std::pair<double, std::string>{0.0, "Checking Application Support\u2026"}));
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{15.0 / 16.0, "Checking Privileged Helpers\u2026"}));
}

// Items within a category come largest first (256 KiB before 4 KiB). A path added to Ignores is
// left out even though it is the largest of the three.
TEST_F(OrphanScan, ItemsLargestFirstAndIgnoredPathsLeftOut) {
    allocateFile(lib("Caches/com.gone.Small/a"), 4096);
    allocateFile(lib("Caches/com.gone.Large/a"), 256 * 1024);
    allocateFile(lib("Caches/com.gone.Ignored/a"), 512 * 1024);
    // Ignores::add must report a change, which also shows the path was not already ignored before
    // the test.
    ASSERT_EQ(Ignores::add(lib("Caches/com.gone.Ignored").string()), Ignores::Edit::changed);
    // Both the token and the callback are null here, and scan must accept that. With nothing
    // installed, only the Caches category remains.
    auto cats = Orphans::scan({}, {}, nullptr, nullptr);
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_EQ(names(cats[0]), (std::vector<std::string>{"com.gone.Large", "com.gone.Small"}));
}

// A token cancelled before the call yields no categories and no progress reports, even with an
// orphan on disk.
TEST_F(OrphanScan, CancelledAndEmpty) {
    allocateFile(lib("Preferences/com.gone.Sketcher.plist"), 4096);
    auto token = std::make_shared<ScanToken>();
    token->cancel();
    int reports = 0;
    EXPECT_TRUE(Orphans::scan({}, {}, token, [&](double, const std::string&) { ++reports; }).empty());
    EXPECT_EQ(reports, 0);
    // Nothing orphaned: an empty list.
    EXPECT_TRUE(Orphans::scan({"com.gone.Sketcher"}, {}, nullptr, nullptr).empty());
}

// A launchd job whose program is there runs: neither its property list nor
// the files named after it (a remote-desktop host's settings beside its
// helper bundle) are left behind by anything, whatever their names say. Once
// the program and its bundle are gone, they are.
TEST_F(OrphanScan, AJobWhoseProgramIsThereAndWhatIsNamedAfterItAreNoOrphans) {
    // A helper bundle under the system root. service is its executable, which most cases use as
    // the job's program.
    const std::string host = "/Library/PrivilegedHelperTools/ChromeRemoteDesktopHost.app";
    const std::string service = host + "/Contents/MacOS/remoting_me2me_host_service";
    // Writes a launchd property list holding a Label and a ProgramArguments array whose first
    // entry is the program path.
    auto job = [&](const std::filesystem::path& plist, const std::string& label, const std::string& program) {
        writeFile(plist, Plist::toXml(Plist::Value::makeDict(
                             {{"Label", Plist::Value::makeString(label)},
                              {"ProgramArguments", Plist::Value::makeArray({Plist::Value::makeString(program),
                                                                            Plist::Value::makeString("--run")})}})));
    };
    // there: the bundle and the program file exist. bundleOnly: the bundle exists but not the
    // program file, as after an update renamed it. gone: neither exists.
    enum class Program { there, bundleOnly, gone };
    // The cases cover jobs in system and user LaunchAgents and LaunchDaemons, files named after
    // the label rather than the list's file name, and a program that is itself an identifier-named
    // helper. They also cover the host being removed and a bare program name that points to no
    // file.
    struct Case {
        const char* what;
        Program program;
        std::string jobFile;  // under the test root, or "~/..."
        std::string label;
        std::string programPath;
        std::vector<std::string> beside;  // files named after the job, under the test root
        bool offered;                     // the job and the files beside it
    } cases[] = {
        {"the host's agent and settings", Program::there, "/Library/LaunchAgents/org.chromium.chromoting.plist",
         "org.chromium.chromoting", service,
         {"/Library/PrivilegedHelperTools/org.chromium.chromoting.json",
          "/Library/PrivilegedHelperTools/org.chromium.chromoting.me2me_enabled"},
         false},
        {"the program renamed by an update, its bundle there", Program::bundleOnly,
         "/Library/LaunchAgents/org.chromium.chromoting.plist", "org.chromium.chromoting", service,
         {"/Library/PrivilegedHelperTools/org.chromium.chromoting.json"}, false},
        {"files named after the label, not the property list", Program::there,
         "/Library/LaunchDaemons/com.example.remote.plist", "org.example.remoting.daemon", service,
         {"/Library/Preferences/org.example.remoting.daemon.plist"}, false},
        {"a helper tool named by an identifier", Program::there,
         "/Library/LaunchDaemons/com.example.tool.daemon.plist", "com.example.tool.daemon",
         "/Library/PrivilegedHelperTools/com.example.toold",
         {"/Library/PrivilegedHelperTools/com.example.toold"}, false},
        {"a user's agent whose program is there", Program::there, "~/Library/LaunchAgents/com.example.sync.plist",
         "com.example.sync", service, {"~/Library/Caches/com.example.sync"}, false},
        {"the host uninstalled", Program::gone, "/Library/LaunchAgents/org.chromium.chromoting.plist",
         "org.chromium.chromoting", service,
         {"/Library/PrivilegedHelperTools/org.chromium.chromoting.json",
          "/Library/PrivilegedHelperTools/org.chromium.chromoting.me2me_enabled"},
         true},
        {"a program named without a folder tells nothing", Program::there,
         "~/Library/LaunchAgents/com.example.relative.plist", "com.example.relative", "remoting_host", {}, true},
    };
    // Maps "~/..." to the test home and any other path to the test root through sys, so one table
    // can mix user and system places.
    auto place = [&](const std::string& path) {
        return path.rfind("~/", 0) == 0 ? home() / path.substr(2) : sys(path);
    };
    for (const Case& c : cases) {
        // Each case starts from an empty home and root, so files from one case cannot keep or
        // orphan another case's files.
        testing_support::emptyFolder(home());
        testing_support::emptyFolder(root());
        if (c.program != Program::gone) {
            // The bundle is written for both there and bundleOnly. The program file is written
            // only for there with an absolute path, so the bare program name of the last case
            // never exists and that job is offered.
            testing_support::writeAppBundle(sys(host), "com.google.chrome.remotedesktop.host", "1");
            if (c.program == Program::there && c.programPath.front() == '/') writeFile(sys(c.programPath), "binary");
        }
        job(place(c.jobFile), c.label, c.programPath);
        for (const auto& file : c.beside) writeFile(place(file), "{}");

        std::vector<std::filesystem::path> offered;
        // scan runs with no installed identifiers, so anything kept out here is kept only because
        // of a running job.
        for (const auto& category : Orphans::scan({}, {}, nullptr, nullptr))
            for (const auto& item : category.items) offered.push_back(item.url);
        std::vector<std::filesystem::path> expected;
        if (c.offered) {
            expected.push_back(place(c.jobFile));
            for (const auto& file : c.beside) expected.push_back(place(file));
        }
        // Both sides are sorted because scan orders items by category and size, not by path.
        std::sort(offered.begin(), offered.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected) << c.what;
    }
}
