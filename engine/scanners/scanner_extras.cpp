/*
 * Builds the scan categories that path rules cannot express: preference files no installed
 * application or live launchd job owns, launchd property lists whose absolute program is missing,
 * the private data files of Chromium-family browser profiles, and the categories of the extra
 * detectors. The browser table is shared state: readBrowser tags each entry with its row's index
 * as its group, and chromiumCategories turns that index back into a title and note. Browser
 * folders go through ScanSupport::readPlace, so a folder on another volume may be read by a helper
 * and left out when its volume is silent. Every category built here is dropped when empty, except
 * the two single-category scans.
 */
#include "engine/scanners/scanner_extras.h"

#include <iterator>
#include <optional>
#include <string_view>

#include "engine/app_match.h"
#include "engine/scanners/detectors.h"
#include "engine/ignores.h"
#include "engine/installed_bundles.h"
#include "engine/removal/protection.h"
#include "engine/scanners/scan_support.h"
#include "engine/volume_look/asking.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/plist.h"
#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace Scanner {
namespace {

// The extension includes its dot, so callers pass ".plist"; a file named only ".plist" has no
// extension under std::filesystem and never matches.
bool hasExtension(const fs::path& path, std::string_view extension) { return path.extension() == extension; }

// One row per browser: folder is relative to Application Support, and id becomes the category id.
struct Browser {
    std::string_view name;
    std::string_view folder;  // under ~/Library/Application Support
    std::string_view id;
};

constexpr Browser kBrowsers[] = {
    {"Chrome", "Google/Chrome", "chromium-chrome"},
    {"Brave", "BraveSoftware/Brave-Browser", "chromium-brave"},
    {"Edge", "Microsoft Edge", "chromium-edge"},
    {"Chromium", "Chromium", "chromium-chromium"},
    {"Vivaldi", "Vivaldi", "chromium-vivaldi"},
};

struct BrowserData {
    std::string_view path;  // inside the profile
    std::string_view title;
    std::string_view note;
};

// The row's index is the group readBrowser stores and chromiumCategories reads back, so the order
// must match on both sides; a path may span segments ("Network/TransportSecurity"), and a
// non-empty note is appended to the item's detail.
constexpr BrowserData kBrowserData[] = {
    {"History", "Browsing History", ""},
    {"Cookies", "Cookies", ""},
    {"Web Data", "Autofill Values", ""},
    {"Login Data", "Saved Passwords", "removes every password this browser has saved"},
    {"Shortcuts", "Search Queries", ""},
    {"Top Sites", "Most Visited", ""},
    {"Sessions", "Tabs From Last Session", ""},
    {"Local Storage", "HTML5 Local Storage", ""},
    {"Network/TransportSecurity", "HSTS State", ""},
};

}  // namespace

std::set<std::string> installedBundleIDs() { return InstalledBundles::identifiers(); }

// One listing serves both sets, so the ids and names describe the same bundles.
InstalledApplications installedApplications() {
    InstalledBundles::Listing listed = InstalledBundles::listing();
    return {InstalledBundles::identifiers(listed.bundles), InstalledBundles::names(listed.bundles), std::move(listed.unknown)};
}

ScanCategory scanBrokenPreferences(const std::set<std::string>& installedIDs, const std::set<std::string>& installedNames) {
    ScanCategory category;
    category.id = "broken-preferences";
    category.title = "Broken Preferences";
    category.detail = "Settings left behind by apps you removed.";
    // A file of an installed application's helper or extension
    // (com.example.editor.agent) is that application's too, and one named
    // after a job whose program is there belongs to what runs.
    std::set<std::string> owned = installedIDs;
    // merge moves the live job identifiers into the copy; the temporary set it takes them from is
    // discarded.
    owned.merge(ScanSupport::liveJobIdentifiers());
    const AppMatch::Owners installed(owned, installedNames);
    for (const auto& file : ScanSupport::children(Locations::home() / "Library" / "Preferences")) {
        if (!hasExtension(file, ".plist")) continue;
        std::string name = file.stem().string();
        // Only dotted, identifier-shaped stems are judged: "com.example.editor.plist" gives
        // "com.example.editor", while "loginwindow" is skipped.
        if (name.find('.') == std::string::npos) continue;
        if (Unicode::hasPrefix(name, "com.apple")) continue;
        // Skipped when an installed identifier or name owns it, or when its owner identifier names
        // no application.
        if (installed.owns(name) || AppMatch::namesNoApplication(AppMatch::ownerIdentifier(name))) continue;
        category.items.push_back(ScanSupport::reviewItem(file, name, "No installed app owns this preferences file"));
    }
    ScanSupport::sortLargestFirst(category.items);
    return category;
}

