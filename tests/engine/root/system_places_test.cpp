// The root side's own table of places, judged on a path and the facts of the
// user who asked: what a request of any making can and cannot have removed.
#include <gtest/gtest.h>

#include "engine/root/system_places.h"
#include "platform/locations.h"
#include "platform/user.h"
#include "support/test_env.h"

namespace {

constexpr uid_t kAsker = 501;
const std::string kOutside(SystemPlaces::kOutside);
const std::string kProtected(SystemPlaces::kProtected);
const std::string kInvalid(SystemPlaces::kInvalid);

SystemPlaces::Facts asker() { return {kAsker, "/Users/me", "/Applications/Vessiltane.app/Contents/MacOS/vessiltane"}; }

}  // namespace

class SystemPlacesTest : public TestEnv {
protected:
    // The user who asked, whose trash folders are the ones named by their uid.
    void SetUp() override {
        TestEnv::SetUp();
        User::setUidForTesting(kAsker);
    }
};

// Each path as the system sees it (no test root): accepted (an empty line),
// or refused with its line. The first group is what a crafted request named
// and root once removed.
TEST_F(SystemPlacesTest, OnlyWhatLiesInAPlaceOfTheTableInItsShape) {
    Locations::setRoot("");
    const struct {
        const char* path;
        std::string refusal;
    } cases[] = {
        {"/private/etc/sudoers", kOutside},
        {"/etc/passwd", kOutside},
        {"/usr/local/bin/tool", kOutside},
        {"/Library/Keychains/System.keychain", kOutside},
        {"/Users/other/Documents/thesis.txt", kOutside},
        {"/private/tmp/someone-elses-file", kOutside},
        {"/private", kProtected},  // it holds /private/var/db
        {"/Library", kProtected},  // it holds /Library/Apple
        {"/Library/Caches", kOutside},
        // The places, in their shapes, and nothing deeper or beside them.
        {"/Library/Caches/com.example.cache", ""},
        {"/Library/Caches/com.example.cache/inner", kOutside},
        {"/Library/Logs/DiagnosticReports", ""},
        {"/private/var/log/system.log", ""},
        {"/var/log/system.log", kOutside},  // written from its real path, or not at all
        {"/Library/Application Support/com.example.app", ""},
        {"/Library/Preferences/com.example.app.plist", ""},
        {"/Library/LaunchDaemons/com.example.daemon.plist", ""},
        {"/Library/LaunchDaemons/com.example.daemon", kOutside},
        {"/Library/LaunchAgents/com.example.agent.plist", ""},
        {"/Library/PrivilegedHelperTools/com.example.helper", ""},
        {"/Library/Updates/061-12345", ""},
        {"/Library/Internet Plug-Ins/Example.plugin", ""},
        {"/Applications/Other.app", ""},
        {"/Applications/Utilities/Other.app", ""},
        {"/Applications/Other", kOutside},
        {"/Applications/.app", kOutside},
        {"/Applications/A/B/Other.app", kOutside},
        {"/Applications/Other.app/Contents/Resources/de.lproj", ""},
        {"/Applications/Other.app/Contents/MacOS/Other", kOutside},
        {"/Applications/Other.app/Contents/Resources/qt.conf", kOutside},
        {"/Applications/Vessiltane.app/Contents/Resources/qt.conf", kOutside},
        {"/Volumes/Backup/.Trashes/501/film.mov", ""},
        {"/.Trashes/501/old", ""},
        {"/System/Volumes/Data/.Trashes/501/old", kProtected},
        {"/.DocumentRevisions-V100/PerUID/501", ""},
        {"/private/tmp/vessiltane-elevation-Ab12Cd/vessiltane-elevation-probe", ""},
        {"/private/tmp/vessiltane-elevation-Ab12Cd/other", kOutside},
        // Another user's trash, a volume's whole .Trashes, protected system places.
        {"/Volumes/Backup/.Trashes/502/film.mov", kProtected},
        {"/Volumes/Backup/.Trashes", kProtected},
        {"/.DocumentRevisions-V100/PerUID/502", kOutside},
        {"/System/Library/Caches/com.apple.x", kProtected},
        {"/private/var/db/receipts", kProtected},
        // The names and bundle identifiers of protected tools, whatever they were rated.
        {"/Library/Caches/com.1password.helper", kProtected},
        {"/Library/LaunchDaemons/com.objective-see.lulu.plist", kProtected},
        {"/Library/Application Support/com.backblaze.bzbmenu", kProtected},
        {"/Applications/Little Snitch.app", kProtected},
        {"/Applications/Backblaze/Uninstall.app", kProtected},
        {"/Library/PrivilegedHelperTools/com.wireguard.macos.helper", kProtected},
        // A volume's name is where the item lies, not what it is.
        {"/Volumes/Dropbox Backup/.Trashes/501/film.mov", ""},
        // Letter case as the table writes it, or not at all.
        {"/library/caches/com.example.cache", kOutside},
        {"/Library/LaunchDaemons/com.example.daemon.PLIST", kOutside},
        // Not one item at an absolute path.
        {"/Library/Caches/../../etc/passwd", kInvalid},
        {"/Library/Caches/./x", kInvalid},
        {"/Library//Caches/x", kInvalid},
        {"Library/Caches/x", kInvalid},
        {"/", kInvalid},
        {"", kInvalid},
        // The program itself, and the folders holding it.
        {"/Applications/Vessiltane.app", kProtected},
    };
    for (const auto& c : cases) {
        const auto refusal = SystemPlaces::refusal(c.path, asker());
        EXPECT_EQ(refusal.value_or(""), c.refusal) << c.path;
    }
    EXPECT_TRUE(SystemPlaces::isSystemDaemon("/Library/LaunchDaemons/com.example.daemon.plist"));
    EXPECT_FALSE(SystemPlaces::isSystemDaemon("/Library/LaunchAgents/com.example.agent.plist"));
}

