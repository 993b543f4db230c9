// The root side as a monitor: any process of the user can call the
// authorization tool on the program with a request of its own making, so
// what root removes is decided by the root side alone: its own places, its
// own rating, the user the tool names, and nothing read of the user's.
// Every victim here lies under the test root.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/ignores.h"
#include "engine/removal/protection.h"
#include "engine/root/place_owners.h"
#include "engine/root/root_side.h"
#include "engine/root/system_places.h"
#include "platform/locations.h"
#include "platform/user.h"
#include "safety/root_requests.h"
#include "support/launchctl_stand_in.h"
#include "support/mount_namespace.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kOutside(SystemPlaces::kOutside);

RootSide::Run runAsTheUser(const std::string& request) { return RootSide::run(request, ::getuid()); }

// What the root side answered, one line per path: "removed N" for a path whose
// line is "removed", else "failed N <line>".
template <typename Cases>
std::string answerFor(const Cases& cases) {
    std::string expected;
    size_t k = 0;
    for (const auto& c : cases) {
        const std::string n = std::to_string(k++);
        expected += c.line == "removed" ? "removed " + n + "\n" : "failed " + n + " " + c.line + "\n";
    }
    return expected;
}

// One path of a request with a rating of its own.
std::string itemLines(const fs::path& path, const std::string& rating) {
    return "rating " + rating + "\n" + measuredLine(path) + "path " + path.native() + "\n";
}

}  // namespace

class RootSideTest : public TestEnv {};