ScanCategory scanBrokenLoginItems() {
    ScanCategory category;
    category.id = "broken-login-items";
    category.title = "Broken Login Items";
    category.detail = "Startup entries whose program is gone.";
    // Scanned in this order and never sorted, so items stay in folder then listing order.
    const fs::path folders[] = {Locations::home() / "Library" / "LaunchAgents", Locations::system("/Library/LaunchAgents"),
                                Locations::system("/Library/LaunchDaemons")};
    for (const auto& folder : folders) {
        for (const auto& file : ScanSupport::children(folder)) {
            if (!hasExtension(file, ".plist")) continue;
            auto job = Plist::readFile(file);
            if (!job || !job->isDict()) continue;
            auto program = ScanSupport::launchProgram(*job);
            // A relative or empty program tells nothing about where it lies, so it is never
            // reported.
            if (!program || program->empty() || program->front() != '/') continue;
            // A program on another volume (~/Applications on a share) is not
            // looked for: that volume may hold the look for good, and a
            // program untold is no program gone.
            if (!VolumeLook::inPlace(Locations::fromSystemView(*program))) continue;
            // Links are followed, so a link to a present program counts as present.
            if (ScanSupport::programExists(*program)) continue;
            category.items.push_back(
                ScanSupport::reviewItem(file, file.stem().string(), "Points at a missing program: " + *program));
        }
    }
    return category;
}

PlaceLook readBrowser(const fs::path& folder) {
    PlaceLook read;
    // An empty look, not a missing one: readPlace still returns a value, and the category ends up
    // empty and is skipped.
    if (!VolumeLook::inPlace(folder) || !existsFollowingLinks(folder)) return read;
    for (const auto& profile : ScanSupport::children(folder)) {
        // Only a child holding a History or Preferences entry is taken as a profile; other folders
        // beside the profiles are ignored.
        if (!existsFollowingLinks(profile / "History") && !existsFollowingLinks(profile / "Preferences")) continue;
        if (Protection::isPathProtected(profile)) continue;
        for (size_t k = 0; k < std::size(kBrowserData); ++k) {
            fs::path entry = profile / kBrowserData[k].path;
            if (!existsFollowingLinks(entry) || Ignores::isIgnored(entry)) continue;
            // Each entry gets its own fresh seen set, so files shared between entries are counted
            // in each.
            FS::Measured measured = ScanSupport::measureAlone(entry);
            read.entries.push_back({std::move(entry), measured.size, std::move(measured.object), int(k)});
        }
    }
    return read;
}

std::vector<ScanCategory> chromiumCategories(const ScanToken& token, std::vector<std::string>& errors) {
    std::vector<ScanCategory> categories;
    const fs::path support = Locations::home() / "Library" / "Application Support";
    for (const auto& browser : kBrowsers) {
        // Read where the browser's folder lies: a share mounted there (or
        // at Application Support) is read by a helper, and named when it
        // does not answer.
        const fs::path folder = support / browser.folder;
        std::optional<PlaceLook> read = ScanSupport::readPlace({LookProtocol::Kind::browser, folder, {}}, &token, errors,
                                                               [&] { return readBrowser(folder); });
        if (!read) continue;
        ScanCategory category;
        category.id = std::string(browser.id);
        category.title = std::string(browser.name);
        category.detail = "History, cookies, autofill and session data across " + std::string(browser.name) +
                          " profiles.";
        for (PlaceLook::Entry& e : read->entries) {
            // An entry read by a helper carries its group as data; one outside the table has no
            // title and is dropped.
            if (e.group < 0 || size_t(e.group) >= std::size(kBrowserData)) continue;
            const BrowserData& data = kBrowserData[size_t(e.group)];
            // <profile>/<data path>
            fs::path profile = e.url;
            // Climbs one parent per segment of the data path:
            // ".../Default/Network/TransportSecurity" has two segments, so two steps give
            // ".../Default", whose name the detail shows.
            for ([[maybe_unused]] const auto& part : fs::path(data.path)) profile = profile.parent_path();
            std::string detail = std::string(browser.name) + " \u00B7 " + profile.filename().string();
            if (!data.note.empty()) detail += " \u2014 " + std::string(data.note);
            ScanItem item;
            item.url = std::move(e.url);
            item.name = std::string(data.title);
            item.detail = std::move(detail);
            item.size = e.size;
            item.measured = std::move(e.measured);
            // Browser data never rebuilds itself, so every item is review and left for the user to
            // select.
            item.safety = Safety::review;
            item.isSelected = false;
            category.items.push_back(std::move(item));
        }
        if (category.items.empty()) continue;
        ScanSupport::sortLargestFirst(category.items);
        categories.push_back(std::move(category));
    }
    return categories;
}

// The errors collected while reading are discarded here.
std::vector<ScanCategory> chromiumCategories() {
    ScanToken token;
    std::vector<std::string> errors;
    return chromiumCategories(token, errors);
}

std::vector<ScanCategory> systemJunkExtras(const ScanToken& token, const ProgressCallback& progress) {
    std::vector<ScanCategory> found;
    // Drops empty categories, so the result holds only detectors that found something.
    auto keep = [&](ScanCategory category) {
        if (!category.items.empty()) found.push_back(std::move(category));
    };
    // The fractions are fixed and rise from 0.8 to 0.97; universalBinaries also gets the callback
    // and may report between them.
    ScanSupport::report(progress, 0.8, "Checking universal binaries\u2026");
    keep(Detectors::universalBinaries(token, progress));
    ScanSupport::report(progress, 0.88, "Looking for unused disk images\u2026");
    keep(Detectors::unusedDiskImages());
    ScanSupport::report(progress, 0.92, "Checking update payloads\u2026");
    keep(Detectors::staleUpdatePayloads());
    ScanSupport::report(progress, 0.95, "Checking document versions\u2026");
    keep(Detectors::documentVersions());
    ScanSupport::report(progress, 0.97, "Checking photo sync caches\u2026");
    keep(Detectors::photoSyncCaches());
    return found;
}

}  // namespace Scanner
