/*
 * Tests the scanners that read property lists and profile folders under the fixture's home and its
 * system root, reached through sys(). installedBundleIDs collects identifiers from application
 * bundles. scanBrokenPreferences takes such a set and lists the preference files none of those
 * identifiers owns. scanBrokenLoginItems lists launch jobs whose absolute program is gone,
 * chromiumCategories builds one category per browser that has profile data, and systemJunkExtras
 * runs a series of detectors with progress reports. Each listed item is expected to be a review
 * item that starts unselected.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/scanners/scanner_extras.h"
#include "platform/plist.h"
#include "platform/user.h"
#include "support/binary_plist.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using Plist::Value;

namespace {

// binary picks the test's own binary encoder over Plist::toXml, so each reader is exercised on
// both formats.
void writePlist(const fs::path& path, const Value& value, bool binary) {
    writeFile(path, binary ? binaryPlist(value) : Plist::toXml(value));
}

Value dict(std::map<std::string, Value> entries) { return Value::makeDict(std::move(entries)); }
Value str(std::string s) { return Value::makeString(std::move(s)); }

// Keeps the category's order, for tests that check sorting; nameSet below is for tests that don't.
std::vector<std::string> names(const ScanCategory& category) {
    std::vector<std::string> out;
    for (const auto& item : category.items) out.push_back(item.name);
    return out;
}

std::set<std::string> nameSet(const ScanCategory& category) {
    auto v = names(category);
    return {v.begin(), v.end()};
}

// The pointer points into category.items, so it is usable only while that category lives
// unchanged.
const ScanItem* find(const ScanCategory& category, const std::string& name) {
    for (const auto& item : category.items)
        if (item.name == name) return &item;
    return nullptr;
}

// Passes trivially on an empty category.
void expectReviewItems(const ScanCategory& category) {
    for (const auto& item : category.items) {
        EXPECT_EQ(item.safety, Safety::review) << item.name;
        EXPECT_FALSE(item.isSelected) << item.name;
    }
}

}  // namespace

class ScannerExtras : public TestEnv {};

TEST_F(ScannerExtras, InstalledBundleIDsReadXmlAndBinaryInfoPlists) {
    auto info = [](const std::string& id) { return dict({{"CFBundleIdentifier", str(id)}}); };
    writePlist(sys("/Applications/Editor.app/Contents/Info.plist"), info("com.example.editor"), false);
    writePlist(sys("/Applications/Viewer.app/Contents/Info.plist"), info("com.example.Viewer"), true);
    writePlist(sys("/System/Applications/Notes.app/Contents/Info.plist"), info("com.apple.Notes"), true);
    writePlist(home() / "Applications/Mine.app/Contents/Info.plist", info("org.example.mine"), false);
    writePlist(sys("/Applications/Utilities/Console.app/Contents/Info.plist"), info("com.apple.Console"), false);
    // Suites keep their applications in folders of their own, a few levels deep.
    writePlist(sys("/Applications/Games/Chess.app/Contents/Info.plist"), info("com.example.chess"), false);
    // A bundle two folders below /Applications is still read, while A/B/C/Deep.app, three folders
    // below, is not.
    writePlist(sys("/Applications/Suite Pro/Tools/Editor Pro.app/Contents/Info.plist"), info("com.suite.editor"), true);
    writePlist(home() / "Applications/Suite/Writer.app/Contents/Info.plist", info("com.suite.writer"), false);
    // An application's helpers are installed with it.
    writePlist(sys("/Applications/Editor.app/Contents/Helpers/Inner.app/Contents/Info.plist"),
               info("com.example.inner"), false);
    writePlist(sys("/Applications/Editor.app/Contents/Helper.app/Contents/Info.plist"), info("com.example.helper"),
               false);
    // None of these contribute an identifier: a folder deeper than suites
    // keep theirs, and identifiers that are not text.
    writePlist(sys("/Applications/A/B/C/Deep.app/Contents/Info.plist"), info("com.example.deep"), false);
    writePlist(sys("/Applications/Number.app/Contents/Info.plist"),
               dict({{"CFBundleIdentifier", Value::makeInteger(7)}}), false);
    // Also skipped: a top-level array instead of a dictionary, unparsable XML, a bundle without an
    // Info.plist, and a folder whose name lacks .app.
    writePlist(sys("/Applications/List.app/Contents/Info.plist"), Value::makeArray({str("com.example.list")}), true);
    writeFile(sys("/Applications/Broken.app/Contents/Info.plist"), "<plist><dict><key>CFBundle");
    makeFolders(sys("/Applications/Empty.app/Contents"));
    writePlist(sys("/Applications/NotAnApp/Contents/Info.plist"), info("com.example.notanapp"), false);

    // Identifiers keep the case written in each bundle, e.g. "com.example.Viewer".
    EXPECT_EQ(Scanner::installedBundleIDs(),
              (std::set<std::string>{"com.example.editor", "com.example.Viewer", "com.apple.Notes", "org.example.mine",
                                     "com.apple.Console", "com.example.chess", "com.suite.editor", "com.suite.writer",
                                     "com.example.inner", "com.example.helper"}));
}

TEST_F(ScannerExtras, BrokenPreferencesAreFilesNoInstalledAppOwns) {
    fs::path prefs = home() / "Library/Preferences";
    // Sizes differ so that the largest-first order checked below is fixed, with the 16 KiB agent
    // file ahead of the 8 KiB editor file.
    allocateFile(prefs / "com.example.editor.plist", 8 * 1024);
    allocateFile(prefs / "com.example.editor.agent.plist", 16 * 1024);
    allocateFile(prefs / "org.example.Tool.plist", 4 * 1024);
    // loginwindow and com.apple.finder are never listed, even with nothing installed. Neither is
    // the .txt file or the plist inside ByHost.
    allocateFile(prefs / "loginwindow.plist", 4 * 1024);
    allocateFile(prefs / "com.apple.finder.plist", 4 * 1024);
    allocateFile(prefs / "com.example.notes.txt", 4 * 1024);
    allocateFile(prefs / "ByHost/com.example.host.plist", 4 * 1024);

    struct Case {
        std::set<std::string> installed;
        std::set<std::string> listed;
    };
    // Ownership runs both ways along dotted prefixes: an installed com.example.editor covers
    // com.example.editor.agent, and an installed com.example.editor.agent covers
    // com.example.editor. org.example.Tool stays listed because no installed identifier prefixes
    // it.
    const Case cases[] = {
        // The helper's preferences of an installed application are that application's.
        {{"com.example.editor"}, {"org.example.Tool"}},
        {{"com.example.editor.agent"}, {"org.example.Tool"}},
        // The system compares identifiers without regard to case.
        {{"com.example.Editor"}, {"org.example.Tool"}},
        {{}, {"com.example.editor", "com.example.editor.agent", "org.example.Tool"}},
        {{"com.example.editor", "com.example.editor.agent", "org.example.Tool"}, {}},
    };
    for (const auto& c : cases) {
        ScanCategory category = Scanner::scanBrokenPreferences(c.installed);
        EXPECT_EQ(category.id, "broken-preferences");
        EXPECT_EQ(category.title, "Broken Preferences");
        EXPECT_EQ(category.detail, "Settings left behind by apps you removed.");
        EXPECT_EQ(nameSet(category), c.listed);
        expectReviewItems(category);
    }

    ScanCategory all = Scanner::scanBrokenPreferences({});
    EXPECT_EQ(names(all).front(), "com.example.editor.agent");  // largest first
    const ScanItem* tool = find(all, "org.example.Tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->url, prefs / "org.example.Tool.plist");
    EXPECT_EQ(tool->detail, "No installed app owns this preferences file");
    EXPECT_EQ(tool->size, 4 * 1024);

    // No preferences folder at all.
    fs::remove_all(prefs);
    // A missing folder gives an empty category rather than an error.
    EXPECT_TRUE(Scanner::scanBrokenPreferences({}).items.empty());
}

TEST_F(ScannerExtras, ApplicationsInSuiteFoldersAndTheHomeOwnTheirPreferences) {
    auto info = [](const std::string& id) { return dict({{"CFBundleIdentifier", str(id)}}); };
    writePlist(sys("/Applications/Suite Pro/Editor Pro.app/Contents/Info.plist"), info("com.suite.editorpro"), false);
    writePlist(home() / "Applications/Mine.app/Contents/Info.plist", info("org.example.mine"), true);
    const fs::path prefs = home() / "Library/Preferences";
    allocateFile(prefs / "com.suite.editorpro.plist", 4 * 1024);
    allocateFile(prefs / "com.suite.editorpro.LSSharedFileList.plist", 4 * 1024);
    allocateFile(prefs / "org.example.mine.plist", 4 * 1024);
    allocateFile(prefs / "org.gone.app.plist", 4 * 1024);

    // The suite app's identifier also covers its LSSharedFileList file by prefix, and the home app
    // read from a binary plist covers its own, leaving only org.gone.app.
    EXPECT_EQ(nameSet(Scanner::scanBrokenPreferences(Scanner::installedBundleIDs())),
              (std::set<std::string>{"org.gone.app"}));
}

TEST_F(ScannerExtras, BrokenLoginItemsPointAtMissingAbsolutePrograms) {
    // Programs are named as the system sees them and looked for under the
    // test root, where the fixture puts them.
    fs::path agents = home() / "Library/LaunchAgents";
    const std::string present = "/usr/local/bin/present";
    writeFile(sys(present), "#!/bin/sh\n");
    // dangling is a link to a file that is never made, so the link exists but its target does not.
    makeSymlink(sys("/usr/local/bin/gone"), sys("/usr/local/bin/dangling"));
    const std::string missing = "/opt/tool/agent";
    const std::string missingArg = "/usr/local/bin/x";

    struct Case {
        const char* name;
        Value job;
        bool binary;
        const char* listedWith;  // the program in the detail, or null when not listed
    };
    const std::string dangling = "/usr/local/bin/dangling";
    // A job is judged by its Program, or by the first ProgramArguments entry when Program is not
    // text. It is passed over if that path exists or is relative, if the arguments are empty or
    // hold any non-text entry, or if the plist is not a dictionary. A dangling link counts as
    // missing.
    const Case cases[] = {
        {"com.example.missing", dict({{"Program", str(missing)}}), false, missing.c_str()},
        {"com.example.args",
         dict({{"ProgramArguments", Value::makeArray({str(missingArg), str("--flag")})}}), true, missingArg.c_str()},
        {"com.example.numeric",
         dict({{"Program", Value::makeInteger(3)}, {"ProgramArguments", Value::makeArray({str(missingArg)})}}), false,
         missingArg.c_str()},
        {"com.example.dangling", dict({{"Program", str(dangling)}}), true, dangling.c_str()},
        {"com.example.present", dict({{"Program", str(present)}}), false, nullptr},
        {"com.example.relative", dict({{"Program", str("tool")}}), false, nullptr},
        {"com.example.mixed", dict({{"ProgramArguments", Value::makeArray({str(missingArg), Value::makeInteger(1)})}}),
         false, nullptr},
        {"com.example.emptyargs", dict({{"ProgramArguments", Value::makeArray({})}}), false, nullptr},
        {"com.example.noprogram", dict({{"Label", str("x")}}), false, nullptr},
        {"com.example.array", Value::makeArray({str(missing)}), false, nullptr},
    };
    // Each file's name without .plist becomes the item's name, which the checks below look up.
    for (const auto& c : cases) writePlist(agents / (std::string(c.name) + ".plist"), c.job, c.binary);
    // Neither a file that fails to parse nor one without the .plist suffix adds an item, though
    // the second names a missing program.
    writeFile(agents / "com.example.garbled.plist", "not a property list");
    writePlist(agents / "com.example.other.txt", dict({{"Program", str(missing)}}), false);

    ScanCategory category = Scanner::scanBrokenLoginItems();
    EXPECT_EQ(category.id, "broken-login-items");
    EXPECT_EQ(category.title, "Broken Login Items");
    EXPECT_EQ(category.detail, "Startup entries whose program is gone.");
    std::set<std::string> expected;
    for (const auto& c : cases) {
        if (!c.listedWith) continue;
        expected.insert(c.name);
        const ScanItem* item = find(category, c.name);
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->detail, std::string("Points at a missing program: ") + c.listedWith);
        EXPECT_EQ(item->url, agents / (std::string(c.name) + ".plist"));
        // Only a positive size is checked, since the plist encoding decides the exact number.
        EXPECT_GT(item->size, 0);
    }
    EXPECT_EQ(nameSet(category), expected);
    expectReviewItems(category);
}

TEST_F(ScannerExtras, BrokenLoginItemsKeepFolderOrderUnsorted) {
    const std::string missing = "/missing/program";
    // The padding makes the system agent the largest file, so a size sort would put it first. The
    // expected order is instead home agents, then system agents, then system daemons.
    auto job = dict({{"Program", str(missing)}, {"Padding", str(std::string(20000, 'x'))}});
    writePlist(home() / "Library/LaunchAgents/user.agent.plist", dict({{"Program", str(missing)}}), false);
    writePlist(sys("/Library/LaunchAgents/global.agent.plist"), job, false);
    writePlist(sys("/Library/LaunchDaemons/global.daemon.plist"), dict({{"Program", str(missing)}}), true);
    EXPECT_EQ(names(Scanner::scanBrokenLoginItems()),
              (std::vector<std::string>{"user.agent", "global.agent", "global.daemon"}));
}

TEST_F(ScannerExtras, ChromiumProfilesYieldOneCategoryPerBrowser) {
    fs::path chrome = home() / "Library/Application Support/Google/Chrome";
    allocateFile(chrome / "Default/History", 256 * 1024);
    writeFile(chrome / "Default/Cookies", "");
    writeFile(chrome / "Profile 1/Preferences", "{}");
    allocateFile(chrome / "Profile 1/Login Data", 64 * 1024);
    allocateFile(chrome / "Crashpad/Cookies", 64 * 1024);  // neither History nor Preferences: no profile
    writeFile(chrome / "Local State", "{}");
    fs::path brave = home() / "Library/Application Support/BraveSoftware/Brave-Browser";
    allocateFile(brave / "Default/History", 32 * 1024);
    allocateFile(brave / "Default/Network/TransportSecurity", 4096);
    allocateFile(brave / "Default/Cookies", 4096);
    // The ignore has to be recorded before scanning; it is what keeps the brave folder's Cookies
    // out of its category.
    ASSERT_EQ(Ignores::add((brave / "Default/Cookies").string()), Ignores::Edit::changed);
    // A profile whose name marks it as belonging to a password manager is passed over.
    allocateFile(brave / "1Password Profile/History", 4096);
    // This browser has a profile folder but nothing to list, so it yields no category and the
    // count below stays at 2.
    makeFolders(home() / "Library/Application Support/Vivaldi/Default");  // a profile with nothing in it

    auto categories = Scanner::chromiumCategories();
    // The chrome category comes first, then the brave one.
    ASSERT_EQ(categories.size(), 2u);

    const ScanCategory& c = categories[0];
    EXPECT_EQ(c.id, "chromium-chrome");
    EXPECT_EQ(c.title, "Chrome");
    EXPECT_EQ(c.detail, "History, cookies, autofill and session data across Chrome profiles.");
    // Across both profiles the items come out as the 256 KiB history, the 64 KiB passwords, then
    // the empty cookies file, which is still listed at size 0.
    EXPECT_EQ(names(c), (std::vector<std::string>{"Browsing History", "Saved Passwords", "Cookies"}));
    EXPECT_EQ(c.items[0].detail, "Chrome \u00B7 Default");
    // Saved passwords carry an extra warning after the profile name.
    EXPECT_EQ(c.items[1].detail, "Chrome \u00B7 Profile 1 \u2014 removes every password this browser has saved");
    EXPECT_EQ(c.items[1].url, chrome / "Profile 1/Login Data");
    EXPECT_EQ(c.items[2].size, 0);
    expectReviewItems(c);

    const ScanCategory& b = categories[1];
    EXPECT_EQ(b.id, "chromium-brave");
    EXPECT_EQ(b.title, "Brave");
    // Network/TransportSecurity is listed as HSTS State, and Cookies is absent because of the
    // ignore.
    EXPECT_EQ(names(b), (std::vector<std::string>{"Browsing History", "HSTS State"}));
    EXPECT_EQ(b.items[1].detail, "Brave \u00B7 Default");
}

TEST_F(ScannerExtras, NoChromiumBrowserNoCategories) {
    // The fixture root starts empty, so no browser folder exists and the result is empty.
    EXPECT_TRUE(Scanner::chromiumCategories().empty());
}

TEST_F(ScannerExtras, SystemJunkExtrasReportsBeforeEachDetectorAndKeepsWhatFoundSomething) {
    std::vector<std::pair<double, std::string>> calls;
    auto progress = [&](double f, const std::string& m) { calls.emplace_back(f, m); };
    ScanToken token;
    // On an empty root no detector finds anything, yet progress is still reported before each of
    // the five, with the fraction rising from 0.8 to 0.97.
    EXPECT_TRUE(Scanner::systemJunkExtras(token, progress).empty());
    const std::vector<std::pair<double, std::string>> expected = {
        {0.8, "Checking universal binaries\u2026"},  {0.88, "Looking for unused disk images\u2026"},
        {0.92, "Checking update payloads\u2026"},    {0.95, "Checking document versions\u2026"},
        {0.97, "Checking photo sync caches\u2026"},
    };
    EXPECT_EQ(calls, expected);

    // Only the document-versions detector finds something; a cancelled token
    // does not keep the later detectors from running.
    User::setUidForTesting(501);
    makeFolders(sys("/.DocumentRevisions-V100/PerUID/501"));
    token.cancel();
    // A null progress callback is accepted.
    auto found = Scanner::systemJunkExtras(token, nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "document-versions");
}