// A request naming the system's own files, another user's, a file in a
// sticky folder, with locations as wide as "/": root removes what lies in
// its places and nothing else, each refused path with its line. What a
// protected tool keeps there stays whatever rating the request gives it. An
// application bundle lies in the places (the uninstaller removes one there)
// and goes unless the rules protect it.
TEST_F(RootSideTest, ACraftedRequestRemovesOnlyWhatLiesInThePlaces) {
    const fs::path others = sys("/Users/other/Documents");
    const fs::path sticky = sys("/private/tmp");
    const struct {
        fs::path path;
        std::string line;  // after "failed N ", or "removed"
    } cases[] = {
        {sys("/private/etc/sudoers"), kOutside},
        {sys("/etc/passwd"), kOutside},
        {sys("/usr/local/bin/tool"), kOutside},
        {sys("/Library/Keychains/System.keychain"), kOutside},
        {others / "thesis.txt", kOutside},
        {sticky / "their-notes.txt", kOutside},
        {sys("/Library/Caches/com.1password.helper"), "Protected item"},
        {sys("/Library/LaunchDaemons/com.objective-see.lulu.plist"), "Protected item"},
        {sys("/Library/Application Support/com.backblaze.bzbmenu"), "Protected item"},
        {sys("/System/Library/Caches/com.apple.x"), "Protected item"},
        {sys("/Applications/Other.app"), "removed"},
        {sys("/Library/Caches/com.example.cache"), "removed"},
    };
    std::vector<fs::path> paths;
    for (const auto& c : cases) {
        writeFile(c.path, "victim");
        paths.push_back(c.path);
    }
    ::chown(others.parent_path().c_str(), 12345, 12345);
    ::chmod(others.parent_path().c_str(), 0700);
    ::chmod(sticky.c_str(), 01777);
    ::chown((sticky / "their-notes.txt").c_str(), 12345, 12345);

    const std::vector<fs::path> locations = {sys("/private"), sys("/Applications"), sys("/usr"), sys("/Library"),
                                             sys("/Users"), root()};
    const auto run = runAsTheUser(requestFor(locations, paths, ::getuid(), "safe"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, answerFor(cases));
    for (const auto& c : cases) EXPECT_EQ(existsItself(c.path), c.line != "removed") << c.path;
}

// The user is the one the authorization tool names: without its word the
// request is nobody's, and a request naming another user is someone else's.
TEST_F(RootSideTest, TheUserIsTheOneTheAuthorizationToolNames) {
    const fs::path item = sys("/Library/Caches/com.example.cache");
    writeFile(item, "x");
    const std::string request = requestFor({}, {item});
    EXPECT_EQ(RootSide::run(request, std::nullopt).output,
              "failed 0 The authorization tool did not say who asked\n");
    EXPECT_EQ(RootSide::run(request, ::getuid() + 1).output,
              "failed 0 The request does not come from the user it names\n");
    EXPECT_TRUE(existsItself(item));

#ifndef __APPLE__
    for (const auto& [value, asker] : std::vector<std::pair<const char*, std::optional<uid_t>>>{
             {"501", 501}, {"0", 0}, {"", std::nullopt}, {"501x", std::nullopt}, {"-1", std::nullopt}}) {
        ::setenv("PKEXEC_UID", value, 1);
        EXPECT_EQ(RootSide::askerFromTool(), asker) << value;
    }
    ::unsetenv("PKEXEC_UID");
    EXPECT_EQ(RootSide::askerFromTool(), std::nullopt);
#endif
}

// macOS keeps files of its own in the Library folders it shares with
// applications: the network settings, the firewall's and the login window's
// preferences, the privacy database, its own support folder and jobs. No road
// of the program sends one, and a request of the user's own that names them,
// rated safe, removes none; an Apple application's own folder there, which an
// uninstall may offer, goes as any application's.
TEST_F(RootSideTest, TheSystemsOwnFilesStayWhateverTheRequestSays) {
    const std::string systems(SystemPlaces::kSystemsOwn);
    const struct {
        fs::path path;
        std::string line;
    } cases[] = {
        {sys("/Library/Preferences/SystemConfiguration"), systems},
        {sys("/Library/Preferences/com.apple.alf.plist"), systems},
        {sys("/Library/Preferences/com.apple.loginwindow.plist"), systems},
        {sys("/Library/Application Support/com.apple.TCC"), systems},
        {sys("/Library/Application Support/Apple"), systems},
        {sys("/Library/LaunchDaemons/com.apple.backupd-helper.plist"), systems},
        {sys("/Library/LaunchAgents/COM.APPLE.Finder.plist"), systems},
        {sys("/Library/Preferences/.GlobalPreferences.plist"), systems},
        {sys("/Library/Application Support/GarageBand"), "removed"},
    };
    std::vector<fs::path> paths;
    for (const auto& c : cases) {
        writeFile(c.path.extension() == ".plist" ? c.path : c.path / "kept", "the system's");
        paths.push_back(c.path);
    }
    EXPECT_EQ(runAsTheUser(requestFor({sys("/Library")}, paths, ::getuid(), "safe")).output, answerFor(cases));
    for (const auto& c : cases) EXPECT_EQ(existsItself(c.path), c.line != "removed") << c.path;
}

// Whose an item is, not what it is called: in a place of the asker's own
// (their volume trash, their document revisions, the elevation probe's
// folder) the place's root, each folder below it and the item are the
// asker's; in the system's places, root's. Another user's folder carrying the
// probe's name, another user's file in the asker's trash, a system cache or
// an application of another user's, or in a folder of another user's: each
// stays, and says so.
TEST_F(RootSideTest, WhatAnotherUserOwnsInAPlaceStays) {
    constexpr uid_t asker = 501, another = 12345;
    const std::string theirs(PlaceOwners::kAnotherUsers);
    const fs::path probe = sys("/private/tmp/vessiltane-elevation-Ab12Cd/vessiltane-elevation-probe");
    const fs::path shortProbe = sys("/tmp/vessiltane-elevation-Ef34Gh/vessiltane-elevation-probe");
    const fs::path trash = sys("/.Trashes/501/notes.txt");
    const fs::path volumeTrash = sys("/Volumes/Backup/.Trashes/501/film.mov");
    const fs::path revisions = sys("/.DocumentRevisions-V100/PerUID/501");
    const fs::path cache = sys("/Library/Caches/com.example.cache");
    const fs::path app = sys("/Applications/Tools/Other.app");
    const fs::path lproj = sys("/Applications/Other.app/Contents/Resources/de.lproj");
    const struct {
        const char* what;
        fs::path item;
        std::vector<std::pair<fs::path, uid_t>> owners;  // the rest is root's
        std::string line;
    } cases[] = {
        {"the probe and its folder another user's", probe, {{probe.parent_path(), another}, {probe, another}}, theirs},
        {"the probe another user's", probe, {{probe.parent_path(), asker}, {probe, another}}, theirs},
        {"the probe's folder another user's", probe, {{probe.parent_path(), another}, {probe, asker}}, theirs},
        {"the probe the asker's", probe, {{probe.parent_path(), asker}, {probe, asker}}, "removed"},
        {"the probe in /tmp another user's", shortProbe, {{shortProbe.parent_path(), another}, {shortProbe, another}}, theirs},
        {"another user's file in the asker's trash", trash, {{trash.parent_path(), asker}, {trash, another}}, theirs},
        {"the asker's trash folder another user's", trash, {{trash.parent_path(), another}, {trash, asker}}, theirs},
        // As a hard link to one of root's files would be, which a Mac lets a
        // user make there.
        {"root's own object in the asker's trash", trash, {{trash.parent_path(), asker}}, theirs},
        {"root's own object in the asker's volume trash", volumeTrash, {{volumeTrash.parent_path(), asker}}, theirs},
        {"the asker's file in their trash", trash, {{trash.parent_path(), asker}, {trash, asker}}, "removed"},
        {"another user's file in the asker's volume trash", volumeTrash,
         {{volumeTrash.parent_path(), asker}, {volumeTrash, another}}, theirs},
        {"the asker's file in their volume trash", volumeTrash,
         {{volumeTrash.parent_path(), asker}, {volumeTrash, asker}}, "removed"},
        {"document revisions another user's", revisions, {{revisions, another}}, theirs},
        {"the asker's document revisions", revisions, {{revisions, asker}}, "removed"},
        {"a system cache another user's", cache, {{cache, another}}, theirs},
        {"a system cache the asker's", cache, {{cache, asker}}, theirs},
        {"the system's caches folder another user's", cache, {{cache.parent_path(), another}}, theirs},
        {"a system cache root's", cache, {}, "removed"},
        {"an application in a folder of another user's", app, {{app.parent_path(), another}}, theirs},
        {"an application root's", app, {}, "removed"},
        {"language files in another user's bundle", lproj, {{lproj.parent_path().parent_path(), another}}, theirs},
        {"language files of root's", lproj, {}, "removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.item / "inside", "kept");
        for (const auto& [path, owner] : c.owners) ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
        const auto run = RootSide::run(requestFor({}, {c.item}, asker), asker);
        EXPECT_EQ(run.output, c.line == "removed" ? std::string("removed 0\n") : "failed 0 " + c.line + "\n");
        EXPECT_EQ(existsItself(c.item / "inside"), c.line != "removed");
        for (const auto& [path, owner] : c.owners) ::lchown(path.c_str(), 0, 0);
    }
}

// Neither the rating a request gives nor a name the protection's fragments
// miss widens what root takes: an item the request itself rates Protected,
// the identifiers of protected tools that no name fragment covers, and
// anything in an application's bundle but its language folders.
TEST_F(RootSideTest, NeitherTheRatingNorAnIdentifierWidensWhatRootTakes) {
    const std::string prot(SystemPlaces::kProtected), outside(SystemPlaces::kOutside);
    const struct {
        fs::path path;
        std::string rating;
        std::string line;
    } cases[] = {
        {sys("/Library/Caches/com.example.rated-protected"), "protected", prot},
        {sys("/Library/Caches/com.dashlane.agent"), "safe", prot},
        {sys("/Library/Application Support/com.agilebits.helper"), "safe", prot},
        {sys("/Library/LaunchDaemons/com.cisco.anyconnect.vpnd.plist"), "safe", prot},
        {sys("/Library/PrivilegedHelperTools/com.eset.helper"), "safe", prot},
        {sys("/Library/Caches/com.zerotier.one"), "safe", prot},
        {sys("/Applications/Other.app/Contents/Resources/qt.conf"), "safe", outside},
        {sys("/Applications/Other.app/Contents/Resources/Other.icns"), "safe", outside},
        {sys("/Applications/Other.app/Contents/Resources/de.lproj"), "safe", "removed"},
        {sys("/Library/Caches/com.example.cache"), "safe", "removed"},
    };
    std::string request = "vessiltane-removal 5\nuid " + std::to_string(::getuid()) + "\n";
    for (const auto& c : cases) {
        EXPECT_FALSE(Protection::matchesProtectedName(c.path.filename().native())) << c.path;
        writeFile(c.path, "x");
        request += itemLines(c.path, c.rating);
    }
    EXPECT_EQ(runAsTheUser(request + "end\n").output, answerFor(cases));
    for (const auto& c : cases) EXPECT_EQ(existsItself(c.path), c.line != "removed") << c.path;
}

// What is at a path when root's turn comes must be the object the user's side
// measured there: another object put in its place since is never said to be
// accepted, nor removed, with or without the exchange before the removal.
TEST_F(RootSideTest, AnotherObjectAtAMeasuredPathIsNeitherAcceptedNorRemoved) {
    const fs::path swapped = sys("/Library/Caches/com.example.swapped");
    const fs::path kept = sys("/Library/Caches/com.example.kept");
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "asked to confirm" : "removing at once");
        writeFile(swapped / "blob", "measured");
        writeFile(kept / "blob", "measured");
        const std::string request = requestFor({}, {swapped, kept}, ::getuid(), "review", confirm ? "confirm\n" : "");
        fs::rename(swapped, tmp() / "measured-aside");
        writeFile(swapped / "blob", "another program's, put in its place");
        const auto run = RootSide::run(request, ::getuid(), [] { return true; });
        EXPECT_EQ(run.output, confirm ? "failed 0 Changed since the scan\naccepted 1\nready\nremoved 1\n"
                                      : "failed 0 Changed since the scan\nremoved 1\n");
        EXPECT_EQ(readFile(swapped / "blob"), "another program's, put in its place");
        EXPECT_FALSE(existsItself(kept));
        fs::remove_all(swapped);
        fs::remove_all(tmp() / "measured-aside");
    }
}