// The system keeps files of its own in the Library folders it shares with
// applications: its identifiers and the folders of its own services there are
// never a request's to remove, in any letter case (the system's disk ignores
// it), while an application's own name there, an Apple application's among
// them, stays one the uninstaller may offer. Elsewhere the system's caches
// rebuild themselves.
TEST_F(SystemPlacesTest, TheSystemsOwnNamesAreRefusedWhereItSharesAFolderWithApplications) {
    Locations::setRoot("");
    const std::string kSystemsOwn(SystemPlaces::kSystemsOwn);
    const struct {
        const char* folder;
        const char* ending;  // what a name there must end with
    } places[] = {
        {"/Library/Preferences/", ""},
        {"/Library/Application Support/", ""},
        {"/Library/LaunchDaemons/", ".plist"},
        {"/Library/LaunchAgents/", ".plist"},
    };
    const struct {
        const char* name;
        bool systems;
        bool folder = false;  // a folder's name: not in the launchd folders, which hold property lists
    } names[] = {
        {"com.apple.alf", true},
        {"com.apple.loginwindow", true},
        {"com.apple.TCC", true},
        {"com.apple.backupd-helper", true},
        {"COM.APPLE.alf", true},
        {"Com.Apple.TCC", true},
        {"Apple", true, true},
        {"apple", true, true},
        {"SystemConfiguration", true, true},
        {"SYSTEMCONFIGURATION", true, true},
        {".GlobalPreferences", true},
        {"GarageBand", false, true},
        {"com.example.app", false},
        {"com.applesauce.helper", false},  // another maker's name, only spelt alike
        {"AppleJuice", false, true},
    };
    for (const auto& place : places)
        for (const auto& name : names) {
            if (name.folder && *place.ending) continue;
            const std::string path = std::string(place.folder) + name.name + place.ending;
            EXPECT_EQ(SystemPlaces::refusal(path, asker()).value_or(""), name.systems ? kSystemsOwn : "") << path;
        }
    EXPECT_EQ(SystemPlaces::refusal("/Library/Preferences/SystemConfiguration/preferences.plist", asker()), kOutside);
    EXPECT_EQ(SystemPlaces::refusal("/Library/Caches/com.apple.iconservices.store", asker()), std::nullopt);
}

