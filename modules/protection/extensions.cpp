/*
 * Gathers what extends Safari, browsers and the system into a report of up to five categories.
 * `scan` builds the Safari category from app extensions inside apps, three folder categories from
 * System and User Library folders, and a browser category from Chrome-family and Firefox profiles.
 * Each step adds places lying on another volume to a shared `leftOut` list, which is handed to
 * `ScanSupport::nameSilentVolumes` at the end unless the scan was cancelled. Safari items are
 * marked protected; all others are review items, and categories left empty are dropped from the
 * report.
 */
#include "modules/protection/extensions.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs.h"
#include "engine/removal/protection.h"
#include "engine/scanners/scan_support.h"
#include "engine/volume_look/asking.h"
#include "modules/protection/chromium_manifest.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/plist.h"
#include "platform/unicode.h"
#include "platform/walker.h"

namespace Extensions {
namespace {

using Path = std::filesystem::path;

// One folder to list, with the label each of its items carries as its detail, "System" or "User".
struct FolderRoot {
    Path folder;
    std::string label;
};

// `url` is the folder whose entries are profile folders (for Firefox, its Profiles folder itself),
// and `browser` both labels items and picks Firefox or Chromium handling.
struct BrowserProfiles {
    Path url;
    std::string browser;
};

// The extension of a file name ("plist" for "x.plist"); a name that only
// starts with a dot has none.
std::string extensionOf(const std::string& name) {
    std::string ext = Path(name).extension().string();
    // Drops the leading dot: "x.plist" gives ".plist" then "plist", while "name." gives "." whose
    // size of 1 yields an empty string.
    return ext.size() > 1 ? ext.substr(1) : std::string();
}

// "Foo.app" gives "Foo", and "a.b.appex" gives "a.b", as only the last extension is removed.
std::string withoutExtension(const std::string& name) { return Path(name).stem().string(); }

// The entries of a folder; nothing when it is missing or cannot be listed,
// or lies on another volume. Another volume mounted in it is none of them:
// a share whose server went away would hold the look at it for good.
std::vector<std::string> read(const Path& folder) {
    if (!VolumeLook::inPlace(folder)) return {};
    return Walker::listOwn(folder);
}

// A null token means the scan cannot be cancelled.
bool cancelled(const ScanTokenRef& token) { return token && token->isCancelled(); }

// A Safari extension goes with its app: listed, never offered for removal.
ScanItem protectedItem(const Path& url, std::string name, std::string detail) {
    ScanItem item = ScanSupport::reviewItem(url, std::move(name), std::move(detail));
    item.safety = Safety::protected_;
    return item;
}

ScanCategory category(std::string id, Kind kind, std::vector<ScanItem> items) {
    ScanCategory c;
    c.id = std::move(id);
    c.title = std::string(title(kind));
    c.detail = std::string(detail(kind));
    c.items = std::move(items);
    return c;
}

std::vector<Path> appRoots() {
    return {Locations::system("/Applications"), Locations::system("/System/Applications"),
            Locations::home() / "Applications"};
}

// The extension point an app extension plugs into: the top-level key, or the
// same key inside the NSExtension dictionary, where bundles usually keep it.
std::optional<std::string> extensionPoint(const Plist::Value& info) {
    if (auto id = info.string("NSExtensionPointIdentifier")) return id;
    if (const auto* ext = info.get("NSExtension"); ext && ext->isDict())
        return ext->string("NSExtensionPointIdentifier");
    return std::nullopt;
}

// Each check's places on another volume are left out, and named at the end
// of the scan should their volume not answer (see ScanSupport::readInPlace).
using LeftOut = std::vector<Path>;

ScanCategory safariCategory(const ScanTokenRef& token, LeftOut& leftOut) {
    std::vector<ScanItem> items;
    for (const auto& root : appRoots()) {
        if (!ScanSupport::readInPlace(root, leftOut)) continue;
        for (const auto& appName : read(root)) {
            if (extensionOf(appName) != "app") continue;
            // Checked once per app; the break leaves only this root, so later roots are still
            // listed, each stopping at its first app.
            if (cancelled(token)) break;
            const Path plugins = root / appName / "Contents" / "PlugIns";
            if (!existsFollowingLinks(plugins)) continue;
            for (const auto& extName : read(plugins)) {
                if (extensionOf(extName) != "appex") continue;
                const Path appex = plugins / extName;
                auto info = Plist::readFile(appex / "Contents" / "Info.plist");
                if (!info || !info->isDict()) continue;
                auto point = extensionPoint(*info);
                // A match on the substring, e.g. "com.apple.Safari.web-extension", counts as a
                // Safari extension.
                if (!point || point->find("Safari") == std::string::npos) continue;
                items.push_back(protectedItem(appex, withoutExtension(extName),
                                              "Part of " + withoutExtension(appName) + " \u2014 remove the app to remove this"));
            }
        }
    }
    // Names compare in NFC form so the same name composed differently sorts alike; stable, so
    // equal names keep the order they were found in.
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return Unicode::nfc(a.name) < Unicode::nfc(b.name); });
    return category("safari-extensions", Kind::safariExtensions, std::move(items));
}