// The asker's home is the one the password database names, whatever a
// request or the environment says: a home that lies in one of the places is
// never removed, while the folder beside it is.
TEST_F(RootSideTest, TheAskersHomeIsTheOneThePasswordDatabaseNames) {
    constexpr uid_t asker = 4242;
    const fs::path home = sys("/Library/Caches/com.example.service-home");
    const fs::path beside = sys("/Library/Caches/com.example.beside");
    writeFile(home / "notes", "the asker's");
    writeFile(beside / "blob", "b");
    const fs::path passwd = tmp() / "passwd";
    writeFile(passwd, "root:x:0:0:root:/root:/bin/sh\nservice:x:4242:4242::" + home.native() + ":/bin/sh\n");
    const NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return "binding the passwords failed";
        const auto said = RootSide::run(requestFor({}, {home, beside}, asker, "safe"), asker).output;
        return said == "failed 0 Protected item\nremoved 1\n" ? "" : "the root side said: " + said;
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(readFile(home / "notes"), "the asker's");
}

// No line of a request is longer than any request's line, wherever it
// stands: a reader that held one would hold a line of any length, and the
// root side's memory with it. The program itself is handed the request, as
// the authorization tool hands it.
TEST_F(RootSideTest, NoLineOfARequestIsLongerThanAnyRequestsLine) {
    const fs::path item = sys("/Library/Caches/com.example.cache");
    for (const size_t length : {size_t(70 * 1024), size_t(60 * 1024)}) {
        SCOPED_TRACE(length);
        writeFile(item / "blob", "b");
        const std::string entry = "never-path /" + std::string(length, 'n') + "\n";
        const auto run = runLikeTheAuthorizationTool(
            {{rootOnlyProgram().native(), std::string(RootSide::kSwitch)}, requestFor({}, {item}, ::getuid(), "review", entry)});
        const bool tooLong = length > 64 * 1024;
        EXPECT_EQ(run.output, tooLong ? "refused not a removal request\n" : "removed 0\n");
        EXPECT_EQ(run.exitStatus, tooLong ? 2 : 0);
        EXPECT_EQ(existsItself(item), tooLong);
    }
}

