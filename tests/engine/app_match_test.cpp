#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/app_match.h"
#include "support/test_env.h"

using AppMatch::App;

namespace {

// What a name is to the application it is judged for.
enum class Fate {
    none,     // not that application's at all
    ticked,   // named after it: taken with it unless the user unticks it
    listed,   // offered, unticked: only part of its name matches, or another copy matches as well
    others,   // another installed application matches it more exactly
};

const char* text(Fate f) {
    switch (f) {
        case Fate::none: return "none";
        case Fate::ticked: return "ticked";
        case Fate::listed: return "listed";
        case Fate::others: return "others";
    }
    return "?";
}

Fate fateOf(const AppMatch::Matcher& matcher, const AppMatch::Judgement& j) {
    if (j.mine.kind == AppMatch::Kind::none) return Fate::none;
    if (j.owner) return Fate::others;
    return matcher.ticks(j) ? Fate::ticked : Fate::listed;
}

Fate fateOf(const AppMatch::Matcher& matcher, std::string_view name) { return fateOf(matcher, matcher.judge(name)); }

App app(std::string name, std::string id, std::string path, std::vector<std::string> inner = {}) {
    return App{std::move(name), std::move(id), path, std::move(inner)};
}

// One of the system's own applications, outside the folders the list reads.
App systemApp(std::string name, std::string id, std::string path) {
    App a = app(std::move(name), std::move(id), std::move(path));
    a.isSystem = true;
    a.isListed = false;
    return a;
}

}  // namespace

