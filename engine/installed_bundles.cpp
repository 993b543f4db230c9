#include "engine/installed_bundles.h"

#include <algorithm>

#include "platform/file_text.h"
#include "platform/locations.h"
#include "platform/plist.h"
#include "platform/reach.h"
#include "platform/walker.h"

namespace fs = std::filesystem;

namespace InstalledBundles {
namespace {

constexpr std::string_view kNoVersion = "\xE2\x80\x94";  // an em dash

bool isBundleName(std::string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".app";
}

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

std::vector<fs::path> applicationFolders() {
    return {Locations::system("/Applications"), Locations::system("/System/Applications"),
            Locations::home() / "Applications"};
}

}  // namespace

std::string Bundle::bundleID() const { return identifier ? *identifier : url.filename().string(); }

AppMatch::App Bundle::app() const { return AppMatch::App{name, bundleID(), url}; }

Bundle read(const fs::path& url) {
    Bundle bundle;
    bundle.url = url;
    bundle.name = url.stem().string();
    bundle.version = std::string(kNoVersion);
    // A link in an application folder stands for the application it leads to.
    const auto plist = infoOf(Locations::realPath(url.native()).value_or(url.native()));
    if (!plist) return bundle;
    if (auto id = plist->string("CFBundleIdentifier")) bundle.identifier = *id;
    if (auto v = plist->string("CFBundleShortVersionString")) bundle.version = *v;
    else if (auto v2 = plist->string("CFBundleVersion")) bundle.version = *v2;
    return bundle;
}

std::vector<fs::path> applicationsIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : Walker::list(folder))
        if (isBundleName(entry)) out.push_back(folder / entry);
    return out;
}

std::vector<Bundle> all() {
    std::vector<fs::path> found;
    for (const fs::path& folder : applicationFolders()) {
        Walker::walk(folder, [&](const WalkEntry& e) {
            if (isBundleName(e.name)) {
                found.emplace_back(std::string(e.path));
                return WalkAction::skipSubtree;
            }
            return e.facts.isDirectory() && e.depth <= kFoldersBetween ? WalkAction::proceed : WalkAction::skipSubtree;
        });
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<Bundle> bundles;
    bundles.reserve(found.size());
    for (const auto& url : found) bundles.push_back(read(url));
    return bundles;
}

std::set<std::string> identifiers() {
    std::set<std::string> ids;
    for (const auto& bundle : all())
        if (bundle.identifier) ids.insert(*bundle.identifier);
    return ids;
}

std::vector<AppMatch::App> apps() {
    std::vector<AppMatch::App> out;
    for (const auto& bundle : all()) out.push_back(bundle.app());
    return out;
}

}  // namespace InstalledBundles