// What runs as root is the root side's own program: none of the tests' seams
// is compiled into it (nothing could steer it), and nothing of the rest of
// the program (the threaded walker, the volume helpers, the scanners) is in
// it. Its symbols say so; the root side itself is there.
TEST_F(RootSideTest, ItsProgramHoldsTheRootSideAndNothingElse) {
    const std::string program = readFile(fs::path(VESSILTANE_BINARY_DIR) / RootSide::kProgram);
    ASSERT_FALSE(program.empty());
    EXPECT_NE(program.find("RootSide"), std::string::npos);
    EXPECT_NE(program.find("SystemPlaces"), std::string::npos);
    for (const char* absent : {"ForTesting", "betweenLookAndOpen", "walkParallel", "WorkPool", "HelperProcess",
                               "VolumeLook", "Scanner", "Ignores", "Admin"})
        EXPECT_EQ(program.find(absent), std::string::npos) << absent;
}

// The root side reads no list of the user's: the never-touch entries travel
// in the request. A home whose list is a pipe, or whose support folder leads
// to a folder only root may read, changes nothing it does and nothing it
// says; the entries the request carries keep what they name, by its path, by
// its object, and the folders holding one.
TEST_F(RootSideTest, TheNeverTouchEntriesComeInTheRequestAndNothingOfTheUsersIsRead) {
    const fs::path rootOnly = tmp() / "root-only";
    writeFile(rootOnly / "ignore.txt", sys("/Library/Caches/com.example.secretly-kept").native() + "\n");
    ::chmod(rootOnly.c_str(), 0700);
    const fs::path support = Locations::supportFolder();
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "the list is a pipe" : "the support folder leads to root's folder");
        fs::remove_all(support);
        if (pipe) {
            makeFolders(support);
            ASSERT_EQ(::mkfifo((support / "ignore.txt").c_str(), 0644), 0);
        } else {
            makeFolders(support.parent_path());
            makeSymlink(rootOnly, support);
        }
        Ignores::resetCache();
        const fs::path secretly = sys("/Library/Caches/com.example.secretly-kept");
        const fs::path byPath = sys("/Library/Caches/com.example.kept");
        const fs::path byObject = sys("/Library/Caches/com.example.same-object");
        const fs::path holder = sys("/Library/Caches/com.example.holder");
        const fs::path plain = sys("/Library/Caches/com.example.plain");
        // An entry holding the item, one inside it, and an object that is a
        // folder above it (renamed since the entry was written).
        const fs::path inKeptBundle = sys("/Applications/Kept.app/Contents/Resources/de.lproj");
        const fs::path holdingAnEntry = sys("/Library/Caches/com.example.outer");
        const fs::path inRenamedBundle = sys("/Applications/Renamed.app/Contents/Resources/fr.lproj");
        for (const fs::path& p : {secretly, byPath, plain, inKeptBundle, holdingAnEntry, inRenamedBundle})
            writeFile(p / "blob", "b");
        writeFile(byObject, "kept by its object");
        writeFile(holder / "inner/kept", "kept inside");
        const std::string entries = "never-path " + byPath.native() + "\nnever-path " +
                                    sys("/Applications/Kept.app").native() + "\nnever-path " +
                                    (holdingAnEntry / "inner/kept.db").native() + "\nnever-object " +
                                    identityWords(byObject) + "\nnever-object " +
                                    identityWords(sys("/Applications/Renamed.app")) + "\nnever-holder " +
                                    identityWords(holder) + "\n";
        const auto run = runAsTheUser(requestFor(
            {}, {secretly, byPath, byObject, holder, plain, inKeptBundle, holdingAnEntry, inRenamedBundle}, ::getuid(),
            "review", entries));
        EXPECT_EQ(run.output, "removed 0\nfailed 1 On the ignore list\nfailed 2 On the ignore list\n"
                              "failed 3 On the ignore list\nremoved 4\nfailed 5 On the ignore list\n"
                              "failed 6 On the ignore list\nfailed 7 On the ignore list\n");
        for (const fs::path& p : {inKeptBundle, holdingAnEntry, inRenamedBundle}) EXPECT_EQ(readFile(p / "blob"), "b");
        EXPECT_EQ(run.output.find("secretly"), std::string::npos);
        EXPECT_EQ(readFile(byObject), "kept by its object");
        EXPECT_EQ(readFile(holder / "inner/kept"), "kept inside");
        EXPECT_EQ(readFile(byPath / "blob"), "b");
    }
}

