/*
 * Tests Uninstaller::installedApps, which lists .app bundles from the user and system Applications
 * folders under the TestEnv tree. For each bundle it reads the identifier and version from the
 * Info.plist, measures the bundle, and flags protected apps. The tests build bundles with makeApp
 * or the support helpers, call list(), and check the fields. They also check which entries count
 * as applications, the sort order, progress reports and cancellation, and how wrapped bundles and
 * symbolic links are read.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/fs.h"
#include "modules/system/uninstaller.h"
#include "platform/plist.h"
#include "support/app_bundle.h"
#include "support/binary_plist.h"
#include "support/test_env.h"

using namespace testing_support;

namespace {

std::string infoXml(std::map<std::string, Plist::Value> entries) {
    return Plist::toXml(Plist::Value::makeDict(std::move(entries)));
}

// A bundle with an Info.plist (when given) and an executable of the given size.
void makeApp(const std::filesystem::path& bundle, const std::optional<std::string>& info, int64_t bytes = 8192) {
    // The executable is named after bundle.stem(), as in a real bundle, and its allocated bytes
    // give every bundle a nonzero size.
    makeFolders(bundle / "Contents" / "MacOS");
    if (info) writeFile(bundle / "Contents" / "Info.plist", *info);
    allocateFile(bundle / "Contents" / "MacOS" / bundle.stem(), bytes);
}

// Sizes a path independently with a fresh SeenSet per call, so no earlier measurement affects the
// result that app.size is compared against.
int64_t measured(const std::filesystem::path& p) {
    FS::SeenSet seen;
    return FS::size(p, seen);
}

class InstalledAppsTest : public TestEnv {
protected:
    // By default the wrapper passes a fresh, uncancelled token. Reports are kept only when the
    // caller passes a vector.
    std::vector<InstalledApp> list(std::vector<std::pair<double, std::string>>* progress = nullptr,
                                   const ScanTokenRef& token = std::make_shared<ScanToken>()) {
        return Uninstaller::installedApps(token, [&](double f, const std::string& m) {
            if (progress) progress->emplace_back(f, m);
        });
    }
};

}  // namespace

// XML and binary Info.plist files are both read. A missing, truncated, non-dictionary or wrongly
// typed one falls back to the bundle's file name as the identifier and to the placeholder version,
// and the app is still listed.
TEST_F(InstalledAppsTest, ReadsEveryKindOfInfoPlist) {
    const auto apps = sys("/Applications");
    // Both version keys are given and the short version 2.1 is taken over 210. The 64 KiB
    // executable makes this bundle the largest one, which the check at the end relies on.
    makeApp(apps / "Xml.app", infoXml({{"CFBundleIdentifier", Plist::Value::makeString("com.example.xml")},
                                       {"CFBundleShortVersionString", Plist::Value::makeString("2.1")},
                                       {"CFBundleVersion", Plist::Value::makeString("210")}}),
            64 * 1024);
    // There is no short version key here, so the version comes from CFBundleVersion, giving 1234.
    makeApp(apps / "Binary.app", binaryPlist(Plist::Value::makeDict({{"CFBundleIdentifier", Plist::Value::makeString("com.example.bin")},
                                                         {"CFBundleVersion", Plist::Value::makeString("1234")}})));
    makeApp(apps / "Missing.app", std::nullopt);
    makeApp(apps / "Broken.app", "<?xml version=\"1.0\"?><plist><dict><key>CFBundle");
    makeApp(apps / "NotDict.app", Plist::toXml(Plist::Value::makeArray({Plist::Value::makeString("x")})));
    // Integer values where strings are expected are not converted: the identifier falls back to
    // Typed.app and the version to the placeholder.
    makeApp(apps / "Typed.app", infoXml({{"CFBundleIdentifier", Plist::Value::makeInteger(7)},
                                         {"CFBundleShortVersionString", Plist::Value::makeInteger(3)}}));
    // Not applications: the extension is compared exactly, folders need one.
    makeApp(apps / "Upper.APP", std::nullopt);
    makeApp(apps / "Bundle", std::nullopt);
    writeFile(apps / "readme.txt", "x");

    struct Expect {
        std::string name, bundleID, version;
    };
    // Results come in name order: Binary, Broken, Missing, NotDict, Typed, Xml. The three
    // non-applications are absent.
    const std::vector<Expect> expected = {
        {"Binary", "com.example.bin", "1234"},  {"Broken", "Broken.app", "\xE2\x80\x94"},
        {"Missing", "Missing.app", "\xE2\x80\x94"}, {"NotDict", "NotDict.app", "\xE2\x80\x94"},
        {"Typed", "Typed.app", "\xE2\x80\x94"},  {"Xml", "com.example.xml", "2.1"},
    };
    const auto listed = list();
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& app = listed[i];
        EXPECT_EQ(app.name, expected[i].name);
        EXPECT_EQ(app.bundleID, expected[i].bundleID) << app.name;
        EXPECT_EQ(app.version, expected[i].version) << app.name;
        // url is the bundle path and id is that path as a string, so each app can be looked up
        // again by its path.
        EXPECT_EQ(app.url, apps / (app.name + ".app"));
        EXPECT_EQ(app.id, app.url.string());
        EXPECT_EQ(app.size, measured(app.url)) << app.name;
        EXPECT_FALSE(app.isProtected);
    }
    // Xml is last by name, and its 64 KiB executable plus its Info.plist push its measured size
    // past 64 KiB.
    EXPECT_GT(listed.back().size, 64 * 1024);
}

// isProtected comes from an identifier prefix or from the app's name. A prefix ending in a dot
// does not cover a longer word, while one without a dot does, and prefixes are compared with case.
// Certain words in the file name protect an app whatever its identifier. A system identifier is
// flagged too.
TEST_F(InstalledAppsTest, ProtectionFromIdentifierPrefixesAndNames) {
    struct Case {
        std::string file, bundleID;
        bool isProtected;
    };
    const std::vector<Case> cases = {
        {"Vault.app", "com.agilebits.onepassword7", true},
        {"Inspector.app", "com.apple.accessibility.inspector", true},
        {"GarageBand.app", "com.apple.garageband10", true},  // the system's own: shown with the warning
        {"Mouse.app", "com.logitechs.app", false},          // "com.logitech." ends with a dot
        {"Cloner.app", "com.bombich.cccx", true},           // "com.bombich.ccc" does not
        {"Drive.app", "COM.DROPBOX.client", false},         // prefixes are compared with case
        {"Tunnel.app", "org.example.tunnel", false},
        {"WireGuard Tool.app", "org.example.wg", true},   // the name alone
        {"My 1Password Helper.app", "org.example.helper", true},
    };
    for (const auto& c : cases)
        makeApp(home() / "Applications" / c.file,
                infoXml({{"CFBundleIdentifier", Plist::Value::makeString(c.bundleID)}}));
    // Every listed app must be one of the cases; lookup is by bundleID because all of them differ.
    for (const auto& app : list()) {
        auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.bundleID == app.bundleID; });
        ASSERT_NE(it, cases.end());
        EXPECT_EQ(app.isProtected, it->isProtected) << app.bundleID;
    }
}

// Apps are sorted by name without regard to case, and equal names keep folder scan order:
// /Applications/Utilities comes before /System/Applications. The scan reaches a suite folder one
// level below Applications but not four levels down, and Échecs sorts between Deep and Linked.
TEST_F(InstalledAppsTest, FolderOrderAndCaseInsensitiveStableSort) {
    makeApp(sys("/Applications") / "Zeta.app", std::nullopt);
    makeApp(sys("/Applications/Utilities") / "notes.app", std::nullopt);
    makeApp(sys("/System/Applications") / "Notes.app", std::nullopt);
    makeApp(sys("/System/Applications/Utilities") / "Échecs.app", std::nullopt);
    makeApp(home() / "Applications" / "alpha.app", std::nullopt);
    makeApp(home() / "Applications" / "Nested" / "Deep.app", std::nullopt);  // a suite's folder
    makeApp(home() / "Applications" / "A" / "B" / "C" / "Deeper.app", std::nullopt);  // too deep for a suite
    // The link in the home Applications folder leads to Zeta.app. It is listed as its own entry
    // named Linked, and Zeta is still listed at its real path.
    makeSymlink(sys("/Applications") / "Zeta.app", home() / "Applications" / "Linked.app");

    std::vector<std::string> order;
    for (const auto& app : list()) order.push_back(app.id);
    EXPECT_EQ(order, (std::vector<std::string>{
                         (home() / "Applications/alpha.app").string(),
                         (home() / "Applications/Nested/Deep.app").string(),
                         (sys("/System/Applications/Utilities") / "Échecs.app").string(),
                         (home() / "Applications/Linked.app").string(),
                         // equal names keep folder order
                         (sys("/Applications/Utilities") / "notes.app").string(),
                         (sys("/System/Applications") / "Notes.app").string(),
                         (sys("/Applications") / "Zeta.app").string(),
                     }));
}

TEST_F(InstalledAppsTest, ProgressAndCancellation) {
    std::vector<std::pair<double, std::string>> progress;
    // With no apps there is nothing to list and no report is made.
    EXPECT_TRUE(list(&progress).empty());
    EXPECT_TRUE(progress.empty());

    // Plain folders ending in .app, with no Info.plist or executable, are enough to be listed.
    for (int i = 0; i < 80; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "App%02d.app", i);
        makeFolders(sys("/Applications") / name);
    }
    const auto listed = list(&progress);
    ASSERT_EQ(listed.size(), 80u);
    ASSERT_EQ(progress.size(), 80u);
    for (size_t i = 0; i < progress.size(); ++i) {
        // There is one report per app, with fraction (i+1)/60 capped at 0.95. Index 56 gives 57/60
        // = 0.95, the first capped value, and every later report stays there.
        EXPECT_DOUBLE_EQ(progress[i].first, std::min(double(i + 1) / 60.0, 0.95)) << i;
        EXPECT_EQ(progress[i].second.rfind("Measuring App", 0), 0u);
        // Every message ends with the same three-byte UTF-8 suffix.
        EXPECT_EQ(progress[i].second.substr(progress[i].second.size() - 3), "\xE2\x80\xA6");
    }
    EXPECT_DOUBLE_EQ(progress[56].first, 0.95);

    auto cancelled = std::make_shared<ScanToken>();
    cancelled->cancel();
    progress.clear();
    // A cancelled token yields an empty list and no reports, even with 80 apps present.
    EXPECT_TRUE(list(&progress, cancelled).empty());
    EXPECT_TRUE(progress.empty());
}

// An iPhone or iPad application installed on a Mac is a wrapper around its
// real bundle: its facts are read from the inner bundle, inside the wrapper.
// Nothing is read through a link that leads out of a bundle, so no bundle
// borrows another's identifier; a link in an application folder is read as
// the application it leads to.
TEST_F(InstalledAppsTest, AWrappedApplicationIsReadFromItsInnerBundleAndNothingThroughALinkOutOfABundle) {
    const auto apps = sys("/Applications");
    writeWrappedApp(apps / "Stripes.app", "com.example.stripes", "2.0");
    writeWrappedApp(apps / "Dots.app", "com.example.dots", "1.1");
    const auto stripesInner = apps / "Stripes.app/Wrapper/Stripes.app";
    const auto finder = sys("/System/Library/CoreServices/Finder.app");
    writeAppBundle(finder, "com.apple.finder", "14");

    // Builds a wrapper with an empty Wrapper folder and a WrappedBundle link to the given target,
    // absolute or relative. Every target used here lies outside the wrapper, so its facts must not
    // be taken.
    auto wrapperWith = [&](const std::string& name, const std::filesystem::path& wrappedBundle) {
        makeFolders(apps / name / "Wrapper");
        makeSymlink(wrappedBundle, apps / name / "WrappedBundle");
    };
    wrapperWith("Absolute.app", stripesInner);
    wrapperWith("Upward.app", "../Stripes.app/Wrapper/Stripes.app");
    wrapperWith("InnerLink.app", "Wrapper/InnerLink.app");
    // The relative WrappedBundle stays inside the wrapper, but the bundle it names is itself a
    // link out to Stripes.
    makeSymlink(stripesInner, apps / "InnerLink.app/Wrapper/InnerLink.app");
    makeFolders(apps / "WrapperLink.app");
    // Here the Wrapper folder itself is a link into Stripes, so the relative WrappedBundle
    // resolves only through that link.
    makeSymlink(apps / "Stripes.app/Wrapper", apps / "WrapperLink.app/Wrapper");
    makeSymlink("Wrapper/Stripes.app", apps / "WrapperLink.app/WrappedBundle");
    makeFolders(apps / "ContentsLink.app");
    // These links lead into the system Finder bundle's Contents and Info.plist; neither may lend
    // the system identifier to these bundles.
    makeSymlink(finder / "Contents", apps / "ContentsLink.app/Contents");
    makeFolders(apps / "InfoLink.app/Contents");
    makeSymlink(finder / "Contents/Info.plist", apps / "InfoLink.app/Contents/Info.plist");
    // A link placed in an Applications folder is read as the app it leads to, so Linked gets
    // Stripes' identifier and version.
    makeSymlink(apps / "Stripes.app", home() / "Applications/Linked.app");

    std::map<std::string, std::pair<std::string, std::string>> got;
    for (const auto& app : list()) got[app.name] = {app.bundleID, app.version};
    // The placeholder version that is used whenever nothing could be read, as in the first test.
    const std::string none = "\xE2\x80\x94";
    EXPECT_EQ(got, (std::map<std::string, std::pair<std::string, std::string>>{
                       {"Stripes", {"com.example.stripes", "2.0"}},
                       {"Dots", {"com.example.dots", "1.1"}},
                       {"Linked", {"com.example.stripes", "2.0"}},
                       {"Absolute", {"Absolute.app", none}},
                       {"Upward", {"Upward.app", none}},
                       {"InnerLink", {"InnerLink.app", none}},
                       {"WrapperLink", {"WrapperLink.app", none}},
                       {"ContentsLink", {"ContentsLink.app", none}},
                       {"InfoLink", {"InfoLink.app", none}},
                   }));
}