TEST(AppMatch, LeftoverTable) {
    const App line = app("Line", "jp.naver.line.mac", "/Applications/Line.app");
    const App comA = app("A", "com.a", "/Applications/A.app");
    const App chrome = app("Google Chrome", "com.google.Chrome", "/Applications/Google Chrome.app");
    const App canary = app("Google Chrome Canary", "com.google.Chrome.canary", "/Applications/Google Chrome Canary.app");
    const App notes = app("Notes", "com.example.notes", "/Applications/Notes.app");
    const App notesCopy = app("Notes", "com.example.notes", "/Users/me/Applications/Notes.app");
    const App backupApp = app("Notes Backup", "com.backup.notes-backup", "/Applications/Notes Backup.app");
    const App go = app("Go", "io.go", "/Applications/Go.app");
    const App noID = app("Notes", "", "/Applications/Notes.app");
    const App safari = app("Safari", "com.apple.Safari", "/Applications/Safari.app");
    const App mail = app("Mail", "com.apple.mail", "/System/Applications/Mail.app");
    const App acrobat = app("Adobe Acrobat", "com.adobe.Acrobat", "/Applications/Adobe Acrobat.app");
    const App notesUpper = app("Notes", "COM.EXAMPLE.NOTES", "/Applications/Old/Notes.app");
    const App vendor = app("Keeper", "com.backup", "/Applications/Keeper.app");
    const App systemFinder = systemApp("Finder", "com.apple.finder", "/System/Library/CoreServices/Finder.app");
    const App spoof = app("Finder", "com.apple.finder", "/Applications/Finder.app");
    const App garageBand = app("GarageBand", "com.apple.garageband10", "/Applications/GarageBand.app");
    const App vault = app("Vault", "com.agilebits.onepassword7", "/Applications/Vault.app");
    const App alfred = app("Alfred 5", "com.runningwithcrayons.Alfred", "/Applications/Alfred 5.app",
                           {"com.runningwithcrayons.Alfred-Preferences"});
    const App alfredAlone = app("Alfred 5", "com.runningwithcrayons.Alfred", "/Applications/Alfred 5.app");
    const App photoshop = app("Adobe Photoshop 2026", "com.adobe.Photoshop",
                              "/Applications/Adobe Photoshop 2026/Adobe Photoshop 2026.app");
    const App editor = app("Editor", "com.acme.Editor", "/Applications/Editor.app");
    const App spark = app("Spark Desktop", "com.readdle.smartemail-Mac", "/Applications/Spark Desktop.app");
    const App teams = app("Microsoft Teams", "com.microsoft.teams2", "/Applications/Microsoft Teams.app");
    const App teamsClassic = app("Microsoft Teams classic", "com.microsoft.teams", "/Applications/Teams classic.app");
    const App handBrake = app("HandBrake", "fr.handbrake.HandBrake", "/Applications/HandBrake.app",
                              {"fr.handbrake.HandBrakeXPCService"});
    const App chat = app("Chat", "com.chat.desktop", "/Applications/Chat.app",
                         {"com.github.Electron.helper", "com.apple.Safari.helper", "com.partner.Uploader"});

    struct Case {
        App removed;
        std::vector<App> installed;
        std::string name;
        Fate fate;
    };
    const std::vector<App> apple = {safari, mail, acrobat};
    const std::vector<Case> cases = {
        // A name matches as whole words only.
        {line, {}, "Offline Maps", Fate::none},
        {line, {}, "com.example.pipeline", Fate::none},
        {line, {}, "Lineage", Fate::none},
        {line, {}, "Line", Fate::ticked},
        {line, {}, "LINE.savedState", Fate::ticked},
        {line, {}, "Line Helper", Fate::listed},
        {line, {}, "jp.naver.line.mac", Fate::ticked},
        {line, {}, "jp.naver.line.mac.plist", Fate::ticked},
        {line, {}, "jp.naver.line.macos", Fate::listed},  // not the identifier; "line" is one of its words
        // An identifier matches itself or up to a dot, never as the start of a longer word.
        {comA, {}, "com.apple.Safari", Fate::none},
        {comA, {}, "com.apple.mail", Fate::none},
        {comA, {}, "com.adobe.Acrobat", Fate::none},
        {comA, apple, "com.apple.Safari", Fate::none},
        {comA, apple, "com.apple.mail", Fate::none},
        {comA, apple, "com.adobe.Acrobat", Fate::none},
        {comA, {}, "com.apps.plist", Fate::none},
        {comA, {}, "com.a", Fate::ticked},
        {comA, {}, "com.a.plist", Fate::ticked},
        {comA, {}, "group.com.a", Fate::ticked},
        // What another installed application names more exactly is that one's.
        {chrome, {canary}, "com.google.Chrome", Fate::ticked},
        {chrome, {canary}, "com.google.Chrome.plist", Fate::ticked},
        {chrome, {canary}, "com.google.Chrome.helper", Fate::ticked},
        {chrome, {canary}, "com.google.Chrome.canary", Fate::others},
        {chrome, {canary}, "com.google.Chrome.canary.plist", Fate::others},
        {chrome, {canary}, "Google Chrome Canary", Fate::others},
        {chrome, {canary}, "Google Chrome", Fate::ticked},
        {chrome, {canary}, "Google Chrome Helper", Fate::listed},
        {chrome, {}, "com.google.Chrome.canary", Fate::ticked},  // without Canary installed it is Chrome's
        {canary, {chrome}, "com.google.Chrome", Fate::none},
        {canary, {chrome}, "com.google.Chrome.canary.plist", Fate::ticked},
        {notes, {backupApp}, "Notes Backup", Fate::others},
        // The examples of one application's own files.
        {notes, {}, "com.example.notes", Fate::ticked},
        {notes, {}, "COM.Example.Notes.plist", Fate::ticked},
        {notes, {}, "com.example.Notes.Share", Fate::ticked},
        {notes, {}, "com.example.notes.savedState", Fate::ticked},
        {notes, {}, "ABCDE12345.com.example.notes", Fate::ticked},
        {notes, {}, "Notes_2024-01-02-103000_Mac.crash", Fate::ticked},
        // Past the name only an extension or a crash report's date still
        // names the application itself.
        {notes, {}, "Notes_Backup", Fate::listed},
        {notes, {}, "Notes.old backup", Fate::listed},
        {notes, {}, "Notes Backup", Fate::listed},  // was ticked for merely containing "notes"
        {notes, {}, "com.example.notesy", Fate::listed},  // runs on past the identifier: offered only
        {notes, {}, "MyNotes", Fate::none},
        {notes, {}, "Keynotes", Fate::none},
        // Another copy of the same application shares its files: the user decides.
        {notes, {notes, notesCopy}, "com.example.notes.plist", Fate::listed},
        {notes, {notes}, "com.example.notes.plist", Fate::ticked},  // the bundle removed is not another
        {notes, {notesUpper}, "com.example.notes.plist", Fate::listed},   // identifiers differ in case only
        {notes, {notesUpper}, "Notes", Fate::listed},
        // Short names match only through the identifier; an identifier that is
        // not specific matches nothing.
        {go, {}, "io.go.plist", Fate::ticked},
        {go, {}, "igo.db", Fate::none},
        {go, {}, "go.plist", Fate::none},
        {go, {}, "Go", Fate::none},
        {noID, {}, "Notes", Fate::ticked},
        {noID, {}, "com.example.tool", Fate::none},
        {app("Notes", "com", "/A/Notes.app"), {}, "com.example.tool", Fate::none},
        {app("Notes", "com", "/A/Notes.app"), {}, "com.plist", Fate::none},
        {app("Writer", "editor", "/A/Writer.app"), {}, "editor", Fate::none},
        // An identifier of two parts names a vendor as often as an
        // application: it takes itself and the files named after it only.
        {vendor, {}, "com.backup", Fate::ticked},
        {vendor, {}, "COM.Backup.plist", Fate::ticked},
        {vendor, {}, "com.backup.savedState", Fate::ticked},
        {vendor, {}, "group.com.backup", Fate::ticked},
        {vendor, {}, "com.backup.agent", Fate::none},
        {vendor, {}, "com.backup.agent.plist", Fate::none},
        {vendor, {}, "com.backup.Vault.sqlite", Fate::none},
        {go, {}, "io.go.helper", Fate::none},
        // A bundle borrowing an identifier a system application holds takes
        // nothing, however it writes it and whatever its name matches; so
        // does an identifier too broad to be one application's.
        {spoof, {systemFinder}, "com.apple.finder.plist", Fate::none},
        {spoof, {systemFinder}, "com.apple.finder", Fate::none},
        {spoof, {systemFinder}, "Finder", Fate::none},
        {app("Finder", "COM.APPLE.Finder", "/Applications/Finder.app"), {systemFinder}, "com.apple.finder.plist",
         Fate::none},
        {app("Apple", "com.apple", "/Applications/Apple.app"), {}, "com.apple.dock.plist", Fate::none},
        {app("Apple", "com.apple", "/Applications/Apple.app"), {}, "com.apple.plist", Fate::none},
        {app("Notes", "group.com.apple.notes", "/Applications/Notes.app"), {}, "group.com.apple.notes", Fate::none},
        // A genuine application of the system's or of a protected family
        // offers its files, ticking none: the system application itself too.
        {garageBand, {systemFinder}, "com.apple.garageband10", Fate::listed},
        {garageBand, {systemFinder}, "com.apple.garageband10.plist", Fate::listed},
        {garageBand, {}, "GarageBand", Fate::listed},
        {garageBand, {}, "com.apple.finder.plist", Fate::none},
        {systemFinder, {systemFinder}, "com.apple.finder.plist", Fate::listed},
        {vault, {}, "com.agilebits.onepassword7", Fate::listed},
        {app("Vault", "Com.Bitwarden.desktop", "/Applications/Vault.app"), {}, "com.bitwarden.desktop.plist",
         Fate::listed},
        {app("Pages", "com.applesoft.pages", "/Applications/Pages.app"), {}, "com.applesoft.pages.plist",
         Fate::ticked},  // not Apple's: only "com.apple" and what lies below it is
        // A version at the end of the name is no part of what it names; the
        // identifiers of the bundles inside the application are its own.
        {alfred, {}, "Alfred", Fate::ticked},
        {alfred, {}, "Alfred 5", Fate::ticked},
        {alfred, {}, "com.runningwithcrayons.Alfred.plist", Fate::ticked},
        {alfred, {}, "com.runningwithcrayons.Alfred-Preferences.plist", Fate::ticked},
        {alfred, {}, "Alfred Themes", Fate::listed},
        {alfredAlone, {}, "com.runningwithcrayons.Alfred-Preferences.plist", Fate::listed},  // runs on
        {photoshop, {}, "Adobe Photoshop", Fate::ticked},
        {photoshop, {}, "Adobe Photoshop 2026 Settings", Fate::listed},
        {handBrake, {}, "fr.handbrake.HandBrakeXPCService", Fate::ticked},
        {notes, {handBrake}, "fr.handbrake.HandBrakeXPCService", Fate::none},
        // What runs on past the identifier, or from a name the identifier runs
        // on from, is offered unticked; another application's exact one is its.
        {editor, {}, "com.acme.EditorHelper.plist", Fate::listed},
        {editor, {}, "com.acme.Edit", Fate::listed},
        {editor, {}, "com.acme", Fate::none},
        {editor, {}, "com.acme.Other", Fate::none},
        {spark, {}, "group.com.readdle.smartemail", Fate::listed},
        {teams, {}, "UBF8T346G9.com.microsoft.teams", Fate::listed},
        {teams, {teamsClassic}, "UBF8T346G9.com.microsoft.teams", Fate::others},
        {teams, {}, "UBF8T346G9.com.microsoft.oneauth", Fate::none},
        // Inside an application: a shared framework's helper names no
        // application, a borrowed system identifier is not its own, another
        // vendor's helper is offered only.
        {chat, {}, "com.github.Electron.helper", Fate::none},
        {chat, {}, "com.apple.Safari.helper.plist", Fate::none},
        {chat, {}, "com.partner.Uploader", Fate::listed},
        {chat, {}, "com.chat.desktop.plist", Fate::ticked},
    };
    for (const auto& c : cases) {
        const AppMatch::Matcher matcher(c.removed, c.installed);
        const Fate got = fateOf(matcher, c.name);
        EXPECT_EQ(got, c.fate) << c.removed.name << " (" << c.removed.bundleID << ") / \"" << c.name
                               << "\": " << text(got) << ", expected " << text(c.fate);
    }
}

