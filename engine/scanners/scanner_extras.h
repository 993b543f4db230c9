#pragma once
// The categories System Junk and Privacy add beside the catalog scan, for junk
// no path rule can express: preferences of removed applications, startup
// entries whose program is gone, the private data of Chromium-family browsers,
// and the extra detectors run in their fixed order. Every item is rated review
// and starts unselected, except what a detector rates itself.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/scan_model.h"
#include "engine/volume_look/place_look.h"

namespace Scanner {

// The bundle identifiers of everything installed (InstalledBundles): the
// applications in the application folders and their subfolders, the
// system's, those Spotlight knows elsewhere, and the bundles inside them.
std::set<std::string> installedBundleIDs();

// The same applications' identifiers and names, read once.
struct InstalledApplications {
    std::set<std::string> ids;
    std::set<std::string> names;
    // Places of applications on a volume that does not answer, named (see
    // InstalledBundles::Listing): while one is, nothing is judged left behind.
    std::vector<std::string> unknown;
};
InstalledApplications installedApplications();

// Preference files in ~/Library/Preferences that no installed application
// owns (AppMatch::Owners: by its identifier, one above or below it, or as a
// shared container of its maker's), that are named after no launchd job whose
// program is there, and that no shared framework names
// ("broken-preferences"), largest first.
ScanCategory scanBrokenPreferences(const std::set<std::string>& installedIDs,
                                   const std::set<std::string>& installedNames = {});

// Launch agent and daemon property lists whose absolute program path leads
// nowhere ("broken-login-items"), in folder and listing order.
ScanCategory scanBrokenLoginItems();

// One category per Chromium-family browser that holds private data, in
// browser order. Each browser's folder is read where it lies (see
// ScanSupport::readPlace): one whose volume does not answer is left out,
// and named in the errors, with the run's token.
std::vector<ScanCategory> chromiumCategories();
std::vector<ScanCategory> chromiumCategories(const ScanToken& token, std::vector<std::string>& errors);

// What a Chromium browser's folder holds of private data: each data file or
// folder of each of its profiles, measured on its own, in the group of its
// kind of data (in the order the categories list them).
PlaceLook readBrowser(const std::filesystem::path& folder);

// Runs the five extra detectors in order, reporting progress before each, and
// returns the categories that found something. The token only reaches the
// universal-binaries detector: the later detectors still run once it is set.
std::vector<ScanCategory> systemJunkExtras(const ScanToken& token, const ProgressCallback& progress);

}  // namespace Scanner
