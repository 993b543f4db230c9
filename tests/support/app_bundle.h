#pragma once
// Application bundles for tests: an Info.plist with an identifier, a version
// and, when given, the address of an update feed and the name of an icon
// file, and an executable.
#include <filesystem>
#include <string>

namespace testing_support {

// Writes <app>/Contents/Info.plist and <app>/Contents/MacOS/<name>.
void writeAppBundle(const std::filesystem::path& app, const std::string& bundleID, const std::string& version,
                    const std::string& feed = "", const std::string& iconFile = "");

// An iPhone or iPad application as a Mac installs it: <app>/Wrapper/<name>.app
// holding Info.plist and the executable at its top, and <app>/WrappedBundle a
// relative link to it.
void writeWrappedApp(const std::filesystem::path& app, const std::string& bundleID, const std::string& version);

}  // namespace testing_support