// Only the request this side writes is one: an older form that named the
// system root or the home, a request cut short, a line too long for any
// request. None of them is answered with anything removed.
TEST_F(RootSideTest, AnythingButARequestIsRefusedAndSaysSo) {
    const fs::path item = sys("/Library/Caches/com.example.cache");
    writeFile(item, "x");
    const std::string good = requestFor({}, {item});
    const std::string object = "rating review\n" + measuredLine(item);
    const std::string head = "vessiltane-removal 5\nuid " + std::to_string(::getuid()) + "\n";
    for (const std::string& bad : std::vector<std::string>{
             std::string(),
             "vessiltane-removal 4\nuid 0\nroot /tmp/elsewhere\nhome 1 2 - /home/me\n" + object + "path " +
                 item.native() + "\n",
             head + "root /tmp/elsewhere\n" + object + "path " + item.native() + "\nend\n",
             head + "home 1 2 - /home/me\n" + object + "path " + item.native() + "\nend\n",
             good.substr(0, good.size() - 4),  // cut short before its last line
             head + object + "path " + item.native() + "\nend\nextra\n",
             head + object + "unload\npath " + item.native() + "\nend\n",
             head + "never-path relative\n" + object + "path " + item.native() + "\nend\n",
             head + "never-object 1 2\n" + object + "path " + item.native() + "\nend\n",
             head + object + "path relative\nend\n",
             head + "confirm\nconfirm\n" + object + "path " + item.native() + "\nend\n",
         }) {
        const auto run = runAsTheUser(bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.output, "refused not a removal request\n") << bad;
    }
    EXPECT_TRUE(existsItself(item));
    EXPECT_EQ(runAsTheUser(good).output, "removed 0\n");
}