// The asker's home is no system place, wherever the password database puts
// it: a home inside one of the table's places, or a folder holding it, is
// never removed.
TEST_F(SystemPlacesTest, TheAskersHomeIsNeverOneOfThePlaces) {
    Locations::setRoot("");
    SystemPlaces::Facts service{kAsker, "/Library/Application Support/com.example.service", ""};
    EXPECT_EQ(SystemPlaces::refusal("/Library/Application Support/com.example.service", service), kProtected);
    EXPECT_EQ(SystemPlaces::refusal("/Library/Application Support/com.example.other", service), std::nullopt);
    SystemPlaces::Facts nested{kAsker, "/Library/Application Support/com.example.service/home", ""};
    EXPECT_EQ(SystemPlaces::refusal("/Library/Application Support/com.example.service", nested), kProtected);
}

// Under a test root the places lie below it, and nothing outside the root is
// in any of them: a system path spelt without it is the real machine's.
TEST_F(SystemPlacesTest, UnderATestRootThePlacesLieBelowIt) {
    EXPECT_EQ(SystemPlaces::refusal(sys("/Library/Caches/com.example.cache").native(), asker()), std::nullopt);
    EXPECT_EQ(SystemPlaces::refusal("/Library/Caches/com.example.cache", asker()), kOutside);
    EXPECT_EQ(SystemPlaces::refusal(root().native(), asker()), kOutside);
    EXPECT_EQ(SystemPlaces::refusal((root().native() + "-other/Library/Caches/x"), asker()), kOutside);
    // The password database's home by its system path, under the test root too.
    SystemPlaces::Facts odd{kAsker, "/Library/Caches/com.example.home", ""};
    EXPECT_EQ(SystemPlaces::refusal(sys("/Library/Caches/com.example.home").native(), odd), kProtected);
}

// The Mac's disk ignores letter case, folding it as Unicode does, so a path
// spelt otherwise opens the very item its usual spelling names: a protected
// tool's folder, one of the system's own files, the asker's home, the program
// itself. Each is refused however it is spelt; a name that only looks alike
// (another alphabet's letters) is another file, and an ordinary name in any
// case stays one root may take.
TEST_F(SystemPlacesTest, AProtectedNameIsRefusedInEverySpellingTheDiskTakesForIt) {
    Locations::setRoot("");
    const std::string kSystemsOwn(SystemPlaces::kSystemsOwn);
    const SystemPlaces::Facts service{kAsker, "/Library/Application Support/com.example.service", asker().program};
    const struct {
        const char* path;
        std::string refusal;
    } cases[] = {
        {"/Library/Caches/COM.DASHLANE.agent", kProtected},
        {"/Library/Application Support/Com.AgileBits.helper", kProtected},
        {"/Library/LaunchDaemons/COM.CISCO.ANYCONNECT.vpnd.plist", kProtected},
        {"/Library/PrivilegedHelperTools/COM.ESET.helper", kProtected},
        {"/Library/Caches/COM.ZeroTier.one", kProtected},
        {"/Library/Caches/COM.MICROSOFT.ONEDRIVE.sync", kProtected},
        {"/Library/Caches/com.1pa\u017F\u017Fword.helper", kProtected},    // long s
        {"/Library/Caches/com.\u212Aaspersky.kav", kProtected},           // Kelvin sign
        {"/Library/Preferences/\u017FystemConfiguration", kSystemsOwn},   // long s
        {"/Library/Application Support/APPLE", kSystemsOwn},
        {"/Library/Preferences/COM.APPLE.alf.plist", kSystemsOwn},
        {"/Library/Application Support/COM.EXAMPLE.SERVICE", kProtected},  // the asker's home
        {"/Applications/VESSILTANE.app", kProtected},                      // the program itself
        {"/Library/Preferences/com.\u0430pple.alf.plist", ""},             // a Cyrillic a: another file
        {"/Library/Caches/COM.EXAMPLE.CACHE", ""},
        {"/Library/Application Support/com.example.other", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemPlaces::refusal(c.path, service).value_or(""), c.refusal) << c.path;
}
