#pragma once
// The applications installed on this Mac, as one list for every decision that
// asks whether a file belongs to an installed application: the uninstaller's
// list and leftovers, the broken preferences and the orphaned files. What
// counts is everything installed: the applications folders a few levels deep
// (suites keep their applications in folders of their own, "/Applications/
// Suite Pro/Editor Pro.app"), the system's own applications, applications
// Spotlight knows elsewhere ("/Users/Shared/Game/Launcher.app"), the
// privileged helpers kept as bundles (/Library/PrivilegedHelperTools), the
// applications kept in the Library's application support folders (a game
// store's games, "Steam/steamapps/common/Portal 2/portal2.app"), and the
// bundles inside each application (XPC services, extensions, login items,
// helpers, applications inside applications; frameworks are no applications).
// Counting too few would offer an installed application's files as left behind.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app_match.h"
#include "platform/test_seams.h"

namespace InstalledBundles {

// How many folders may lie between an application folder and a bundle in it.
inline constexpr int kFoldersBetween = 2;
// How many folders may lie between an application support folder and an
// application kept in it ("Steam/steamapps/common/Portal 2").
inline constexpr int kKeptFoldersBetween = 4;

// Where a bundle was found.
enum class Place {
    listed,     // in an applications folder the uninstaller's list reads
    system,     // the system's own applications outside them (CoreServices)
    helper,     // a privileged helper kept as a bundle (/Library/PrivilegedHelperTools)
    kept,       // kept in an application support folder of the Library
    spotlight,  // elsewhere, known to Spotlight
};

struct Bundle {
    std::filesystem::path url;
    std::string name;                       // the file name without ".app"
    std::optional<std::string> identifier;  // CFBundleIdentifier, when it is text
    std::string displayName;                // CFBundleDisplayName, else CFBundleName, when given
    std::string version;                    // short version, else bundle version, else "—"
    std::vector<std::string> innerIdentifiers = {};  // of the bundles inside it
    Place place = Place::listed;
    bool isSystem = false;  // in /System/Applications or /System/Library/CoreServices

    // The identifier, else the bundle's file name ("Foo.app").
    std::string bundleID() const;
    AppMatch::App app() const;
};

// Whether a name is an application bundle's: it ends with ".app".
bool isBundleName(std::string_view name);

// A bundle's facts, read from its Contents/Info.plist through the one reader;
// a wrapped iPhone or iPad application's from its inner bundle, inside the
// wrapper. Nothing is read through a link inside the bundle; a link in the
// bundle's own place is read as the application it leads to.
Bundle read(const std::filesystem::path& url);

// The identifiers of the bundles inside an application (XPC services, app
// extensions, system extensions, login items, helpers and applications kept
// inside it, and theirs in turn), found a few folders deep below Contents
// and never in its frameworks; nothing for a link in the bundle's place.
std::vector<std::string> innerIdentifiers(const std::filesystem::path& bundle);

// The folders the uninstaller's list reads, in its order: /Applications,
// /System/Applications and ~/Applications (their Utilities folders and
// suites' folders lie inside them).
std::vector<std::filesystem::path> listedFolders();

// The bundles in listedFolders(), up to kFoldersBetween folders deep, in
// folder order and, within a folder, in the order the walk meets them. A
// folder on a volume that does not answer is not looked into (see Listing).
std::vector<std::filesystem::path> listedBundles();

// The folders applications are kept in besides the applications folders:
// the privileged helpers' folder, then the user's and the system's
// application support folders.
std::filesystem::path helpersFolder();
std::vector<std::filesystem::path> keptFolders();

// Every installed application: listedBundles(), then those of
// /System/Library/CoreServices, of helpersFolder() and of keptFolders() (up
// to kKeptFoldersBetween folders deep, on the folder's own volume), then
// those Spotlight knows elsewhere on the startup disk, each with its inner
// bundles' identifiers.
std::vector<Bundle> all();

// all(), with the places of applications it could not look into: each on a
// volume other than the startup volume and the home's that does not answer
// (a share mounted at ~/Applications whose server went away), named by a
// line ("/Users/me/Applications: not responding"). While one is unknown, so
// is what is installed: nothing may be judged left behind on the strength of
// this list.
struct Listing {
    std::vector<Bundle> bundles;
    std::vector<std::string> unknown;
};
Listing listing();
#if VESSILTANE_TEST_SEAMS
// Lines listing() adds to what it could not look into, as a volume that does
// not answer would (none: only what it finds).
void addUnknownForTesting(std::vector<std::string> lines);
#endif

// Everything installed, read once for an action and shared by what it asks
// (the leftovers of the applications picked one after another, the orphans).
struct Snapshot {
    std::vector<Bundle> bundles;
    std::vector<AppMatch::App> apps;    // the bundles as applications to match names with
    std::set<std::string> identifiers;  // theirs and their inner bundles'
    std::set<std::string> names;
    std::vector<std::string> unknown;   // see Listing
};
using SnapshotRef = std::shared_ptr<const Snapshot>;
// all(), read now.
SnapshotRef snapshot();

// The identifiers of all() that their Info.plist gives, their inner bundles'
// included.
std::set<std::string> identifiers();
std::set<std::string> identifiers(const std::vector<Bundle>& bundles);
// The names of all().
std::set<std::string> names(const std::vector<Bundle>& bundles);

// all() as applications to match names with.
std::vector<AppMatch::App> apps();

}  // namespace InstalledBundles