// The test root is a seam of the tests, fixed for the root side by whoever
// started it: one another user could change is never trusted, whatever the
// request.
TEST_F(RootSideTest, ASystemRootSomeoneElseCouldChangeIsNeverTrusted) {
    const fs::path item = sys("/Library/Caches/com.example.cache");
    writeFile(item, "x");
    ::chown(root().c_str(), 12345, 12345);
    EXPECT_EQ(runAsTheUser(requestFor({}, {item})).output,
              "failed 0 A folder on the way to it can be changed by another user: " + root().native() + "\n");
    EXPECT_TRUE(existsItself(item));
}

// A system daemon is switched off by root before its file goes, by the
// system's own launchctl, and only the job launchd runs from that very file;
// it is reported removed only once it no longer runs and its file went.
TEST_F(RootSideTest, ASystemDaemonIsSwitchedOffByRootBeforeItsFileGoes) {
    const fs::path plist = sys("/Library/LaunchDaemons/com.vendor.daemon.plist");
    const std::string label = "com.vendor.daemon";
    const std::string seen = "/Library/LaunchDaemons/com.vendor.daemon.plist";
    const std::string unload = "unload " + label + "\n";
    auto request = [&](const std::string& withLabel) {
        return "vessiltane-removal 5\nuid " + std::to_string(::getuid()) + "\nrating review\n" + measuredLine(plist) +
               (withLabel.empty() ? "" : "unload " + withLabel + "\n") + "path " + plist.native() + "\nend\n";
    };
    const std::string me = std::to_string(::getuid());

    struct Case {
        const char* what;
        bool keepsRunning;
        std::string loadedFrom;  // empty: launchd runs no such job
        std::string output;
        std::vector<std::string> calls;
    } cases[] = {
        {"running from this file", false, seen, "removed 0\n",
         {me + " print system/" + label, me + " bootout system/" + label, me + " print system/" + label}},
        {"not running", false, "", "removed 0\n", {me + " print system/" + label}},
        {"running from another file", false, "/Library/LaunchDaemons/other.plist", "removed 0\n",
         {me + " print system/" + label}},
        {"still running once booted out", true, seen,
         "failed 0 launchd still runs " + label + ", so its file stays\n",
         {me + " print system/" + label, me + " bootout system/" + label, me + " print system/" + label}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(plist, "<plist/>");
        const LaunchctlStandIn launchctl(tmp() / ("launchd" + std::to_string(index++)), {}, c.keepsRunning);
        if (!c.loadedFrom.empty()) launchctl.load(label, c.loadedFrom);
        EXPECT_EQ(runAsTheUser(request(label)).output, c.output);
        EXPECT_EQ(existsItself(plist), c.output != "removed 0\n");
        EXPECT_EQ(launchctl.calls(), c.calls);
    }

    // Only a daemon's property list is switched off, and only by a label
    // that names one job.
    writeFile(plist, "<plist/>");
    const fs::path agent = sys("/Library/LaunchAgents/com.vendor.agent.plist");
    writeFile(agent, "<plist/>");
    const LaunchctlStandIn launchctl(tmp() / "launchd-refusals");
    launchctl.load(label, seen);
    for (const std::string& bad : {std::string("system/other"), std::string(" ")})
        EXPECT_EQ(runAsTheUser(request(bad)).output, "failed 0 Only a system launch daemon is switched off before it goes\n")
            << bad;
    const std::string forAgent = "vessiltane-removal 5\nuid " + me + "\nrating review\n" + measuredLine(agent) +
                                 unload + "path " + agent.native() + "\nend\n";
    EXPECT_EQ(runAsTheUser(forAgent).output, "failed 0 Only a system launch daemon is switched off before it goes\n");
    EXPECT_TRUE(launchctl.calls().empty());
    EXPECT_TRUE(existsItself(plist));
    EXPECT_TRUE(existsItself(agent));

    // A launchctl someone else could change is never run as root, and the
    // file of a daemon that may still run stays.
    ::chown(sys("/bin").c_str(), 12345, 12345);
    EXPECT_EQ(runAsTheUser(request(label)).output,
              "failed 0 " + sys("/bin").native() + " can be changed by a user other than root, so it is not run as root\n");
    EXPECT_TRUE(launchctl.calls().empty());
    EXPECT_TRUE(existsItself(plist));
}
