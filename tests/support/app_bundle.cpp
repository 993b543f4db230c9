/*
 * Writes fake application bundles for tests. writeAppBundle lays out a Mac bundle with an
 * Info.plist and a placeholder executable. writeWrappedApp builds one inside Wrapper and then
 * reshapes it the way a wrapped phone app looks.
 */
#include "support/app_bundle.h"

#include "support/test_env.h"

namespace testing_support {

// The executable is named after the bundle's stem, so "Editor.app" gets Contents/MacOS/Editor; an
// empty feed or icon file leaves its key out of the plist.
void writeAppBundle(const std::filesystem::path& app, const std::string& bundleID, const std::string& version,
                    const std::string& feed, const std::string& iconFile) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>" + bundleID + "</string>"
        "<key>CFBundleShortVersionString</key><string>" + version + "</string>" +
        (feed.empty() ? "" : "<key>SUFeedURL</key><string>" + feed + "</string>") +
        (iconFile.empty() ? "" : "<key>CFBundleIconFile</key><string>" + iconFile + "</string>") + "</dict></plist>\n";
    writeFile(app / "Contents/Info.plist", plist);
    writeFile(app / "Contents/MacOS" / app.stem(), "binary");
}

void writeWrappedApp(const std::filesystem::path& app, const std::string& bundleID, const std::string& version) {
    const std::filesystem::path inner = std::filesystem::path("Wrapper") / app.filename();
    writeAppBundle(app / inner, bundleID, version);
    // A phone's bundle keeps Info.plist and its executable at its top.
    std::filesystem::rename(app / inner / "Contents/Info.plist", app / inner / "Info.plist");
    // Both files move up before Contents is removed, since remove_all would otherwise delete them
    // with it.
    std::filesystem::rename(app / inner / "Contents/MacOS" / app.stem(), app / inner / app.stem());
    std::filesystem::remove_all(app / inner / "Contents");
    makeSymlink(inner, app / "WrappedBundle");
}

}  // namespace testing_support