TEST(AppMatch, TheOwnerAndTheSharerAreNamed) {
    const App chrome = app("Google Chrome", "com.google.Chrome", "/Applications/Google Chrome.app");
    const App canary = app("Google Chrome Canary", "com.google.Chrome.canary", "/Applications/Google Chrome Canary.app");
    const App copy = app("Google Chrome", "com.google.Chrome", "/Backup/Google Chrome.app");
    const AppMatch::Matcher matcher(chrome, {canary, copy});
    auto j = matcher.judge("com.google.Chrome.canary.savedState");
    ASSERT_TRUE(j.owner);
    EXPECT_EQ(j.owner->url, canary.url);
    j = matcher.judge("com.google.Chrome");
    EXPECT_FALSE(j.owner);
    ASSERT_TRUE(j.shared);
    EXPECT_EQ(j.shared->url, copy.url);
}

TEST(AppMatch, IdentifierMatchesAtADotOnly) {
    struct Case {
        const char* name;
        const char* identifier;
        bool matches;
    } cases[] = {
        {"com.example.notes", "com.example.notes", true},   {"com.example.notes.agent", "com.example.Notes", true},
        {"group.com.example.notes", "com.example.notes", true}, {"UBF8T346G9.com.example.notes", "com.example.notes", true},
        {"com.example.notesy", "com.example.notes", false}, {"x.com.example.notes", "com.example.notes", false},
        {"com.apple.Safari", "com.a", false},               {"com.a.plist", "com.a", true},
        {"anything", "", false},                            {"com.x", "com", false},
        // Two parts: the identifier itself and its files only.
        {"com.a.b", "com.a", false},                        {"com.apple.dock.plist", "com.apple", false},
        {"io.go.SAVEDSTATE", "io.go", true},                {"group.io.go", "io.go", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppMatch::identifierMatches(c.name, c.identifier), c.matches) << c.name << " / " << c.identifier;
}

TEST(AppMatch, SpecificIdentifiers) {
    for (const char* id : {"io.go", "com.example.notes", "Foo.app", "a.b"}) EXPECT_TRUE(AppMatch::isSpecific(id)) << id;
    for (const char* id : {"", "com", ".", "com.", ".com", " . ", "Foobar"}) EXPECT_FALSE(AppMatch::isSpecific(id)) << id;
}

TEST(AppMatch, OwnerIdentifierDropsGroupAndTeamPrefixes) {
    EXPECT_EQ(AppMatch::ownerIdentifier("group.com.apple.notes"), "com.apple.notes");
    EXPECT_EQ(AppMatch::ownerIdentifier("UBF8T346G9.com.example.shared"), "com.example.shared");
    EXPECT_EQ(AppMatch::ownerIdentifier("group.UBF8T346G9.com.example.shared"), "com.example.shared");
    EXPECT_EQ(AppMatch::ownerIdentifier("EQHXZ8M8AV.group.com.google.drivefs"), "com.google.drivefs");
    EXPECT_EQ(AppMatch::ownerIdentifier("group.group.com.example.x"), "group.com.example.x");
    EXPECT_EQ(AppMatch::ownerIdentifier("com.example.Editor"), "com.example.Editor");
    EXPECT_EQ(AppMatch::ownerIdentifier("groups.com.example.x"), "groups.com.example.x");
}

// What installed applications own is never offered as left behind: their
// own identifiers, what lies above and below them and what runs on from them
// or they from it. Their maker's and their names own only a container that a
// group or team prefix marks as shared: a bare identifier beside another
// application of its maker, or one holding an installed application's name,
// is what an uninstalled application left.
TEST(AppMatch, InstalledApplicationsOwnTheirFilesAndTheirMakersSharedContainers) {
    const std::set<std::string> ids = {"com.example.Editor",      "",
                                       "com.readdle.smartemail-Mac", "com.microsoft.teams2",
                                       "com.microsoft.Word",      "com.jetbrains.intellij",
                                       "mega.desktop.app",        "com.github.Electron.helper",
                                       "io.go",                   "com.google.Chrome",
                                       "com.apple.Music",         "com.apple.Photos"};
    const std::set<std::string> names = {"Editor", "Shortcuts", "Riot Client", "Alfred 5", "Go",
                                         "Google Chrome", "Microsoft Word", "Music", "Photos"};
    struct Case {
        const char* name;
        bool owned;
    } cases[] = {
        // An installed identifier, above, below and running on.
        {"com.example.Editor", true},
        {"com.example", true},                        // above an installed identifier
        {"com.example.Editor.ShareExtension", true},  // an application's extension
        {"com.example.editor", true},                 // letter case does not matter
        {"COM.EXAMPLE.EDITOR.share", true},
        {"com.example.EditorPro", true},              // runs on from an installed identifier
        {"com.readdle.smartemail", true},             // an installed identifier runs on from it
        {"group.com.readdle.smartemail", true},
        {"com.microsoft.teams", true},                // teams2 runs on from it
        {"io.go.helper", true},                       // below an identifier of two parts
        // Containers marked as shared: the maker's or a name's.
        {"UBF8T346G9.com.microsoft.teams", true},
        {"UBF8T346G9.com.microsoft.oneauth", true},   // Word's maker
        {"group.is.workflow.shortcuts", true},        // an installed application's name
        {"group.nz.mega.sync", true},                 // an installed identifier without its domain
        {"UBF8T346G9.jetbrains.jetprofile.asset", true},  // the maker named without its domain
        {"group.com.runningwithcrayons.Alfred", true},    // "Alfred 5" without its version
        // What uninstalled applications left beside their maker's or a namesake.
        {"com.google.drivefs", false},                // beside Chrome
        {"com.microsoft.onenote.mac", false},         // beside Word
        {"com.microsoft.oneauth", false},
        {"com.amazon.music", false},                  // beside the system's Music
        {"com.example.photos", false},                // beside Photos and the maker's Editor
        {"jetbrains.jetprofile.asset", false},
        {"nz.mega.sync", false},
        {"is.workflow.shortcuts", false},
        {"com.riotgames.RiotGames.RiotClient", false},
        {"com.runningwithcrayons.Alfred", false},
        // Nothing installed near them.
        {"com.exam", false},                          // two parts run on from by nothing
        {"io.gopher.app", false},                     // a two-part identifier is run on from by nothing
        {"org.example.Tool", false},                  // another domain's vendor of the same word
        {"com.gone.Sketcher", false},
        {"group.com.gone.Sketcher", false},
        {"com.github.someone.Tool", false},           // a shared framework says nothing of a vendor
        {"org.gone.go", false},                       // a name too short to own anything
        {"com.gone.example", false},                  // a vendor's word as a later part is no name
        {"group.xy.com.gone", false},                 // a domain every maker shares is no maker's name
        {"", false},
    };
    const AppMatch::Owners owners(ids, names);
    for (const auto& c : cases) EXPECT_EQ(owners.owns(c.name), c.owned) << c.name;
    // An empty installed identifier owns nothing.
    EXPECT_FALSE(AppMatch::isOwned("com.other.Thing", {""}));
    // Composed and decomposed forms of one identifier are the same identifier.
    EXPECT_TRUE(AppMatch::isOwned("com.caf\u00e9.App", {"com.cafe\u0301.App"}));
}

TEST(AppMatch, SharedFrameworksNameNoApplication) {
    for (const char* id : {"org.sparkle-project.Sparkle", "org.sparkle-project", "com.qtproject", "ORG.QT-PROJECT.Qt",
                           "com.github.Electron", "com.electron.app.helper"})
        EXPECT_TRUE(AppMatch::namesNoApplication(id)) << id;
    for (const char* id : {"com.qtprojectx", "com.githubber.app", "io.github.someone.Tool", "com.example.Electron"})
        EXPECT_FALSE(AppMatch::namesNoApplication(id)) << id;
}

TEST(AppMatch, AVersionAtTheEndOfANameIsDropped) {
    struct Case {
        const char* name;
        const char* without;
    } cases[] = {
        {"Alfred 5", "Alfred"},       {"Adobe Photoshop 2026", "Adobe Photoshop"}, {"Tool v2", "Tool"},
        {"Tool V2.1", "Tool"},        {"1Password 7", "1Password"},                {"Final Cut Pro X", "Final Cut Pro X"},
        {"Studio 5a", "Studio 5a"},   {"Tool 1.", "Tool 1."},                     {"5", "5"},
        {"Notes", "Notes"},           {" 5", " 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppMatch::withoutVersion(c.name), c.without) << c.name;
}

TEST(AppMatch, GuardedIdentifiers) {
    for (const char* id : {"com.apple", "com.apple.finder", "COM.Apple.Dock", "group.com.apple.notes",
                           "ABCDE12345.com.apple.shared", "com.1password.x", "com.agilebits.onepassword7",
                           "COM.DROPBOX.client", "com.bombich.cccx", "com.apple.accessibility.x"})
        EXPECT_TRUE(AppMatch::isGuardedIdentifier(id)) << id;
    for (const char* id : {"", "com", "com.applesoft.x", "com.example.apple", "org.apple.x", "com.logitechs.app",
                           "com.example.notes"})
        EXPECT_FALSE(AppMatch::isGuardedIdentifier(id)) << id;
}

class AppMatchOnDisk : public TestEnv {};

// The bundle removed may be named through a link further up its path, or the
// list of installed applications may hold a link to it: either way it is the
// same application, never a second copy that would leave its own files
// unticked. But a link in the application's own place is not the
// application: removing it leaves the application it leads to installed, so
// it takes none of its files.
TEST_F(AppMatchOnDisk, ALinkIsTheApplicationItLeadsTo) {
    const std::filesystem::path real = home() / "Volumes/Data/Apps/Notes.app";
    const std::filesystem::path link = home() / "Applications/Notes.app";
    testing_support::makeFolders(real / "Contents");
    testing_support::makeFolders(link.parent_path());
    testing_support::makeSymlink(real, link);
    testing_support::makeSymlink(home() / "Volumes/Data/Apps", home() / "Apps");
    testing_support::makeSymlink(home() / "Volumes/Gone.app", home() / "Applications/Gone.app");
    const App viaLink = app("Notes", "com.example.notes", link.string());
    const App viaReal = app("Notes", "com.example.notes", real.string());
    const App viaFolderLink = app("Notes", "com.example.notes", (home() / "Apps/Notes.app").string());
    const App dangling = app("Gone", "com.example.gone", (home() / "Applications/Gone.app").string());
    App spotlit = viaReal;
    spotlit.isListed = false;
    struct Case {
        App removed;
        std::vector<App> installed;
        std::string name;
        Fate fate;
    };
    const std::vector<Case> cases = {
        {viaReal, {viaLink}, "com.example.notes.plist", Fate::ticked},
        {viaFolderLink, {viaReal, viaLink}, "com.example.notes.plist", Fate::ticked},
        {viaReal, {viaFolderLink}, "Notes", Fate::ticked},
        {viaLink, {viaReal}, "com.example.notes.plist", Fate::none},
        {viaLink, {viaReal}, "Notes", Fate::none},
        // The application the link leads to is in no list: the link stands
        // for it, and its files are offered unticked (the application stays).
        {viaLink, {}, "com.example.notes.plist", Fate::listed},
        {viaLink, {spotlit}, "com.example.notes.plist", Fate::listed},
        {dangling, {}, "com.example.gone.plist", Fate::none},
        {dangling, {}, "Gone", Fate::none},
    };
    for (const auto& c : cases) {
        const AppMatch::Matcher matcher(c.removed, c.installed);
        EXPECT_EQ(fateOf(matcher, c.name), c.fate) << c.removed.url << " / " << c.name;
    }
    EXPECT_NE(AppMatch::Matcher(viaLink, {viaReal}).whyAlone().find("A link to ~/Volumes/Data/Apps/Notes.app"),
              std::string::npos);
    EXPECT_NE(AppMatch::Matcher(dangling, {}).whyAlone().find("A link to an application that is no longer there"),
              std::string::npos);
    EXPECT_TRUE(AppMatch::Matcher(viaReal, {viaLink}).whyAlone().empty());
    EXPECT_NE(AppMatch::Matcher(viaLink, {spotlit}).whyUnticked().find("A link to ~/Volumes/Data/Apps/Notes.app, which "
                                                                       "stays where it is"),
              std::string::npos);
    EXPECT_TRUE(AppMatch::Matcher(viaFolderLink, {}).whyAlone().empty());
}

// A job is the application's whose program it starts: one named after the
// application removed but starting another application's program is that
// one's; one starting the removed bundle's own program is no other copy's.
TEST_F(AppMatchOnDisk, AJobBelongsToTheBundleItsProgramLiesIn) {
    const auto notes = sys("/Applications/Notes.app");
    const auto copy = home() / "Applications/Notes.app";
    const auto other = sys("/Applications/Other.app");
    const auto suite = sys("/Applications/Suite/Writer.app");
    for (const auto& bundle : {notes, copy, other, suite}) testing_support::makeFolders(bundle / "Contents/MacOS");
    testing_support::writeFile(other / "Contents/MacOS/agent", "binary");
    // A program named through a folder link into another bundle, and a bundle
    // listed through a folder link.
    testing_support::makeSymlink(other / "Contents/MacOS", sys("/Applications/Tools"));
    testing_support::makeSymlink(sys("/Applications/Suite"), home() / "Suite Link");
    const App removed = app("Notes", "com.example.notes", notes.string());
    const std::vector<App> installed = {removed, app("Notes", "com.example.notes", copy.string()),
                                        app("Other", "com.other.app", other.string()),
                                        app("Writer", "com.suite.writer", (home() / "Suite Link/Writer.app").string())};
    const AppMatch::Matcher matcher(removed, installed);
    struct Case {
        std::optional<std::string> program;  // as launchd sees it
        Fate fate;
    };
    const std::vector<Case> cases = {
        {std::nullopt, Fate::listed},                                     // shared with the copy: the user decides
        {"/Applications/Notes.app/Contents/MacOS/helper", Fate::ticked},  // this bundle's
        {copy.string() + "/Contents/MacOS/helper", Fate::others},         // the copy's, which stays
        {"/Applications/Other.app/Contents/MacOS/agent", Fate::others},
        {"/Applications/Tools/agent", Fate::others},
        {"/Applications/Suite/Writer.app/Contents/MacOS/helper", Fate::others},
        {"/Applications/Other.application/x", Fate::listed},              // a longer name is not inside
        {"/usr/local/bin/tool", Fate::listed},
        {"relative/Other.app/x", Fate::listed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fateOf(matcher, matcher.judgeJob("com.example.notes.helper.plist", c.program)), c.fate)
            << c.program.value_or("(none)");
    // Whatever the program, a name that is not the application's stays none.
    EXPECT_EQ(fateOf(matcher, matcher.judgeJob("com.other.app.plist", "/Applications/Notes.app/Contents/MacOS/x")),
              Fate::none);
}

// A name is weighed only against the installed applications that can match
// it, so one search stays quick among thousands; that shortcut must never
// pass over one that does, or another application's file would be taken as
// this one's. Every application of a varied set is judged for in turn, and
// every name made from any of them (identifiers with prefixes, suffixes and
// files, names with words around them and versions) is judged as weighing
// each of the others in order would.
TEST(AppMatch, ANameIsWeighedAgainstEveryApplicationThatCanMatchIt) {
    std::vector<App> installed = {
        app("Notes", "com.example.notes", "/Applications/Notes.app"),
        app("Notes Pro", "com.example.notespro", "/Applications/Notes Pro.app"),
        app("Editor", "com.acme.Editor", "/Applications/Editor.app", {"com.acme.Editor.Share", "com.partner.Uploader"}),
        app("Editor Helper", "com.acme.EditorHelper", "/Applications/Editor Helper.app"),
        app("Spark Desktop", "com.readdle.smartemail-Mac", "/Applications/Spark Desktop.app"),
        app("Microsoft Teams", "com.microsoft.teams2", "/Applications/Microsoft Teams.app"),
        app("Microsoft Word", "com.microsoft.Word", "/Applications/Microsoft Word.app"),
        app("Alfred 5", "com.runningwithcrayons.Alfred", "/Applications/Alfred 5.app",
            {"com.runningwithcrayons.Alfred-Preferences"}),
        app("Go", "io.go", "/Applications/Go.app"),
        app("Café Studio", "de.cafe.studio", "/Applications/Café Studio.app"),
        app("Riot Client", "com.riotgames.RiotGames.RiotClient", "/Users/Shared/Riot Games/Riot Client.app"),
        app("Line", "jp.naver.line.mac", "/Applications/Line.app"),
        app("Offline Maps", "com.maps.offline", "/Applications/Offline Maps.app"),
        app("Portal 2", "com.valvesoftware.portal2", "/Users/me/Library/Application Support/Steam/portal2.app"),
        app("Steam", "com.valvesoftware.steam", "/Applications/Steam.app"),
        app("Tool v2", "Tool v2.app", "/Applications/Tool v2.app"),
        app("HandBrake", "fr.handbrake.HandBrake", "/Applications/HandBrake.app", {"fr.handbrake.HandBrakeXPCService"}),
    };
    std::vector<std::string> names;
    for (const App& a : installed) {
        for (const std::string& id : [&] {
                 std::vector<std::string> ids = {a.bundleID};
                 ids.insert(ids.end(), a.innerIDs.begin(), a.innerIDs.end());
                 return ids;
             }()) {
            for (const std::string& form : {id, id + ".plist", id + ".savedState", "group." + id, "UBF8T346G9." + id,
                                            id + "Helper", id + ".Share", id.substr(0, id.rfind('.'))})
                names.push_back(form);
        }
        const std::string bare = AppMatch::withoutVersion(a.name);
        for (const std::string& form : {a.name, a.name + ".plist", a.name + "_2024-01-02-103000_Mac.crash",
                                        a.name + " Backup", "Old " + a.name, bare, bare + " Settings"})
            names.push_back(form);
    }
    auto label = [](const App* a) { return a ? a->name : std::string("nobody"); };
    // Each application alone, to weigh a name against it.
    std::vector<AppMatch::Matcher> alone;
    for (const App& a : installed) alone.emplace_back(a, std::vector<App>{});
    for (size_t judged = 0; judged < installed.size(); ++judged) {
        std::vector<App> others;
        for (size_t i = 0; i < installed.size(); ++i)
            if (i != judged) others.push_back(installed[i]);
        const App& self = installed[judged];
        const AppMatch::Matcher matcher(self, others);
        for (const std::string& name : names) {
            // Every other application weighed, in order, as the judgement does.
            const AppMatch::Match mine = alone[judged].mine(name);
            const App* owner = nullptr;
            const App* shared = nullptr;
            AppMatch::Match strongest;
            for (size_t i = 0, o = 0; i < installed.size(); ++i) {
                if (i == judged) continue;
                const App& other = others[o++];
                const AppMatch::Match m = alone[i].mine(name);
                if (m.kind == AppMatch::Kind::none) continue;
                if (m > mine && (!owner || m > strongest)) {
                    owner = &other;
                    strongest = m;
                } else if (m == mine && !shared) {
                    shared = &other;
                }
            }
            const AppMatch::Judgement j = matcher.judge(name);
            EXPECT_EQ(j.mine, mine) << self.name << " / " << name;
            EXPECT_EQ(label(j.owner), label(owner)) << self.name << " / " << name;
            EXPECT_EQ(label(j.shared), label(shared)) << self.name << " / " << name;
        }
    }
}
