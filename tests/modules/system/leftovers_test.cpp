/*
 * Tests Uninstaller::leftovers and Uninstaller::isStateLike. Given an InstalledApp, leftovers
 * searches the user and system Library under TestEnv for entries named after the app's identifier
 * or name. It labels each with an origin, a tick default and an optional reason, and can add
 * Spotlight hits whose commands go through a RecordingRunner. The tests build InstalledApp records
 * with makeApp and write real bundles only where another installed app or copy matters. They
 * compare Found records whose paths are rewritten relative to the home or the root. Cases cover
 * identifier and name matches, other apps and copies, symbolic links, system and protected apps,
 * launchd jobs, and folders holding applications or user data.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/system/uninstaller.h"
#include "platform/plist.h"
#include "support/app_bundle.h"
#include "support/recording_runner.h"
#include "support/test_env.h"

using namespace testing_support;
using SpotlightSearch::Sensitivity;

namespace {

// Builds the record without touching disk: id is the path string and name is the file stem, as
// installedApps lists them. Every other field keeps its default.
InstalledApp makeApp(const std::filesystem::path& url, std::string bundleID) {
    InstalledApp app;
    app.url = url;
    app.id = url.string();
    app.name = url.stem().string();
    app.bundleID = std::move(bundleID);
    return app;
}

// One leftover reduced to what the tests compare. The defaulted == compares all four fields, so an
// unexpected reason fails a row even when the path and the tick match.
struct Found {
    std::string path;  // relative to the home or to the test root ("/Library/...")
    std::string origin;
    bool selected;
    std::string reason = {};
    bool operator==(const Found&) const = default;
};

// Printer used by gtest failure messages; it shows the selection and the reason only when they are
// set.
std::ostream& operator<<(std::ostream& os, const Found& f) {
    os << f.path << " [" << f.origin << (f.selected ? ", selected" : "");
    if (!f.reason.empty()) os << ", " << f.reason;
    return os << "]";
}

class LeftoversTest : public TestEnv {
protected:
    // Calls leftovers with enhanced sensitivity and keeps the order it returns. A path under the
    // home becomes "~/...", and one under the test root loses that prefix, so expectations read
    // like real paths. The home prefix is tested first.
    std::vector<Found> found(const InstalledApp& app, bool spotlight = false) {
        std::vector<Found> out;
        for (const auto& l : Uninstaller::leftovers(app, Sensitivity::enhanced, spotlight)) {
            std::string p = l.url.string();
            const std::string h = home().string() + "/";
            const std::string r = root().string();
            if (p.rfind(h, 0) == 0) p = "~/" + p.substr(h.size());
            else if (p.rfind(r, 0) == 0) p = p.substr(r.size());
            out.push_back({p, l.origin, l.isSelected, l.reason});
        }
        return out;
    }
    // Plants a file of the given size, zero bytes by default, below the test home.
    void file(const std::string& homeRelative, int64_t bytes = 0) { allocateFile(home() / homeRelative, bytes); }
};

}  // namespace

// A path counts as state-like when it contains a Library, Caches or PrivilegedHelperTools folder,
// matched with case. It also counts when its extension is sqlite or sqlite3 in any case, or
// binarycookies. A plain document, a name without an extension and a file merely named plist do
// not count.
TEST(LeftoverRules, StateLikeTable) {
    struct Case {
        std::string path;
        bool stateLike;
    };
    const std::vector<Case> cases = {
        {"/Users/me/Library/Preferences/com.example.notes.plist", true},
        {"/Volumes/Data/Library/anything.txt", true},
        {"/Users/me/Downloads/notes.sqlite", true},
        {"/Users/me/Downloads/notes.SQLITE3", true},
        {"/Users/me/notes.binarycookies", true},
        {"/opt/Caches/x", true},
        {"/opt/PrivilegedHelperTools/x", true},
        {"/Users/me/Documents/Notes.txt", false},
        {"/Users/me/Documents/library/notes.txt", false},  // fragments keep their case
        {"/Users/me/Documents/notes", false},
        {"/Users/me/Documents/plist", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Uninstaller::isStateLike(c.path), c.stateLike) << c.path;
}

// Matches come from the exact identifier, a team-prefixed group container, a container whose name
// starts with the identifier in another case, and the app name. Crash reports named Name_..., the
// system Library and the recent-documents list also match. The expected vector also fixes the
// order in which leftovers returns them.
TEST_F(LeftoversTest, MatchesByIdentifierNameAndGroupContainers) {
    const auto app = makeApp(sys("/Applications/Notes.app"), "com.example.notes");
    file("Library/Caches/com.example.notes/Cache.db", 256 * 1024);
    file("Library/Preferences/com.example.notes.plist");
    // Another app's preferences must not appear.
    file("Library/Preferences/com.other.app.plist");
    // The app name is only part of this folder's name, so the folder is offered unticked with a
    // reason quoting the name.
    file("Library/Application Support/Notes Backup/a", 64 * 1024);
    file("Library/Group Containers/ABCDE12345.com.example.notes/x", 128 * 1024);
    // The identifier in another case with an extra piece still matches, and the item is ticked.
    file("Library/Containers/com.example.Notes.Share/x", 32 * 1024);
    file("Library/Saved Application State/com.example.notes.savedState/x", 16 * 1024);
    // A crash report named after the app plus an underscore suffix is reported under Crash
    // Reports.
    file("Library/Application Support/CrashReporter/Notes_2024.plist", 8 * 1024);
    file("Library/Caches/com.1password.notes/x", 512 * 1024);  // a protected name is never offered
    allocateFile(sys("/Library/Caches/com.example.notes/x"), 4 * 1024);
    // A list file named after the identifier, inside the system's recent-documents folder, is
    // reported as Recent Documents.
    file("Library/Application Support/com.apple.sharedfilelist/"
         "com.apple.LSSharedFileList.ApplicationRecentDocuments/com.example.notes.sfl2");

    EXPECT_EQ(found(app), (std::vector<Found>{
                              {"~/Library/Caches/com.example.notes", "Caches", true},
                              {"~/Library/Group Containers/ABCDE12345.com.example.notes", "Group Containers", true},
                              // Only part of its name is the application's: offered, not ticked.
                              {"~/Library/Application Support/Notes Backup", "Application Support", false,
                               "Its name only contains \u201CNotes\u201D"},
                              {"~/Library/Containers/com.example.Notes.Share", "Containers", true},
                              {"~/Library/Saved Application State/com.example.notes.savedState", "Saved State", true},
                              {"~/Library/Application Support/CrashReporter/Notes_2024.plist", "Crash Reports", true},
                              {"/Library/Caches/com.example.notes", "System Caches", true},
                              {"~/Library/Preferences/com.example.notes.plist", "Preferences", true},
                              {"~/Library/Application Support/com.apple.sharedfilelist/"
                               "com.apple.LSSharedFileList.ApplicationRecentDocuments/com.example.notes.sfl2",
                               "Recent Documents", true},
                          }));
}

// An empty or one-word identifier would match too widely, so it matches nothing; strict
// sensitivity is used here. io.go matches io.go.plist but not go.plist or igo.db.
TEST_F(LeftoversTest, IdentifiersThatNameNoSingleApplicationMatchNothing) {
    for (const char* name : {"com.apple.Safari.plist", "com.example.tool.plist", "go.plist", "io.go.plist", "igo.db"})
        file(std::string("Library/Preferences/") + name);
    file("Library/Caches/com.example.tool");
    // A folder named Notes, which the last case finds by app name even with an empty identifier.
    file("Library/Application Support/Notes");
    struct Case {
        std::string appFile, bundleID;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"Go.app", "", {}},                     // empty: would be a prefix of every entry
        {"Go.app", "com", {}},                  // one word: a prefix of every com.* entry
        {"Go.app", "io.go", {"io.go.plist"}},   // short tokens drop; the prefix test still holds
        {"Notes.app", "", {"Notes"}},           // the name still matches
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // Only file names are compared, in the returned order, with Spotlight off.
        for (const auto& l : Uninstaller::leftovers(makeApp(sys("/Applications") / c.appFile, c.bundleID),
                                                    Sensitivity::strict, false))
            names.push_back(l.url.filename().string());
        EXPECT_EQ(names, c.names) << c.appFile << " / '" << c.bundleID << "'";
    }
}

// The bundle lies inside Application Support. The same-named folder beside it is reported and
// ticked, while the bundle itself is not.
TEST_F(LeftoversTest, AnApplicationIsNotItsOwnLeftover) {
    const auto bundle = home() / "Library/Application Support/Notes.app";
    makeFolders(bundle / "Contents");
    file("Library/Application Support/Notes/data");
    auto app = makeApp(bundle, "com.example.notes");
    EXPECT_EQ(found(app), (std::vector<Found>{{"~/Library/Application Support/Notes", "Application Support", true}}));
}

// With Spotlight off, only the cache is found and no file query runs. With it on, the mdfind
// answer has four lines: the cache is already found, the .txt document is not state-like, and the
// app bundle is the app itself. Only notes.sqlite is added, unticked.
TEST_F(LeftoversTest, SpotlightWidensTheSearchWithStateLikeHitsOnly) {
    const auto app = makeApp(sys("/Applications/Notes.app"), "com.example.notes");
    file("Library/Caches/com.example.notes/x", 64 * 1024);
    file("Documents/Notes.txt", 1024 * 1024);
    file("Downloads/notes.sqlite", 8 * 1024);
    // The runner answers the mdfind tool with the listed lines and records every command it is
    // given.
    RecordingRunner runner;
    const std::string h = home().string();
    runner.answer(systemTool("/usr/bin/mdfind"), true,
                  h + "/Library/Caches/com.example.notes\n" + h + "/Documents/Notes.txt\n" + h +
                      "/Downloads/notes.sqlite\n" + app.url.string() + "\n");

    // Commands other than the one Spotlight uses to list applications.
    const auto fileQueries = [&] { return runner.commandsWithout(RecordingRunner::kSpotlightApplications); };
    EXPECT_TRUE(found(app, false).size() == 1 && fileQueries().empty());
    EXPECT_EQ(found(app, true), (std::vector<Found>{
                                    {"~/Library/Caches/com.example.notes", "Caches", true},
                                    {"~/Downloads/notes.sqlite", "Spotlight", false},
                                }));
    ASSERT_EQ(fileQueries().size(), 1u);
    // The single file query pipes its output through head with a 400-line cap.
    EXPECT_NE(fileQueries()[0].find("| /usr/bin/head -n 400"), std::string::npos);
}

// The installed apps are read from the bundles written here. A name or identifier that also
// belongs to another installed app is not offered, and a name that is only part of a folder name
// is offered unticked.
TEST_F(LeftoversTest, WhatBelongsToAnotherApplicationIsNeverTicked) {
    // The installed applications the names are weighed against.
    writeAppBundle(sys("/Applications/Line.app"), "jp.naver.line.mac", "1");
    writeAppBundle(sys("/Applications/A.app"), "com.a", "1");
    writeAppBundle(sys("/Applications/Google Chrome.app"), "com.google.Chrome", "1");
    writeAppBundle(sys("/Applications/Google Chrome Canary.app"), "com.google.Chrome.canary", "1");
    for (const char* path : {
             "Library/Application Support/Offline Maps/x", "Library/Caches/com.example.pipeline/x",
             "Library/Application Support/Line/x", "Library/Preferences/jp.naver.line.mac.plist",
             "Library/Logs/Line Helper/x", "Library/Caches/com.apple.Safari/x", "Library/Containers/com.apple.mail/x",
             "Library/Caches/com.adobe.Acrobat/x", "Library/Preferences/com.a.plist", "Library/Caches/com.google.Chrome/x",
             "Library/Caches/com.google.Chrome.canary/x", "Library/Preferences/com.google.Chrome.plist",
             "Library/Preferences/com.google.Chrome.canary.plist", "Library/Application Support/Google Chrome/x",
             "Library/Application Support/Google Chrome Canary/x"})
        file(path);

    struct Case {
        const char* app;
        std::string bundleID;
        std::vector<Found> leftovers;
    };
    // Two of these apps differ only by a trailing identifier piece and a trailing name word, yet
    // neither takes the other's files because both are installed. The one-letter app with the
    // identifier com.a takes only com.a.plist.
    const std::vector<Case> cases = {
        {"Line.app", "jp.naver.line.mac",
         {{"~/Library/Application Support/Line", "Application Support", true},
          {"~/Library/Logs/Line Helper", "Logs", false, "Its name only contains \u201CLine\u201D"},
          {"~/Library/Preferences/jp.naver.line.mac.plist", "Preferences", true}}},
        {"A.app", "com.a", {{"~/Library/Preferences/com.a.plist", "Preferences", true}}},
        {"Google Chrome.app", "com.google.Chrome",
         {{"~/Library/Application Support/Google Chrome", "Application Support", true},
          {"~/Library/Caches/com.google.Chrome", "Caches", true},
          {"~/Library/Preferences/com.google.Chrome.plist", "Preferences", true}}},
        {"Google Chrome Canary.app", "com.google.Chrome.canary",
         {{"~/Library/Application Support/Google Chrome Canary", "Application Support", true},
          {"~/Library/Caches/com.google.Chrome.canary", "Caches", true},
          {"~/Library/Preferences/com.google.Chrome.canary.plist", "Preferences", true}}},
    };
    for (const auto& c : cases) {
        auto got = found(makeApp(sys("/Applications") / c.app, c.bundleID));
        // Results are sorted by path because the expectations are written in path order.
        std::sort(got.begin(), got.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
        EXPECT_EQ(got, c.leftovers) << c.app;
    }
}

// Two bundles share one identifier. The preferences are offered unticked, with a reason naming the
// other copy by name and home-relative path.
TEST_F(LeftoversTest, AnotherCopyOfTheApplicationSharesItsFiles) {
    writeAppBundle(sys("/Applications/Notes.app"), "com.example.notes", "1");
    writeAppBundle(home() / "Applications/Notes.app", "com.example.notes", "1");
    file("Library/Preferences/com.example.notes.plist");
    EXPECT_EQ(found(makeApp(sys("/Applications/Notes.app"), "com.example.notes")),
              (std::vector<Found>{{"~/Library/Preferences/com.example.notes.plist", "Preferences", false,
                                   "Also matches Notes (~/Applications/Notes.app)"}}));
}

// Spotlight's hits are weighed against the installed applications like the
// leftovers found by name: another application's file is left out, and one
// another copy of the application shares says so.
TEST_F(LeftoversTest, SpotlightHitsOfAnotherApplicationAreLeftOutAndSharedOnesSayWhy) {
    writeAppBundle(sys("/Applications/Google Chrome.app"), "com.google.Chrome", "1");
    writeAppBundle(sys("/Applications/Google Chrome Canary.app"), "com.google.Chrome.canary", "1");
    writeAppBundle(sys("/Applications/Notes.app"), "com.example.notes", "1");
    writeAppBundle(home() / "Applications/Notes.app", "com.example.notes", "1");
    file("Downloads/com.google.Chrome.canary.sqlite");
    file("Downloads/com.google.Chrome.sqlite");
    file("Downloads/com.example.notes.sqlite");
    const std::string h = home().string();
    RecordingRunner runner;
    runner.answer(systemTool("/usr/bin/mdfind"), true,
                  h + "/Downloads/com.google.Chrome.canary.sqlite\n" + h + "/Downloads/com.google.Chrome.sqlite\n" + h +
                      "/Downloads/com.example.notes.sqlite\n");

    // The longer identifier's hit starts with this app's identifier but belongs to the other
    // installed app, so it is dropped. This app's own hit stays as an unticked Spotlight item.
    EXPECT_EQ(found(makeApp(sys("/Applications/Google Chrome.app"), "com.google.Chrome"), true),
              (std::vector<Found>{{"~/Downloads/com.google.Chrome.sqlite", "Spotlight", false}}));
    // The hit shared with the second copy of Notes carries the same reason as the leftovers found
    // by name.
    EXPECT_EQ(found(makeApp(sys("/Applications/Notes.app"), "com.example.notes"), true),
              (std::vector<Found>{{"~/Downloads/com.example.notes.sqlite", "Spotlight", false,
                                   "Also matches Notes (~/Applications/Notes.app)"}}));
}

// A link in the application's place is not the application: the one it
// leads to stays installed, so the link takes none of its files. Removing the
// application itself takes them all, the link being no second copy.
TEST_F(LeftoversTest, ALinkInTheApplicationsPlaceTakesNothingOfTheApplication) {
    writeAppBundle(sys("/Applications/Notes.app"), "com.example.notes", "1");
    makeFolders(home() / "Applications");
    makeSymlink(sys("/Applications/Notes.app"), home() / "Applications/Notes.app");
    file("Library/Application Support/Notes/Notes.sqlite", 64 * 1024);
    file("Library/Preferences/com.example.notes.plist");
    file("Library/Caches/com.example.notes/x");
    const std::string h = home().string();
    RecordingRunner runner;
    // The runner would return a hit if it were asked, so an empty result below shows that it was
    // not.
    runner.answer(systemTool("/usr/bin/mdfind"), true, h + "/Downloads/com.example.notes.sqlite\n");
    file("Downloads/com.example.notes.sqlite");

    // Removing the link finds nothing, because the app it leads to stays installed.
    EXPECT_TRUE(found(makeApp(home() / "Applications/Notes.app", "com.example.notes"), true).empty());
    // Spotlight is not even asked for its files.
    EXPECT_TRUE(runner.commandsWithout(RecordingRunner::kSpotlightApplications).empty());
    // Removing the real bundle takes all three files ticked, because the link counts as no second
    // copy.
    EXPECT_EQ(found(makeApp(sys("/Applications/Notes.app"), "com.example.notes")),
              (std::vector<Found>{{"~/Library/Application Support/Notes", "Application Support", true},
                                  {"~/Library/Caches/com.example.notes", "Caches", true},
                                  {"~/Library/Preferences/com.example.notes.plist", "Preferences", true}}));
}

// A bundle borrowing an identifier that one of the system's own applications
// holds, or one too broad to be an application's, takes none of what that
// identifier names, however it writes it.
TEST_F(LeftoversTest, ABorrowedIdentifierTakesNothingOfTheSystems) {
    for (const char* path : {"Library/Preferences/com.apple.finder.plist", "Library/Caches/com.apple.finder/x",
                             "Library/Containers/com.apple.finder/x", "Library/Preferences/com.apple.dock.plist",
                             "Library/Application Support/com.apple.sharedfilelist/x",
                             "Library/Application Support/Finder/x", "Library/Preferences/com.apple.plist"})
        file(path);
    writeAppBundle(sys("/System/Library/CoreServices/Finder.app"), "com.apple.finder", "14");
    const std::string h = home().string();
    RecordingRunner runner;
    runner.answer(systemTool("/usr/bin/mdfind"), true, h + "/Library/Preferences/com.apple.finder.plist\n");
    // Each borrower is written as a real bundle in /Applications: the exact system identifier, the
    // same one in other case, and a two-piece vendor prefix. Spotlight is on and answers with a
    // system preferences file, yet nothing is returned.
    for (const auto& [file, id] : std::vector<std::pair<std::string, std::string>>{
             {"Finder.app", "com.apple.finder"}, {"Finder.app", "COM.Apple.Finder"}, {"Apple.app", "com.apple"}}) {
        const auto app = makeApp(sys("/Applications") / file, id);
        writeAppBundle(app.url, id, "1");
        EXPECT_TRUE(found(app, true).empty()) << id;
    }
}

// A genuine application of the system's or of a protected family (none of
// the system's applications holds its identifier) lists its files, ticking
// none of them: its sound library, its settings and its passwords are too
// costly to take unasked.
TEST_F(LeftoversTest, AGenuineSystemOrProtectedApplicationListsItsFilesUnticked) {
    writeAppBundle(sys("/System/Library/CoreServices/Finder.app"), "com.apple.finder", "14");
    allocateFile(sys("/Library/Application Support/GarageBand/Instrument Library/x"), 64 * 1024);
    file("Library/Containers/com.apple.garageband10/x", 16 * 1024);
    file("Library/Preferences/com.apple.garageband10.plist");
    file("Library/Preferences/com.apple.finder.plist");
    file("Library/Application Support/LogiOptionsPlus/x", 8 * 1024);
    file("Library/Preferences/com.logitech.logioptionsplus.plist");
    // Every item of either app is unticked and carries this reason. A system Library folder named
    // after the app appears as System Application Support.
    const std::string held = "A system or protected app\u2019s file: yours to choose";
    EXPECT_EQ(found(makeApp(sys("/Applications/GarageBand.app"), "com.apple.garageband10")),
              (std::vector<Found>{
                  {"/Library/Application Support/GarageBand", "System Application Support", false, held},
                  {"~/Library/Containers/com.apple.garageband10", "Containers", false, held},
                  {"~/Library/Preferences/com.apple.garageband10.plist", "Preferences", false, held},
              }));
    // An identifier from a protected family, not the system's, is held the same way.
    EXPECT_EQ(found(makeApp(sys("/Applications/LogiOptionsPlus.app"), "com.logitech.logioptionsplus")),
              (std::vector<Found>{
                  {"~/Library/Application Support/LogiOptionsPlus", "Application Support", false, held},
                  {"~/Library/Preferences/com.logitech.logioptionsplus.plist", "Preferences", false, held},
              }));
}

// A launchd job named after the application whose program lies in another
// application's bundle is that application's job, and is not offered.
TEST_F(LeftoversTest, AJobStartingAnotherApplicationsProgramIsThatApplications) {
    writeAppBundle(sys("/Applications/Sync.app"), "com.sync.app", "1");
    // Writes a user launch agent whose property list holds only a Program key.
    auto job = [&](const std::string& name, const std::string& program) {
        writeFile(home() / "Library/LaunchAgents" / name,
                  Plist::toXml(Plist::Value::makeDict({{"Program", Plist::Value::makeString(program)}})));
    };
    // This job is named after the app but runs a program inside another installed bundle, so it is
    // not offered.
    job("com.example.notes.sync.plist", "/Applications/Sync.app/Contents/MacOS/sync");
    // This job's program lies in the app's own bundle path, so it is offered ticked.
    job("com.example.notes.agent.plist", "/Applications/Notes.app/Contents/MacOS/agent");
    EXPECT_EQ(found(makeApp(sys("/Applications/Notes.app"), "com.example.notes")),
              (std::vector<Found>{{"~/Library/LaunchAgents/com.example.notes.agent.plist", "Launch Agents", true}}));
}

// A leftover folder holding another application (a game store's games, with
// their manifests and saves beside them) or a folder of another installed
// application is never ticked, and says what it holds; the application's own
// helpers inside it, a folder named like a system application (an everyday
// word) and a bundle only a link leads to do not count.
TEST_F(LeftoversTest, AFolderHoldingAnotherApplicationIsNeverTicked) {
    writeAppBundle(sys("/Applications/Steam.app"), "com.valvesoftware.steam", "1");
    writeAppBundle(sys("/Applications/Notes.app"), "com.example.notes", "1");
    writeAppBundle(sys("/Applications/Editor.app"), "com.example.editor", "1");
    writeAppBundle(sys("/System/Applications/Music.app"), "com.apple.Music", "1");
    const std::filesystem::path steam = home() / "Library/Application Support/Steam";
    // An app bundle inside the store's own folder leaves that folder unticked. The
    // held-application reason is the only one shown, even though a userdata save lies beside it.
    writeAppBundle(steam / "steamapps/common/Portal 2/portal2.app", "com.valvesoftware.portal2", "1");
    file("Library/Application Support/Steam/steamapps/appmanifest_620.acf");
    file("Library/Application Support/Steam/userdata/1234/620/remote/save1.sav", 4096);
    const std::filesystem::path store = home() / "Library/Caches/com.valvesoftware.steam";
    // Four bundles are reported in name order as Alpha, Beta, Delta, then "and 1 more", which is
    // Gamma.
    writeAppBundle(store / "A/Alpha.app", "com.games.alpha", "1");
    writeAppBundle(store / "B/Beta.app", "com.games.beta", "1");
    writeAppBundle(store / "C/Gamma.app", "com.games.gamma", "1");
    writeAppBundle(store / "D/Delta.app", "com.games.delta", "1");
    // A folder named like the installed Editor app gives the reason "Holds a folder of Editor".
    file("Library/Application Support/Notes/Editor/settings.json");
    const std::filesystem::path notesCache = home() / "Library/Caches/com.example.notes";
    // The app's own helper, whose identifier extends com.example.notes, does not count against its
    // cache.
    writeAppBundle(notesCache / "Helpers/Notes Sync.app", "com.example.notes.sync", "1");
    file("Library/Caches/com.example.notes/Music/x");
    // A link to an installed bundle does not count either, so with the helper and the Music folder
    // the cache stays ticked.
    makeSymlink(sys("/Applications/Editor.app"), notesCache / "Editor.app");
    file("Library/Preferences/com.valvesoftware.steam.plist");

    auto byPath = [](std::vector<Found> got) {
        std::sort(got.begin(), got.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
        return got;
    };
    EXPECT_EQ(byPath(found(makeApp(sys("/Applications/Steam.app"), "com.valvesoftware.steam"))),
              (std::vector<Found>{
                  {"~/Library/Application Support/Steam", "Application Support", false,
                   "Holds 1 application: Portal 2"},
                  {"~/Library/Caches/com.valvesoftware.steam", "Caches", false,
                   "Holds 4 applications: Alpha, Beta, Delta and 1 more"},
                  {"~/Library/Preferences/com.valvesoftware.steam.plist", "Preferences", true},
              }));
    EXPECT_EQ(byPath(found(makeApp(sys("/Applications/Notes.app"), "com.example.notes"))), (std::vector<Found>{
                                  {"~/Library/Application Support/Notes", "Application Support", false,
                                   "Holds a folder of Editor"},
                                  {"~/Library/Caches/com.example.notes", "Caches", true},
                              }));
}

// What the user made or played is never ticked with the application's
// folder: a game's saves (Steam's userdata once no game is installed, a
// launcher's worlds under saves), documents kept in the application's
// folder or container, a virtual machine among them, and the Windows
// programs a compatibility layer's bottles hold, with their saves. An empty folder of that name, one holding only the
// Finder's .DS_Store, or a link of that name to the user's own folder holds
// nothing of the application's to keep, and the folder stays ticked.
TEST_F(LeftoversTest, AFolderHoldingTheUsersSavesOrDocumentsIsNeverTicked) {
    struct Case {
        const char* what;
        const char* leftover;            // below the home; named after the application
        std::vector<const char*> files;  // inside it
        std::vector<const char*> emptyFolders;
        const char* reason;  // empty: ticked
    };
    // Reasons list the matched sub-paths sorted and comma-joined, and join the different kinds
    // with a semicolon and "and". Saved Games two folders down is found, while saves under a/b/c
    // is not. Saves inside a bottle add no saved-games reason. Empty folders, a lone .DS_Store,
    // files named like the folders and refetchable bundles leave the folder ticked.
    const std::vector<Case> cases = {
        {"a game store's saves with no game installed", "Library/Application Support/Notes",
         {"userdata/123456789/620/remote/save1.sav", "config/loginusers.vdf"}, {}, "Holds saved games at userdata"},
        {"a launcher's worlds", "Library/Application Support/Notes",
         {"saves/My World/level.dat", "versions/1.20/1.20.jar"}, {}, "Holds saved games at saves"},
        {"saves a level down, named as games name them", "Library/Application Support/Notes",
         {"Profiles/Alice/Saved Games/slot1.sav", "Profiles/Bob/SaveGames/slot1.sav"}, {},
         "Holds saved games at Profiles/Alice/Saved Games, Profiles/Bob/SaveGames"},
        {"documents kept in the application's folder", "Library/Application Support/Notes",
         {"Documents/Thesis.note", "cache/x"}, {}, "Holds documents at Documents"},
        {"documents in the application's container", "Library/Containers/com.example.notes",
         {"Data/Documents/Draft.note", "Data/Library/Caches/x"}, {}, "Holds documents at Data/Documents"},
        {"both", "Library/Application Support/Notes", {"saves/a.sav", "Documents/b.note"}, {},
         "Holds saved games at saves; and documents at Documents"},
        {"an empty documents folder", "Library/Containers/com.example.notes", {"Data/Library/Caches/x"},
         {"Data/Documents"}, ""},
        {"only the Finder's file", "Library/Application Support/Notes", {"saves/.DS_Store", "cache/x"}, {}, ""},
        {"saves too deep to be the folder's own", "Library/Application Support/Notes", {"a/b/c/saves/x.sav"}, {},
         ""},
        {"a file named as a folder of saves", "Library/Application Support/Notes", {"saves", "Documents"}, {}, ""},
        {"virtual machines kept in the application's folder", "Library/Application Support/Notes",
         {"macOS 14.vbvm/Disk.img", "Machines/Ubuntu.utm/Data/disk-0.qcow2", "cache/x"}, {},
         "Holds documents at Machines/Ubuntu.utm, macOS 14.vbvm"},
        {"a Windows compatibility layer's bottles, with the programs installed in them",
         "Library/Application Support/Notes",
         {"Bottles/Steam/drive_c/Program Files (x86)/Steam/steam.exe",
          "Bottles/Steam/drive_c/users/crossover/Saved Games/Game/slot1.sav", "Bottles/Office/drive_c/x"},
         {}, "Holds Windows programs at Bottles/Office/drive_c, Bottles/Steam/drive_c"},
        {"bundles of what the application fetches again", "Library/Application Support/Notes",
         {"Docs/API.docset/Contents/Info.plist", "Previews.lrdata/x"}, {}, ""},
    };
    const InstalledApp notes = makeApp(sys("/Applications/Notes.app"), "com.example.notes");
    for (const Case& c : cases) {
        // The home and root are cleared for each case, so the bundle is written again after the
        // clearing.
        emptyFolder(home());
        emptyFolder(root());
        writeAppBundle(notes.url, notes.bundleID, "1");
        // Every planted file has 100 bytes, so no leftover is empty.
        for (const char* f : c.files) file(std::string(c.leftover) + "/" + f, 100);
        for (const char* d : c.emptyFolders) makeFolders(home() / c.leftover / d);
        // The origin is derived from the leftover's path: Containers or Application Support.
        const std::string origin =
            std::string(c.leftover).find("Containers") != std::string::npos ? "Containers" : "Application Support";
        EXPECT_EQ(found(notes),
                  (std::vector<Found>{{std::string("~/") + c.leftover, origin, *c.reason == '\0', c.reason}}))
            << c.what;
    }
    // A link named Documents leads to the user's own folder, which the
    // removal never follows: it keeps nothing of the application's here.
    emptyFolder(home());
    emptyFolder(root());
    writeAppBundle(notes.url, notes.bundleID, "1");
    file("Documents/Thesis.note", 100);
    file("Library/Containers/com.example.notes/Data/Library/Caches/x", 100);
    // The link takes the place of Data/Documents inside the container, and the container stays
    // ticked.
    makeSymlink(home() / "Documents", home() / "Library/Containers/com.example.notes/Data/Documents");
    EXPECT_EQ(found(notes), (std::vector<Found>{{"~/Library/Containers/com.example.notes", "Containers", true}}));
}
