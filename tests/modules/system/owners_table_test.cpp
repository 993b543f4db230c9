/*
 * Checks, row by row, how the uninstaller and the scanners judge one file against a set of
 * application bundles laid out on disk. For each Row, check empties the test home and root, lay
 * writes the bundles, any links and the file, and a RecordingRunner scripts the two Spotlight
 * answers. offered then asks whether the orphan scan or the broken-preference scan returns the
 * file, and leftover asks how Uninstaller::leftovers treats it for the removed bundle. Rows share
 * nothing, since every row starts from empty folders, and each failure message carries the row's
 * label.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scanners/scanner_extras.h"
#include "modules/system/uninstaller.h"
#include "platform/plist.h"
#include "support/app_bundle.h"
#include "support/recording_runner.h"
#include "support/test_env.h"

// Who owns a file, decided on disk as the program finds it: the installed
// applications are read from their folders, the system's, Spotlight and
// their inner bundles; the file is then either offered as left behind (an
// orphan, a broken preference) or not, and, for the application uninstalled,
// not listed, listed unticked, or ticked.

using namespace testing_support;

namespace {

// The three outcomes leftover() can report; none also stands for rows that remove no bundle and
// for a removed bundle missing from the installed list.
enum class Leftover { none, listed, ticked };

// Gives each outcome a printable word for the failure message in check; the final return is
// reached only by a value outside the three enumerators.
const char* text(Leftover l) {
    switch (l) {
        case Leftover::none: return "none";
        case Leftover::listed: return "listed";
        case Leftover::ticked: return "ticked";
    }
    return "?";
}

// A bundle nested in another: writeBundle joins path to the outer bundle's folder and writes id as
// its own identifier, which may differ from the outer one or repeat a sibling's.
struct Inner {
    std::string path;  // inside the bundle
    std::string id;
};

// One application bundle to lay out; a row lists several and names one of them by path as the one
// removed.
struct Bundle {
    std::string path;  // "/Applications/X.app" under the test root, "~/..." in the home
    std::string id;
    std::vector<Inner> inner = {};
    std::string linkTo = {};  // when set, path is a link to a bundle written here
};

// One line of the table, built by aggregate initialisation in field order; viaSpotlight is the
// only field with a default, so a row gives it only when the file should come back from Spotlight.
struct Row {
    std::string what;
    std::vector<Bundle> installed;
    std::vector<std::string> spotlight;  // applications Spotlight knows, as the system names them
    std::string removed;                 // the bundle uninstalled, among the installed; empty for none
    std::string file;                    // "~/Library/..." or "/Library/..."
    bool offered;                        // as an orphan or a broken preference
    Leftover leftover;                   // to the application uninstalled
    bool viaSpotlight = false;           // the file is found by Spotlight only
};

// Passed as Row::removed in rows that test only whether the file is offered: with an empty
// removed, leftover() returns Leftover::none without listing the installed applications.
const std::string none;

class OwnersTable : public TestEnv {
protected:
    // A leading "~/" is cut off and the rest joined to home(), so "~/Library/Caches/x" becomes
    // home()/"Library/Caches/x"; any other path, including one under /Users, goes through sys()
    // under the test root.
    std::filesystem::path place(const std::string& path) const {
        if (path.rfind("~/", 0) == 0) return home() / path.substr(2);
        return sys(path);
    }

    // Writes the bundle with version "1", then each inner bundle at its path relative to the same
    // place, so for a linked bundle the inner bundles sit in the link's target.
    void writeBundle(const std::filesystem::path& at, const Bundle& bundle) {
        writeAppBundle(at, bundle.id, "1");
        for (const Inner& inner : bundle.inner) writeAppBundle(at / inner.path, inner.id, "1");
    }

    // check calls this only after both folders are emptied, so only this row's bundles and file
    // exist.
    void lay(const Row& row) {
        for (const Bundle& bundle : row.installed) {
            if (bundle.linkTo.empty()) {
                writeBundle(place(bundle.path), bundle);
                continue;
            }
            // A linked bundle is written at linkTo, the folder that will hold path is created,
            // then path is made a link to it; for big, /Applications/Big.app leads to
            // /Volumes/External/Big.app under the test root.
            writeBundle(place(bundle.linkTo), bundle);
            makeFolders(place(bundle.path).parent_path());
            makeSymlink(place(bundle.linkTo), place(bundle.path));
        }
        // A name ending in .plist becomes a 4096-byte file; any other name becomes a folder
        // holding a 4096-byte data file, so "~/Library/Caches/com.example.big" is a folder, as
        // caches and containers are.
        const std::filesystem::path file = place(row.file);
        if (file.extension() == ".plist") allocateFile(file, 4096);
        else allocateFile(file / "data", 4096);
    }

    // True when either scan returns an item whose url equals the placed file; the orphan scan runs
    // over Uninstaller::installedApps with a fresh ScanToken, and every category's items are
    // searched.
    bool offered(const Row& row) {
        const auto token = std::make_shared<ScanToken>();
        const std::filesystem::path file = place(row.file);
        for (const auto& category : Uninstaller::orphans(Uninstaller::installedApps(token, nullptr), token, nullptr))
            for (const auto& item : category.items)
                if (item.url == file) return true;
        // The broken-preference scan takes identifiers and names from
        // Scanner::installedApplications, a listing separate from the one the orphan scan used, so
        // both ways of finding installed applications are exercised.
        const Scanner::InstalledApplications installed = Scanner::installedApplications();
        for (const auto& item : Scanner::scanBrokenPreferences(installed.ids, installed.names).items)
            if (item.url == file) return true;
        return false;
    }

    // Finds the removed bundle by comparing each installed url with the placed removed path, then
    // looks the file up among that application's leftovers; isSelected on the match decides ticked
    // over listed, and no match gives none.
    Leftover leftover(const Row& row) {
        if (row.removed.empty()) return Leftover::none;
        const auto apps = Uninstaller::installedApps(std::make_shared<ScanToken>(), nullptr);
        const auto app = std::find_if(apps.begin(), apps.end(),
                                      [&](const InstalledApp& a) { return a.url == place(row.removed); });
        // A removed bundle the list does not hold fails the row here, and its leftover is then
        // reported as none without a search.
        EXPECT_NE(app, apps.end()) << row.what << ": " << row.removed << " is not in the list";
        if (app == apps.end()) return Leftover::none;
        for (const auto& found : Uninstaller::leftovers(*app, SpotlightSearch::Sensitivity::strict, true))
            if (found.url == place(row.file)) return found.isSelected ? Leftover::ticked : Leftover::listed;
        return Leftover::none;
    }

    // Both expectations are checked for every row, so one row can fail on either or both while the
    // later rows still run.
    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            // Emptying home and root first keeps an earlier row's bundles or file from owning or
            // standing in for this row's file.
            emptyFolder(home());
            emptyFolder(root());
            lay(row);
            // The runner is made after lay and lives for the whole row, so the Spotlight answers
            // are in place while offered and leftover run.
            RecordingRunner runner;
            std::string apps;
            for (const auto& path : row.spotlight) apps += path + "\n";
            // The answer set for the bare mdfind tool returns the placed file on its own line only
            // for rows with viaSpotlight, empty output otherwise; the answer set for mdfind with
            // the application query returns the row's spotlight paths, one per line.
            runner.answer(systemTool("/usr/bin/mdfind"), true, row.viaSpotlight ? place(row.file).native() + "\n" : "");
            runner.answer(systemTool("/usr/bin/mdfind") + " '" + std::string(RecordingRunner::kSpotlightApplications),
                          true, apps);
            EXPECT_EQ(offered(row), row.offered) << row.what << ": " << row.file;
            const Leftover got = leftover(row);
            EXPECT_EQ(got, row.leftover) << row.what << ": " << row.file << " is " << text(got) << ", expected "
                                         << text(row.leftover);
        }
    }
};

}  // namespace

// Each row gives the bundles installed, the Spotlight list, the removed bundle or none, the file,
// whether it is offered, and its leftover outcome; rows removing none check only the offer.
TEST_F(OwnersTable, FilesOfWhatIsInstalledAreNeverLeftBehindTrueOrphansAreAndOnlyExactOnesAreTicked) {
    const Bundle handBrake = {"/Applications/HandBrake.app", "fr.handbrake.HandBrake",
                              {{"Contents/XPCServices/HandBrakeXPCService.xpc", "fr.handbrake.HandBrakeXPCService"}}};
    const Bundle spark = {"/Applications/Spark Desktop.app", "com.readdle.smartemail-Mac"};
    const Bundle shortcuts = {"/System/Applications/Shortcuts.app", "com.apple.shortcuts"};
    const Bundle teams = {"/Applications/Microsoft Teams.app", "com.microsoft.teams2"};
    const Bundle word = {"/Applications/Microsoft Word.app", "com.microsoft.Word"};
    const Bundle intellij = {"/Applications/IntelliJ IDEA.app", "com.jetbrains.intellij"};
    const Bundle riot = {"/Users/Shared/Riot Games/Riot Client.app", "com.riotgames.RiotGames.RiotClient"};
    const Bundle notes = {"/Applications/Notes.app", "com.example.notes"};
    // Both inner helpers carry the same identifier, so one identifier appears twice inside a
    // single application.
    const Bundle chat = {"/Applications/Chat.app", "com.chat.desktop",
                         {{"Contents/Frameworks/Chat Helper.app", "com.github.Electron.helper"},
                          {"Contents/Helpers/Chat Helper.app", "com.github.Electron.helper"}}};
    const Bundle garageBand = {"/Applications/GarageBand.app", "com.apple.garageband10"};
    const Bundle finder = {"/System/Library/CoreServices/Finder.app", "com.apple.finder"};
    // garageBand, systemGarageBand and spoof share one identifier; spoof sits in the home's
    // Applications folder, and rows pair it with the system copy to see which bundle the files go
    // to.
    const Bundle systemGarageBand = {"/System/Applications/GarageBand.app", "com.apple.garageband10"};
    const Bundle spoof = {"~/Applications/GarageBand.app", "com.apple.garageband10"};
    const Bundle alfred = {"/Applications/Alfred 5.app", "com.runningwithcrayons.Alfred",
                           {{"Contents/Preferences/Alfred Preferences.app", "com.runningwithcrayons.Alfred-Preferences"}}};
    // big's contents live at linkTo on another volume and its path is only a link; notesLink
    // instead links to /Applications/Notes.app, which its row also installs as notes.
    const Bundle big = {"/Applications/Big.app", "com.example.big", {}, "/Volumes/External/Big.app"};
    const Bundle notesLink = {"~/Applications/Notes.app", "com.example.notes", {}, "/Applications/Notes.app"};
    const Bundle chrome = {"/Applications/Google Chrome.app", "com.google.Chrome"};
    const Bundle canary = {"/Applications/Google Chrome Canary.app", "com.google.Chrome.canary"};
    const Bundle go = {"/Applications/Go.app", "io.go"};
    const Bundle line = {"/Applications/Line.app", "jp.naver.line.mac"};
    const Bundle photoshop = {"/Applications/Adobe Photoshop 2026/Adobe Photoshop 2026.app", "com.adobe.Photoshop"};
    const Bundle editor = {"/Applications/Editor.app", "com.acme.Editor"};
    const Bundle sync = {"/Applications/Sync.app", "com.sync.app",
                         {{"Contents/Library/LoginItems/Sync Launcher.app", "com.syncer.launcher"}}};
    const Bundle player = {"/Applications/Player.app", "com.player.app",
                           {{"Contents/Frameworks/Engine.framework/Versions/A/Helpers/Engine Helper.app",
                             "org.engine.renderer"}}};
    const Bundle music = {"/System/Applications/Music.app", "com.apple.Music"};
    const Bundle photos = {"/System/Applications/Photos.app", "com.apple.Photos"};
    const Bundle steam = {"/Applications/Steam.app", "com.valvesoftware.steam"};
    // A game bundle kept inside Steam's Application Support folder in the home, so one
    // application's folder holds another installed application.
    const Bundle portal = {"~/Library/Application Support/Steam/steamapps/common/Portal 2/portal2.app",
                           "com.valvesoftware.portal2"};
    const Bundle remoteHost = {"/Library/PrivilegedHelperTools/Remote Host.app", "com.example.remotehost"};

    // The trailing true in the row about another user's file is viaSpotlight, the only row where
    // Spotlight alone returns the file.
    check({
        // Bundles inside an application are installed with it, and what they
        // name is its own.
        {"an XPC service's container", {handBrake}, {}, handBrake.path,
         "~/Library/Containers/fr.handbrake.HandBrakeXPCService", false, Leftover::ticked},
        {"a login item's container, of another vendor", {sync}, {}, sync.path,
         "~/Library/Containers/com.syncer.launcher", false, Leftover::listed},
        {"a framework's helper is no application", {player}, {}, player.path, "~/Library/Caches/org.engine.renderer",
         true, Leftover::none},
        {"the preferences application inside Alfred 5", {alfred}, {}, alfred.path,
         "~/Library/Preferences/com.runningwithcrayons.Alfred-Preferences.plist", false, Leftover::ticked},
        {"Alfred 5's folder, named without its version", {alfred}, {}, alfred.path,
         "~/Library/Application Support/Alfred", false, Leftover::ticked},
        // A vendor's files, siblings and groups belong to its installed application.
        {"a group container beside a longer identifier", {spark}, {}, spark.path,
         "~/Library/Group Containers/group.com.readdle.smartemail", false, Leftover::listed},
        {"the old sibling's team container", {teams}, {}, teams.path,
         "~/Library/Group Containers/UBF8T346G9.com.microsoft.teams", false, Leftover::listed},
        {"the vendor's shared sign-in", {word}, {}, word.path,
         "~/Library/Group Containers/UBF8T346G9.com.microsoft.oneauth", false, Leftover::none},
        {"the Shortcuts database", {shortcuts}, {}, shortcuts.path,
         "~/Library/Group Containers/group.is.workflow.shortcuts", false, Leftover::listed},
        // A maker's other application, or an application of the same name,
        // owns no bare identifier: an uninstalled application left it.
        {"Drive's preferences beside Chrome", {chrome}, {}, chrome.path,
         "~/Library/Preferences/com.google.drivefs.plist", true, Leftover::none},
        {"OneNote's container beside Word", {word}, {}, word.path, "~/Library/Containers/com.microsoft.onenote.mac",
         true, Leftover::none},
        {"another maker's music application beside Music", {music}, {}, none, "~/Library/Caches/com.amazon.music",
         true, Leftover::none},
        {"another maker's photo application beside Photos", {photos}, {}, none,
         "~/Library/Preferences/com.example.photos.plist", true, Leftover::none},
        {"a vendor's file named without its domain", {intellij}, {}, intellij.path,
         "~/Library/Preferences/jetbrains.jetprofile.asset.plist", true, Leftover::none},
        // Applications kept in a store's folder and privileged helpers kept as
        // bundles are installed.
        {"a game kept in its store's folder", {steam, portal}, {}, steam.path,
         "~/Library/Preferences/com.valvesoftware.portal2.plist", false, Leftover::none},
        {"the store's folder holding a game", {steam, portal}, {}, steam.path, "~/Library/Application Support/Steam",
         false, Leftover::listed},
        {"a privileged helper's preferences", {remoteHost}, {}, none, "/Library/Preferences/com.example.remotehost.plist",
         false, Leftover::none},
        {"a privileged helper's settings beside it", {remoteHost}, {}, none,
         "/Library/PrivilegedHelperTools/com.example.remotehost.json", false, Leftover::none},
        // Applications Spotlight knows outside the applications folders.
        {"a launcher Spotlight knows", {riot}, {"/Users/Shared/Riot Games/Riot Client.app"}, none,
         "~/Library/Preferences/com.riotgames.RiotGames.RiotClient.plist", false, Leftover::none},
        {"a launcher nothing knows", {riot}, {}, none,
         "~/Library/Preferences/com.riotgames.RiotGames.RiotClient.plist", true, Leftover::none},
        // Shared frameworks name no application.
        {"an updater framework's cache", {notes}, {}, notes.path, "~/Library/Caches/org.sparkle-project.Sparkle",
         false, Leftover::none},
        {"a toolkit's preferences", {notes}, {}, notes.path, "~/Library/Preferences/com.qtproject.plist", false,
         Leftover::none},
        {"a runtime's folder", {notes}, {}, notes.path, "~/Library/Application Support/com.github.Electron", false,
         Leftover::none},
        {"a runtime's helper preferences", {notes}, {}, notes.path,
         "~/Library/Preferences/com.electron.app.helper.plist", false, Leftover::none},
        {"the runtime's helper inside an application", {chat}, {}, chat.path,
         "~/Library/Caches/com.github.Electron.helper", false, Leftover::none},
        // A genuine system application lists its files unticked; a bundle
        // borrowing the identifier a system application holds takes nothing.
        {"GarageBand's sound library", {garageBand, finder}, {}, garageBand.path,
         "/Library/Application Support/GarageBand", false, Leftover::listed},
        {"GarageBand's container", {garageBand, finder}, {}, garageBand.path,
         "~/Library/Containers/com.apple.garageband10", false, Leftover::listed},
        {"a spoof's borrowed container", {systemGarageBand, spoof}, {}, spoof.path,
         "~/Library/Containers/com.apple.garageband10", false, Leftover::none},
        {"a spoof's borrowed name", {systemGarageBand, spoof}, {}, spoof.path,
         "/Library/Application Support/GarageBand", false, Leftover::none},
        // A link stands for an application the list does not show; one to an
        // application the list shows takes nothing of it.
        {"a link to an application on another disk", {big}, {}, big.path, "~/Library/Caches/com.example.big", false,
         Leftover::listed},
        {"a link to a listed application", {notes, notesLink}, {}, notesLink.path, "~/Library/Caches/com.example.notes",
         false, Leftover::none},
        // The classic cases stay right.
        {"another application's longer identifier", {chrome, canary}, {}, chrome.path,
         "~/Library/Caches/com.google.Chrome.canary", false, Leftover::none},
        {"the application's own identifier", {chrome, canary}, {}, chrome.path, "~/Library/Caches/com.google.Chrome",
         false, Leftover::ticked},
        {"a short identifier's own file", {go}, {}, go.path, "~/Library/Preferences/io.go.plist", false,
         Leftover::ticked},
        {"a short identifier's helper", {go}, {}, go.path, "~/Library/Preferences/io.go.helper.plist", false,
         Leftover::none},
        {"a short name", {go}, {}, go.path, "~/Library/Application Support/Go", false, Leftover::none},
        {"a name inside another word", {line}, {}, line.path, "~/Library/Application Support/Offline Maps", false,
         Leftover::none},
        {"a name inside another identifier", {line}, {}, line.path, "~/Library/Caches/com.example.pipeline", true,
         Leftover::none},
        {"an application in a suite's folder", {photoshop}, {}, photoshop.path,
         "~/Library/Preferences/com.adobe.Photoshop.plist", false, Leftover::ticked},
        {"a name running on from the identifier", {editor}, {}, editor.path,
         "~/Library/Preferences/com.acme.EditorHelper.plist", false, Leftover::listed},
        {"another user's file", {notes}, {}, notes.path, "/Users/bob/Library/Preferences/com.example.notes.plist",
         false, Leftover::none, true},
        {"a file of an application no longer installed", {notes}, {}, notes.path,
         "~/Library/Preferences/com.gone.Sketcher.plist", true, Leftover::none},
    });
}