ScanCategory directoryCategory(Kind kind, const std::vector<FolderRoot>& roots, LeftOut& leftOut) {
    std::vector<ScanItem> items;
    for (const auto& root : roots) {
        if (!ScanSupport::readInPlace(root.folder, leftOut) || !FS::canList(root.folder)) continue;
        for (const auto& name : read(root.folder)) {
            const Path path = root.folder / name;
            if (Protection::isPathProtected(path)) continue;
            // Checked after protection, so a dotted entry is skipped whether or not it is
            // protected.
            if (!name.empty() && name.front() == '.') continue;
            items.push_back(ScanSupport::reviewItem(path, withoutExtension(name), root.label));
        }
    }
    ScanSupport::sortLargestFirst(items);
    // The id is built from the title, e.g. "ext-Internet Plugins".
    return category("ext-" + std::string(title(kind)), kind, std::move(items));
}

std::vector<BrowserProfiles> browserProfiles() {
    const Path support = Locations::home() / "Library" / "Application Support";
    return {
        {support / "Google" / "Chrome", "Chrome"}, {support / "Chromium", "Chromium"},
        {support / "BraveSoftware" / "Brave-Browser", "Brave"}, {support / "Microsoft Edge", "Edge"},
        {support / "Vivaldi", "Vivaldi"}, {support / "Firefox" / "Profiles", "Firefox"},
    };
}

// The name a Chromium extension goes by in its browser: from the first
// version folder whose manifest has a string "name", else the id folder's own
// name.
std::string chromiumExtensionName(const Path& idFolder, const std::string& idName) {
    for (const auto& version : read(idFolder)) {
        auto manifest = ChromiumManifest::read(idFolder / version);
        if (!manifest) continue;
        // Version folders are tried in listing order; the first whose manifest yields a name wins.
        if (auto name = ChromiumManifest::name(*manifest, idFolder / version)) return *name;
    }
    return idName;
}

void firefoxItems(const Path& profilesFolder, std::vector<ScanItem>& items) {
    for (const auto& profile : read(profilesFolder)) {
        const Path extensions = profilesFolder / profile / "extensions";
        for (const auto& name : read(extensions)) {
            if (extensionOf(name) != "xpi") continue;
            const Path path = extensions / name;
            // Skipped only when the stat shows a folder; an .xpi whose stat fails is still listed.
            if (auto facts = statFacts(path); facts && facts->isDirectory()) continue;
            items.push_back(ScanSupport::reviewItem(path, withoutExtension(name), "Firefox \u00B7 " + profile));
        }
    }
}

void chromiumItems(const BrowserProfiles& browser, const ScanTokenRef& token, std::vector<ScanItem>& items) {
    for (const auto& profile : read(browser.url)) {
        const Path extensions = browser.url / profile / "Extensions";
        // A profile without a listable Extensions folder adds nothing.
        if (!FS::canList(extensions)) continue;
        for (const auto& id : read(extensions)) {
            // The break ends only this profile's ids; each later profile still adds its first id
            // before stopping.
            if (cancelled(token)) break;
            const Path idFolder = extensions / id;
            items.push_back(ScanSupport::reviewItem(idFolder, chromiumExtensionName(idFolder, id),
                                                    browser.browser + " \u00B7 " + profile));
        }
    }
}

