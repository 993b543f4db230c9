#include "engine/installed_bundles.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "engine/removal/admin.h"
#include "engine/volume_look/asking.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "platform/file_text.h"
#include "platform/locations.h"
#include "platform/plist.h"
#include "platform/reach.h"
#include "platform/text_lines.h"
#include "platform/walker.h"

namespace fs = std::filesystem;

namespace InstalledBundles {
namespace {

constexpr std::string_view kNoVersion = "\xE2\x80\x94";  // an em dash

// At most this many applications are taken from Spotlight.
constexpr int kSpotlightLimit = 4000;

// The Info.plist of a folder of the bundle: the folder reached from its
// location's root without a link on the way, the file never read through a
// link in its place, so no bundle borrows another's facts through a link.
std::optional<Plist::Value> infoIn(const fs::path& folder) {
    const Reach::Folder reached = Reach::folder(folder, Reach::Use::entries);
    if (!reached.reached()) return std::nullopt;
    auto bytes = FileText::readAt(reached.fd.get(), "Info.plist");
    if (!bytes) return std::nullopt;
    auto plist = Plist::parse(*bytes);
    if (!plist || !plist->isDict()) return std::nullopt;
    return plist;
}

// An iPhone or iPad application installed on a Mac is a wrapper
// (Name.app/Wrapper/Name.app, with Name.app/WrappedBundle a relative link to
// the inner bundle): where that link leads inside the wrapper. A path that
// climbs out with ".." is never reached (see Reach::folder), nor one through
// a link.
std::optional<fs::path> wrappedBundle(const fs::path& wrapper) {
    std::error_code error;
    const fs::path target = fs::read_symlink(wrapper / "WrappedBundle", error);
    if (error || target.empty() || target.is_absolute()) return std::nullopt;
    return wrapper / target;
}

// The facts of the bundle at its real path: Contents/Info.plist, or for a
// wrapper the inner bundle's Info.plist (at its top, as on a phone).
std::optional<Plist::Value> infoOf(const fs::path& bundle) {
    if (auto info = infoIn(bundle / "Contents")) return info;
    const auto inner = wrappedBundle(bundle);
    return inner ? infoIn(*inner) : std::nullopt;
}

constexpr std::array<std::string_view, 4> kInnerBundleExtensions = {".app", ".xpc", ".appex", ".systemextension"};

bool isInnerBundleName(std::string_view name) {
    for (auto ext : kInnerBundleExtensions)
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
    return false;
}

// Below an application's Contents: how deep a bundle may lie
// (Contents/Library/LoginItems/Helper.app), and how deep folders are looked
// into on the way (Contents/Library/LoginItems).
constexpr int kInnerBundleDepth = 3;
constexpr int kInnerFolderDepth = 2;
// Bundles inside bundles inside the application (a login item's own XPC
// service), and no further.
constexpr int kInnerNesting = 2;

// Folders that hold no bundle of the application's own: frameworks (whose
// helpers are the framework's), code signatures and translations.
bool holdsNoInnerBundle(std::string_view name) {
    if (name == "Frameworks" || name == "_CodeSignature") return true;
    return name.size() > 6 && name.substr(name.size() - 6) == ".lproj";
}

// The bundles below a bundle's Contents, without entering them.
std::vector<fs::path> bundlesBelow(const fs::path& bundle) {
    std::vector<fs::path> found;
    Walker::walk(bundle / "Contents", [&](const WalkEntry& e) {
        if (!e.facts.isDirectory()) return WalkAction::skipSubtree;
        if (isInnerBundleName(e.name)) {
            if (e.depth <= kInnerBundleDepth) found.emplace_back(std::string(e.path));
            return WalkAction::skipSubtree;
        }
        if (holdsNoInnerBundle(e.name) || e.depth > kInnerFolderDepth) return WalkAction::skipSubtree;
        return WalkAction::proceed;
    });
    return found;
}

// The applications Spotlight knows, as it names them; nothing where it
// cannot be asked (no index, no tool).
std::vector<std::string> spotlightApplications() {
    const std::string command = Admin::tool("/usr/bin/mdfind") + " " +
                                Admin::quote("kMDItemContentType == \"com.apple.application-bundle\"") +
                                " 2>/dev/null | /usr/bin/head -n " + Decimal::text(kSpotlightLimit);
    const Admin::Result result = Admin::run(command, false);
    std::vector<std::string> hits;
    if (!result.ok) return hits;
    for (std::string_view line : TextLines::nonEmpty(result.output)) hits.push_back(Locations::standardize(line));
    return hits;
}

// Whether a Spotlight hit may be read as an installed application: an
// absolute path to a bundle on the startup disk, not inside another bundle
// (those are read with their application) nor in the Trash. Other disks are
// never looked at here: one that stops answering would hold up every list.
bool isUsableSpotlightHit(const std::string& hit) {
    if (hit.empty() || hit.front() != '/' || !isBundleName(hit)) return false;
    const std::string inside = hit.substr(0, hit.size() - 4);
    if (inside.find(".app/") != std::string::npos) return false;
    if (hit.find("/.Trash/") != std::string::npos || hit.find("/.Trashes/") != std::string::npos) return false;
    for (std::string_view elsewhere : {"/Volumes/", "/Network/", "/System/Volumes/", "/private/", "/net/"})
        if (hit.compare(0, elsewhere.size(), elsewhere) == 0) return false;
    return true;
}

void sortUnique(std::vector<fs::path>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

bool isBundleName(std::string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == ".app"; }

std::string Bundle::bundleID() const { return identifier ? *identifier : url.filename().string(); }

AppMatch::App Bundle::app() const {
    return AppMatch::App{name, bundleID(), url, innerIdentifiers, isSystem, place == Place::listed};
}

Bundle read(const fs::path& url) {
    Bundle bundle;
    bundle.url = url;
    bundle.name = url.stem().string();
    bundle.version = std::string(kNoVersion);
    // A link in an application folder stands for the application it leads to.
    const auto plist = infoOf(Locations::realPath(url.native()).value_or(url.native()));
    if (!plist) return bundle;
    if (auto id = plist->string("CFBundleIdentifier")) bundle.identifier = *id;
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
        if (auto name = plist->string(key); name && !name->empty() && bundle.displayName.empty()) bundle.displayName = *name;
    if (auto v = plist->string("CFBundleShortVersionString")) bundle.version = *v;
    else if (auto v2 = plist->string("CFBundleVersion")) bundle.version = *v2;
    return bundle;
}

std::vector<std::string> innerIdentifiers(const fs::path& bundle) {
    std::vector<std::string> ids;
    // A link in the bundle's place leads to an application read where it is
    // listed, if anywhere; its inside is not looked into from here.
    if (AppMatch::isLinkInPlace(bundle)) return ids;
    std::vector<fs::path> level = {bundle};
    for (int nesting = 0; nesting < kInnerNesting && !level.empty(); ++nesting) {
        std::vector<fs::path> next;
        for (const fs::path& outer : level)
            for (fs::path& inner : bundlesBelow(outer)) {
                if (auto info = infoIn(inner / "Contents"))
                    if (auto id = info->string("CFBundleIdentifier"); id && !id->empty() &&
                                                                      std::find(ids.begin(), ids.end(), *id) == ids.end())
                        ids.push_back(*id);
                next.push_back(std::move(inner));
            }
        level = std::move(next);
    }
    return ids;
}

std::vector<fs::path> listedFolders() {
    return {Locations::system("/Applications"), Locations::system("/System/Applications"),
            Locations::home() / "Applications"};
}

namespace {

// The bundles in a folder and in its folders up to foldersBetween deep,
// never entering a bundle or another package.
std::vector<fs::path> bundlesIn(const fs::path& folder, int foldersBetween = kFoldersBetween,
                                const WalkOptions& options = {}) {
    std::vector<fs::path> found;
    Walker::walk(
        folder,
        [&](const WalkEntry& e) {
            if (isBundleName(e.name)) {
                found.emplace_back(std::string(e.path));
                return WalkAction::skipSubtree;
            }
            return e.facts.isDirectory() && e.depth <= foldersBetween ? WalkAction::proceed : WalkAction::skipSubtree;
        },
        options);
    return found;
}

bool isWithinAny(const std::string& path, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return Locations::isWithin(path, folder.native()); });
}

// Of the folders, those that lie on a volume that does not answer, with the
// line naming it. Only a folder on another volume than the startup volume and
// the home's is asked about, bounded.
std::vector<std::pair<fs::path, std::string>> unanswered(const std::vector<fs::path>& folders) {
    std::vector<std::pair<fs::path, std::string>> out;
    for (const fs::path& folder : folders)
        if (auto why = VolumeLook::unanswered(folder)) out.emplace_back(folder, std::move(*why));
    return out;
}

bool isAmong(const fs::path& folder, const std::vector<std::pair<fs::path, std::string>>& silent) {
    return std::any_of(silent.begin(), silent.end(), [&](const auto& s) { return s.first == folder; });
}

std::vector<fs::path> listedBundlesBeside(const std::vector<std::pair<fs::path, std::string>>& silent) {
    std::vector<fs::path> found;
    std::set<std::string> taken;
    for (const fs::path& folder : listedFolders()) {
        if (isAmong(folder, silent)) continue;
        for (fs::path& url : bundlesIn(folder))
            if (taken.insert(url.native()).second) found.push_back(std::move(url));
    }
    return found;
}

}  // namespace

std::vector<fs::path> listedBundles() { return listedBundlesBeside(unanswered(listedFolders())); }

fs::path helpersFolder() { return Locations::system("/Library/PrivilegedHelperTools"); }

std::vector<fs::path> keptFolders() {
    return {Locations::home() / "Library" / "Application Support", Locations::system("/Library/Application Support")};
}

std::vector<Bundle> all() { return listing().bundles; }

#if VESSILTANE_TEST_SEAMS
namespace {
std::mutex unknownForTestingLock;
std::vector<std::string> unknownForTesting;
}  // namespace

void addUnknownForTesting(std::vector<std::string> lines) {
    std::lock_guard guard(unknownForTestingLock);
    unknownForTesting = std::move(lines);
}
#endif

Listing listing() {
    Listing out;
#if VESSILTANE_TEST_SEAMS
    {
        std::lock_guard guard(unknownForTestingLock);
        out.unknown = unknownForTesting;
    }
#endif
    // Looking into a folder on a volume that does not answer would hold the
    // caller for good; leaving it out unsaid would take what is installed
    // there for gone.
    std::vector<fs::path> places = listedFolders();
    places.push_back(helpersFolder());
    for (fs::path& folder : keptFolders()) places.push_back(std::move(folder));
    const auto silent = unanswered(places);
    for (const auto& [folder, why] : silent)
        if (std::find(out.unknown.begin(), out.unknown.end(), why) == out.unknown.end()) out.unknown.push_back(why);

    const std::vector<fs::path> systemFolders = {Locations::system("/System/Applications"),
                                                 Locations::system("/System/Library/CoreServices")};
    std::vector<std::pair<fs::path, Place>> found;
    std::set<std::string> taken;
    auto take = [&](fs::path url, Place place) {
        if (taken.insert(url.native()).second) found.emplace_back(std::move(url), place);
    };
    for (fs::path& url : listedBundlesBeside(silent)) take(std::move(url), Place::listed);
    std::vector<fs::path> coreServices = bundlesIn(systemFolders[1]);
    sortUnique(coreServices);
    for (fs::path& url : coreServices) take(std::move(url), Place::system);
    if (!isAmong(helpersFolder(), silent))
        for (fs::path& url : bundlesIn(helpersFolder())) take(std::move(url), Place::helper);
    // What lies on another volume mounted in there is never looked at: one
    // that stops answering would hold up every list.
    WalkOptions ownVolume;
    ownVolume.stayOnMount = true;
    for (const fs::path& folder : keptFolders())
        if (VolumeLook::inPlace(folder))
            for (fs::path& url : bundlesIn(folder, kKeptFoldersBetween, ownVolume)) take(std::move(url), Place::kept);
    // Where Spotlight names a bundle already found, or the same bundle by
    // another path, the one found in the folders stands.
    std::set<std::string> realTaken;
    for (const auto& [url, place] : found) realTaken.insert(Locations::realPath(url.native()).value_or(url.native()));
    for (const std::string& hit : spotlightApplications()) {
        if (!isUsableSpotlightHit(hit)) continue;
        fs::path url = Locations::fromSystemView(hit);
        const auto facts = lstatFacts(url);
        if (!facts || !facts->isDirectory()) continue;
        if (!realTaken.insert(Locations::realPath(url.native()).value_or(url.native())).second) continue;
        take(std::move(url), Place::spotlight);
    }

    std::vector<Bundle> bundles;
    bundles.reserve(found.size());
    for (const auto& [url, place] : found) {
        Bundle bundle = read(url);
        bundle.place = place;
        bundle.isSystem = isWithinAny(url.native(), systemFolders);
        bundle.innerIdentifiers = innerIdentifiers(url);
        bundles.push_back(std::move(bundle));
    }
    out.bundles = std::move(bundles);
    return out;
}

std::set<std::string> identifiers(const std::vector<Bundle>& bundles) {
    std::set<std::string> ids;
    for (const auto& bundle : bundles) {
        if (bundle.identifier) ids.insert(*bundle.identifier);
        ids.insert(bundle.innerIdentifiers.begin(), bundle.innerIdentifiers.end());
    }
    return ids;
}

std::set<std::string> identifiers() { return identifiers(all()); }

std::set<std::string> names(const std::vector<Bundle>& bundles) {
    std::set<std::string> out;
    for (const auto& bundle : bundles) out.insert(bundle.name);
    return out;
}

SnapshotRef snapshot() {
    auto made = std::make_shared<Snapshot>();
    Listing listed = listing();
    made->bundles = std::move(listed.bundles);
    made->unknown = std::move(listed.unknown);
    made->apps.reserve(made->bundles.size());
    for (const auto& bundle : made->bundles) made->apps.push_back(bundle.app());
    made->identifiers = identifiers(made->bundles);
    made->names = names(made->bundles);
    return made;
}

std::vector<AppMatch::App> apps() {
    std::vector<AppMatch::App> out;
    for (const auto& bundle : all()) out.push_back(bundle.app());
    return out;
}

}  // namespace InstalledBundles
