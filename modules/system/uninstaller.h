#pragma once
// Installed applications, the support files each one leaves in the Library
// folders, and removing an application with the ones the user chose.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/installed_bundles.h"
#include "engine/scan_model.h"
#include "modules/system/spotlight_search.h"

// One application bundle found in an applications folder.
struct InstalledApp {
    std::string id;  // the bundle's path, as text
    std::string name;  // the file name without ".app"
    std::filesystem::path url;
    std::string bundleID;  // from Info.plist, else the bundle's file name ("Foo.app")
    std::string version;   // short version, else bundle version, else "—"
    int64_t size = 0;
    bool isProtected = false;  // the system's, or a password manager's, VPN's, backup tool's, ...
    // Why uninstalling takes the bundle entry alone (a link to an application
    // the list shows in its own place, an identifier a system application
    // holds elsewhere), in words for the list; empty when its support files
    // may go too (AppMatch::Standing).
    std::string whyAlone = {};
    // The bundle the list measured: uninstalling takes only that one.
    std::optional<MeasuredObject> measured = {};

    bool operator==(const InstalledApp& other) const { return id == other.id; }
};

template <>
struct std::hash<InstalledApp> {
    size_t operator()(const InstalledApp& app) const noexcept { return std::hash<std::string>()(app.id); }
};

namespace Uninstaller {

// One support file or folder of an application.
struct Leftover {
    std::filesystem::path url;
    int64_t size = 0;
    std::string origin;  // the label of the folder it was found in, or "Spotlight"
    bool isSelected = false;
    // Why it is not ticked for the user (only part of its name matches, or it
    // matches another installed application as well); empty otherwise.
    std::string reason = {};
    // The object measured, which the removal holds it to.
    std::optional<MeasuredObject> measured = {};
};

// What one uninstall did.
struct RemovalResult {
    int64_t reclaimedBytes = 0;
    int removedCount = 0;
    std::vector<std::string> failures;  // "<path>: <reason>", as every removal writes them
    std::vector<std::string> log;       // quit lines, then unregister lines
    // The application and the leftovers that are no longer where they were
    // (moved to the Trash, or already gone), in removal order.
    std::vector<std::filesystem::path> gone;
    // The administrator prompt was dismissed: nothing was quit or removed.
    bool cancelled = false;
};

// The folders searched for leftovers with their labels, in search order.
std::vector<std::pair<std::filesystem::path, std::string>> leftoverRoots();

// The applications the list shows, and everything installed as it was read
// for them, for the searches that follow to judge names against.
struct Listing {
    std::vector<InstalledApp> apps;
    InstalledBundles::SnapshotRef installed;
};

// The applications in /Applications, /System/Applications and
// ~/Applications and in their folders a few levels down (Utilities, a
// suite's own folder), sorted by name without regard to case. Returns what it
// has once the token is cancelled; never fails.
Listing list(const ScanTokenRef& token, const ProgressCallback& progress);
std::vector<InstalledApp> installedApps(const ScanTokenRef& token, const ProgressCallback& progress);

// The application's support files in the Library folders (and, when asked,
// those Spotlight finds that look like application state), largest first.
// A name matches by the application's identifier (the identifier, or it and a
// dot-suffix, its inner bundles' identifiers) or by its name as whole words
// (a version at its end dropped); what another installed application matches
// more exactly is left out, and so is a launchd job whose program lies in
// another application's bundle, and a Spotlight hit in another user's home.
// Only what is named after the application itself starts selected, and
// nothing of a genuine system or protected application, nor of one a link
// stands for, nor a folder that holds another application (its bundle, or a
// folder named after another installed one: a game store's games and their
// saves); the rest is listed with its reason ("Holds 1 application: Portal
// 2"). Nothing at all for a bundle that takes only itself
// (InstalledApp::whyAlone). Names are judged against everything installed as
// the listing read it, when it is given; otherwise it is read once here.
// A cancelled token ends the search between entries: what it gives then is
// partial, and the caller drops it.
std::vector<Leftover> leftovers(const InstalledApp& app, SpotlightSearch::Sensitivity sensitivity,
                                bool includeSpotlight, const ScanToken* token = nullptr,
                                const InstalledBundles::SnapshotRef& installed = nullptr);

// Whether a file looks like application state: it lies in a Library-style
// folder or has the extension of a preferences, cookie, log or database file.
bool isStateLike(const std::filesystem::path& path);

// Removes the bundle and the selected leftovers as one removal plan: to the
// Trash what the user may move, in one privileged batch behind one prompt
// what only an administrator may (an application a package installed, its
// system files). The application is quit and its launchd jobs unregistered
// only once the plan lets the bundle go, rights included: after the prompt,
// once the root side accepted it, where it needs one (nothing is quit or
// unregistered for a bundle that stays, nor when the prompt is dismissed,
// which leaves everything as it was). Never stops part-way otherwise: each
// item that was not removed is a failure line; an item already gone counts
// nothing. A link in the application's place goes alone: nothing is quit or
// unregistered for it.
RemovalResult uninstall(const InstalledApp& app, const std::vector<Leftover>& leftovers);

// Support files that belong to no installed application, one category per
// folder. Everything installed is read once here, unless it is given (as the
// listing of the same action read it).
std::vector<ScanCategory> orphans(const std::vector<InstalledApp>& apps, const ScanTokenRef& token,
                                  const ProgressCallback& progress,
                                  const InstalledBundles::SnapshotRef& installed = nullptr);

}  // namespace Uninstaller
