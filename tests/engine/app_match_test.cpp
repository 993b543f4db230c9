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

Fate fateOf(const AppMatch::Judgement& j) {
    if (j.mine.kind == AppMatch::Kind::none) return Fate::none;
    if (j.owner) return Fate::others;
    return j.mine.exact() && !j.shared ? Fate::ticked : Fate::listed;
}

App app(std::string name, std::string id, std::string path) { return App{std::move(name), std::move(id), path}; }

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
    const App finder = app("Finder", "com.apple.finder", "/Applications/Finder.app");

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
        {notes, {}, "com.example.notesy", Fate::none},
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
        // An identifier of the system's or of a protected family takes
        // nothing, however it is written and whatever its name matches.
        {finder, {}, "com.apple.finder.plist", Fate::none},
        {finder, {}, "com.apple.finder", Fate::none},
        {finder, {}, "Finder", Fate::none},
        {app("Finder", "COM.APPLE.Finder", "/Applications/Finder.app"), {}, "com.apple.finder.plist", Fate::none},
        {app("Apple", "com.apple", "/Applications/Apple.app"), {}, "com.apple.dock.plist", Fate::none},
        {app("Apple", "com.apple", "/Applications/Apple.app"), {}, "com.apple.plist", Fate::none},
        {app("Notes", "group.com.apple.notes", "/Applications/Notes.app"), {}, "group.com.apple.notes", Fate::none},
        {app("Vault", "com.agilebits.onepassword7", "/Applications/Vault.app"), {}, "com.agilebits.onepassword7",
         Fate::none},
        {app("Vault", "Com.Bitwarden.desktop", "/Applications/Vault.app"), {}, "com.bitwarden.desktop.plist",
         Fate::none},
        {app("Pages", "com.applesoft.pages", "/Applications/Pages.app"), {}, "com.applesoft.pages.plist",
         Fate::ticked},  // not Apple's: only "com.apple" and what lies below it is
    };
    for (const auto& c : cases) {
        const AppMatch::Matcher matcher(c.removed, c.installed);
        const Fate got = fateOf(matcher.judge(c.name));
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
    EXPECT_EQ(AppMatch::ownerIdentifier("com.example.Editor"), "com.example.Editor");
    EXPECT_EQ(AppMatch::ownerIdentifier("groups.com.example.x"), "groups.com.example.x");
}

TEST(AppMatch, InstalledIdentifiersOwnTheirParentsAndWhatLiesBelowThem) {
    std::set<std::string> installed = {"com.example.Editor", ""};
    EXPECT_TRUE(AppMatch::isOwned("com.example.Editor", installed));
    EXPECT_TRUE(AppMatch::isOwned("com.example", installed));                     // parent of an installed app
    EXPECT_TRUE(AppMatch::isOwned("com.example.Editor.ShareExtension", installed));  // an app's extension
    EXPECT_TRUE(AppMatch::isOwned("com.example.editor", installed));              // letter case does not matter
    EXPECT_TRUE(AppMatch::isOwned("COM.EXAMPLE.EDITOR.share", installed));
    EXPECT_FALSE(AppMatch::isOwned("com.example.EditorPro", installed));
    EXPECT_FALSE(AppMatch::isOwned("com.exam", installed));
    // An empty installed identifier owns nothing, and an empty candidate is owned by nothing.
    EXPECT_FALSE(AppMatch::isOwned("com.other.Thing", {""}));
    EXPECT_FALSE(AppMatch::isOwned("", installed));
    // Composed and decomposed forms of one identifier are the same identifier.
    EXPECT_TRUE(AppMatch::isOwned("com.caf\u00e9.App", {"com.cafe\u0301.App"}));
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
        {viaLink, {}, "com.example.notes.plist", Fate::none},
        {viaLink, {viaReal}, "Notes", Fate::none},
        {dangling, {}, "com.example.gone.plist", Fate::none},
        {dangling, {}, "Gone", Fate::none},
    };
    for (const auto& c : cases) {
        const AppMatch::Matcher matcher(c.removed, c.installed);
        EXPECT_EQ(fateOf(matcher.judge(c.name)), c.fate) << c.removed.url << " / " << c.name;
    }
    EXPECT_NE(AppMatch::Matcher(viaLink, {viaReal}).whyAlone().find("A link to ~/Volumes/Data/Apps/Notes.app"),
              std::string::npos);
    EXPECT_NE(AppMatch::Matcher(dangling, {}).whyAlone().find("A link to an application that is no longer there"),
              std::string::npos);
    EXPECT_TRUE(AppMatch::Matcher(viaReal, {viaLink}).whyAlone().empty());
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
        EXPECT_EQ(fateOf(matcher.judgeJob("com.example.notes.helper.plist", c.program)), c.fate)
            << c.program.value_or("(none)");
    // Whatever the program, a name that is not the application's stays none.
    EXPECT_EQ(fateOf(matcher.judgeJob("com.other.app.plist", "/Applications/Notes.app/Contents/MacOS/x")), Fate::none);
}
