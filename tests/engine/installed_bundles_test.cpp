#include <gtest/gtest.h>

#include <map>

#include "engine/installed_bundles.h"
#include "support/app_bundle.h"
#include "support/recording_runner.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using InstalledBundles::Place;

namespace {

class InstalledBundlesTest : public TestEnv {
protected:
    // Where each bundle found was found, by its path as the system names it.
    std::map<std::string, std::pair<Place, bool>> places() {
        std::map<std::string, std::pair<Place, bool>> out;
        for (const auto& bundle : InstalledBundles::all()) {
            const std::string path = bundle.url.native().rfind(home().native(), 0) == 0
                                         ? "~" + bundle.url.native().substr(home().native().size())
                                         : bundle.url.native().substr(root().native().size());
            out[path] = {bundle.place, bundle.isSystem};
        }
        return out;
    }
};

}  // namespace

// The bundles inside an application count with it, a few folders down below
// its Contents and inside one another; a framework's helpers, a bundle too
// deep, and anything reached through a link do not.
TEST_F(InstalledBundlesTest, BundlesInsideAnApplicationAreItsOwn) {
    const fs::path app = sys("/Applications/Editor.app");
    writeAppBundle(app, "com.example.editor", "1");
    struct Case {
        const char* path;
        const char* id;
        bool counts;
    } cases[] = {
        {"Contents/XPCServices/Render.xpc", "com.example.editor.render", true},
        {"Contents/PlugIns/Share.appex", "com.example.editor.share", true},
        {"Contents/Library/LoginItems/Launcher.app", "com.example.launcher", true},
        {"Contents/Library/SystemExtensions/Filter.systemextension", "com.example.filter", true},
        {"Contents/Preferences/Editor Preferences.app", "com.example.editor-preferences", true},
        {"Contents/Helpers/Helper.app", "com.example.helper", true},
        {"Contents/Developer/Applications/Simulator.app", "com.example.simulator", true},
        // Inside a login item: its own XPC service.
        {"Contents/Library/LoginItems/Launcher.app/Contents/XPCServices/Fetch.xpc", "com.example.fetch", true},
        {"Contents/Frameworks/Helper.app", "org.framework.helper", false},
        {"Contents/Frameworks/Kit.framework/Versions/A/Helpers/Kit Helper.app", "org.kit.helper", false},
        {"Contents/Resources/en.lproj/Odd.app", "com.example.translation", false},
        {"Contents/A/B/C/Deep.app", "com.example.deep", false},
    };
    for (const auto& c : cases) writeAppBundle(app / c.path, c.id, "1");
    // A link inside the bundle leads nowhere it is read from.
    writeAppBundle(sys("/Library/Elsewhere/Planted.app"), "com.example.planted", "1");
    makeSymlink(sys("/Library/Elsewhere"), app / "Contents/Linked");
    makeSymlink(sys("/Library/Elsewhere/Planted.app"), app / "Contents/PlugIns/Planted.appex");

    const auto ids = InstalledBundles::innerIdentifiers(app);
    for (const auto& c : cases)
        EXPECT_EQ(std::find(ids.begin(), ids.end(), c.id) != ids.end(), c.counts) << c.path;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "com.example.planted"), ids.end());
    // A link in the bundle's place is not looked into here.
    makeSymlink(app, home() / "Editor Link.app");
    EXPECT_TRUE(InstalledBundles::innerIdentifiers(home() / "Editor Link.app").empty());
    // They reach the installed set with the application.
    const auto all = InstalledBundles::identifiers();
    EXPECT_TRUE(all.count("com.example.editor.render") && all.count("com.example.fetch"));
    EXPECT_FALSE(all.count("org.framework.helper"));
}

// Everything installed: the applications folders with their suites' folders,
// the system's own applications, the privileged helpers kept as bundles,
// applications kept in the Library's support folders, and applications
// Spotlight knows on the startup disk. Spotlight's word is taken only for a bundle that is there,
// on the startup disk, outside other bundles and the Trash.
TEST_F(InstalledBundlesTest, EverythingInstalledFromEveryPlace) {
    for (const char* path : {"/Applications/Notes.app", "/Applications/Suite/Writer.app",
                             "/Applications/Utilities/Console.app", "/System/Applications/Chess.app",
                             "/System/Library/CoreServices/Finder.app", "/Users/Shared/Games/Launcher.app",
                             "/Volumes/External/Big.app", "/Applications/Notes.app/Contents/Helpers/Inner.app",
                             "/Library/PrivilegedHelperTools/Remote Host.app",
                             "/Library/Application Support/Vendor/Agents/Updater.app"})
        writeAppBundle(sys(path), "com.example.x", "1");
    // Applications kept in the Library's support folders, as deep as a game
    // store keeps its games and no deeper.
    const std::filesystem::path support = home() / "Library/Application Support";
    writeAppBundle(support / "Steam/steamapps/common/Portal 2/portal2.app", "com.valvesoftware.portal2", "1");
    writeAppBundle(support / "Deep/a/b/c/d/Buried.app", "com.example.buried", "1");
    writeAppBundle(support / "Photos Library.photoslibrary/Inside.app", "com.example.inside", "1");
    writeAppBundle(home() / "Applications/Mine.app", "com.example.mine", "1");
    writeAppBundle(home() / "Downloads/Fresh.app", "com.example.fresh", "1");
    writeAppBundle(home() / ".Trash/Binned.app", "com.example.binned", "1");
    makeSymlink(sys("/Applications/Notes.app"), home() / "Desktop Notes.app");
    RecordingRunner runner;
    const std::string spotlight = "/Users/Shared/Games/Launcher.app\n/Volumes/External/Big.app\n"
                                  "/Applications/Notes.app\n/Applications/Notes.app/Contents/Helpers/Inner.app\n"
                                  "/Users/Shared/Gone.app\n" +
                                  (home() / "Downloads/Fresh.app").native() + "\n" +
                                  (home() / ".Trash/Binned.app").native() + "\n" +
                                  (home() / "Desktop Notes.app").native() + "\nrelative/Thing.app\n";
    runner.answer(systemTool("/usr/bin/mdfind"), true, spotlight);

    EXPECT_EQ(places(), (std::map<std::string, std::pair<Place, bool>>{
                            {"/Applications/Notes.app", {Place::listed, false}},
                            {"/Applications/Suite/Writer.app", {Place::listed, false}},
                            {"/Applications/Utilities/Console.app", {Place::listed, false}},
                            {"/System/Applications/Chess.app", {Place::listed, true}},
                            {"/System/Library/CoreServices/Finder.app", {Place::system, true}},
                            {"/Users/Shared/Games/Launcher.app", {Place::spotlight, false}},
                            {"~/Applications/Mine.app", {Place::listed, false}},
                            {"/Library/PrivilegedHelperTools/Remote Host.app", {Place::helper, false}},
                            {"~/Library/Application Support/Steam/steamapps/common/Portal 2/portal2.app",
                             {Place::kept, false}},
                            {"/Library/Application Support/Vendor/Agents/Updater.app", {Place::kept, false}},
                            {"~/Downloads/Fresh.app", {Place::spotlight, false}},
                        }));
    ASSERT_EQ(runner.commands().size(), 1u);
    EXPECT_NE(runner.commands()[0].find(RecordingRunner::kSpotlightApplications), std::string::npos);

    // Without Spotlight (no index, no tool), the folders still count.
    RecordingRunner silent;
    silent.answer(systemTool("/usr/bin/mdfind"), false);
    EXPECT_EQ(places().size(), 9u);
}