ScanCategory browserCategory(const ScanTokenRef& token, LeftOut& leftOut) {
    std::vector<ScanItem> items;
    for (const auto& browser : browserProfiles()) {
        if (!ScanSupport::readInPlace(browser.url, leftOut) || !FS::canList(browser.url)) continue;
        // Chosen by the browser's name: Firefox profiles hold .xpi files, every other browser
        // holds per-id folders.
        if (browser.browser == "Firefox") firefoxItems(browser.url, items);
        else chromiumItems(browser, token, items);
    }
    ScanSupport::sortLargestFirst(items);
    return category("browser-extensions", Kind::browserExtensions, std::move(items));
}

}  // namespace

std::string_view title(Kind kind) {
    switch (kind) {
        case Kind::safariExtensions: return "Safari Extensions";
        case Kind::internetPlugins: return "Internet Plugins";
        case Kind::preferencePanes: return "Preference Panes";
        case Kind::spotlightPlugins: return "Spotlight Plugins";
        case Kind::browserExtensions: return "Browser Extensions";
    }
    // Reached only by a value outside the listed kinds; the result is an empty title.
    return {};
}

std::string_view detail(Kind kind) {
    switch (kind) {
        case Kind::safariExtensions:
            return "Add-ons that extend Safari. Each belongs to an app \u2014 remove the app to remove it.";
        case Kind::internetPlugins:
            return "NPAPI-era plugins shared by every browser. Largely obsolete and a known attack surface.";
        case Kind::preferencePanes: return "Legacy System Preferences panes, including ones left by removed software.";
        case Kind::spotlightPlugins: return "Importers that teach Spotlight to read extra file types.";
        case Kind::browserExtensions: return "Extensions installed in Chrome, Edge, Brave or Firefox profiles.";
    }
    return {};
}

ScanReport scan(const ScanTokenRef& token, const ProgressCallback& progress) {
    // A steady clock times the run, so a change to the wall clock cannot skew `duration`, while
    // `scannedAt` keeps the wall time.
    const auto started = std::chrono::steady_clock::now();
    ScanReport report;
    report.scannedAt = Clock::now();
    // Progress is reported at 0.1, 0.4 and 0.7 before each stage; nothing here reports completion.
    auto say = [&](double fraction, const char* message) { ScanSupport::report(progress, fraction, message); };

    std::vector<ScanCategory> all;
    LeftOut leftOut;
    say(0.1, "Reading Safari extensions\u2026");
    all.push_back(safariCategory(token, leftOut));

    say(0.4, "Checking plugins and panes\u2026");
    const Path library = Locations::home() / "Library";
    // `folders("Spotlight")` gives the system `/Library/Spotlight` labelled "System" and
    // `~/Library/Spotlight` labelled "User".
    auto folders = [&](std::string_view name) {
        return std::vector<FolderRoot>{{Locations::system("/Library") / name, "System"}, {library / name, "User"}};
    };
    all.push_back(directoryCategory(Kind::internetPlugins, folders("Internet Plug-Ins"), leftOut));
    all.push_back(directoryCategory(Kind::preferencePanes, folders("PreferencePanes"), leftOut));
    all.push_back(directoryCategory(Kind::spotlightPlugins, folders("Spotlight"), leftOut));

    say(0.7, "Reading browser extensions\u2026");
    all.push_back(browserCategory(token, leftOut));
    // Volumes that did not answer are named only for an uncancelled scan; with no token, a local
    // token is passed in its place.
    if (!cancelled(token)) {
        const ScanToken runOfItsOwn;
        ScanSupport::nameSilentVolumes(leftOut, token ? *token : runOfItsOwn, report.errors);
    }

    // Every category is built first, then only those with items are moved into the report, in scan
    // order.
    for (auto& c : all)
        if (!c.items.empty()) report.categories.push_back(std::move(c));
    // The elapsed time is stored as seconds in a double.
    report.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace Extensions
