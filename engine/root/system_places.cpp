#include "engine/root/system_places.h"

#include <pwd.h>

#include <algorithm>
#include <iterator>

#include "engine/removal/protection.h"
#include "platform/decimal.h"
#include "platform/locations.h"
#include "platform/unicode.h"

namespace SystemPlaces {
namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// How one name of a path matched one component of a shape.
enum class Matched {
    no,
    exactly,  // a name the shape spells out, or one the program chose itself
    anyName,  // a name the shape leaves open: what is removed, held to the protected names
    volume,   // a mounted volume's name
};

// A component with one "*" (any text, possibly none, where it stands; but
// never "." or ".."), or none.
Matched matchComponent(std::string_view shape, std::string_view name, uid_t uid) {
    if (name.empty() || name == "." || name == "..") return Matched::no;
    if (shape == "<uid>") return name == Decimal::text(uid) ? Matched::exactly : Matched::no;
    if (shape == "<volume>") return Matched::volume;
    const size_t star = shape.find('*');
    if (star == std::string_view::npos) return shape == name ? Matched::exactly : Matched::no;
    const std::string_view before = shape.substr(0, star);
    const std::string_view after = shape.substr(star + 1);
    if (name.size() <= before.size() + after.size()) return Matched::no;
    if (name.substr(0, before.size()) != before || name.substr(name.size() - after.size()) != after)
        return Matched::no;
    // A name the program itself gives ("vessiltane-elevation-XXXXXX") is
    // not held to the protected names its random letters might spell; whose
    // the folder is, its owner says.
    return before.empty() ? Matched::anyName : Matched::exactly;
}

// The names of the path that a place's shape leaves open, when it matches.
std::optional<std::vector<std::string_view>> openNames(std::string_view shape, std::string_view path, uid_t uid) {
    const auto wanted = components(shape);
    const auto names = components(path);
    if (wanted.size() != names.size()) return std::nullopt;
    std::vector<std::string_view> open;
    for (size_t k = 0; k < names.size(); ++k) {
        switch (matchComponent(wanted[k], names[k], uid)) {
            case Matched::no: return std::nullopt;
            case Matched::anyName: open.push_back(names[k]); break;
            case Matched::exactly:
            case Matched::volume: break;
        }
    }
    return open;
}

// Whether the path is the folder or lies below it, or holds it.
bool atOrAround(std::string_view path, std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return false;
    return Locations::isWithin(path, folder) || Locations::isWithin(folder, path);
}

bool wellFormed(std::string_view path) {
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string_view::npos ||
        path.find('\n') != std::string_view::npos)
        return false;
    for (std::string_view name : components(path))
        if (name.empty() || name == "." || name == "..") return false;
    return true;
}

}  // namespace

const std::vector<Place>& table() {
    constexpr Owner root = Owner::root, asker = Owner::asker;
    static const std::vector<Place> places = {
        // What the catalog's system rules expand to.
        {"/Library/Caches/*", "the system's shared caches", root, 2},
        {"/Library/Logs/*", "the system's logs", root, 2},
        {"/private/var/log/*", "the system's low-level logs", root, 2},
        // The system folders an application leaves its files in, which the
        // system keeps files of its own in too.
        {"/Library/Application Support/*", "an application's system support files", root, 2, true},
        {"/Library/Preferences/*", "an application's system preferences", root, 2, true},
        {"/Library/LaunchAgents/*.plist", "a system launch agent", root, 2, true},
        {"/Library/LaunchDaemons/*.plist", "a system launch daemon", root, 2, true},
        {"/Library/PrivilegedHelperTools/*", "an application's privileged helper", root, 2},
        // Plug-ins and panes the extensions list offers.
        {"/Library/Internet Plug-Ins/*", "an internet plug-in", root, 2},
        {"/Library/PreferencePanes/*", "a preference pane", root, 2},
        {"/Library/Spotlight/*", "a Spotlight importer", root, 2},
        // Installer payloads left after an update.
        {"/Library/Updates/*", "an update's installer payload", root, 2},
        // Application bundles in the applications folders, and the language
        // files inside one.
        {"/Applications/*.app", "an application", root, 2},
        {"/Applications/*/*.app", "an application in a folder of the applications folder", root, 3},
        {"/Applications/*.app/Contents/Resources/*.lproj", "an application's language files", root, 5},
        // The user's own trash folders outside the home, and their document
        // revisions. (The data volume's trash lies below /System, which the
        // protection rules keep whole.)
        {"/.Trashes/<uid>/*", "an item in the startup volume's trash", asker, 2},
        {"/Volumes/<volume>/.Trashes/<uid>/*", "an item in a volume's trash", asker, 2},
        {"/.DocumentRevisions-V100/PerUID/<uid>", "the user's document revisions", asker, 1},
        // The scratch file the elevation probe removes, in a folder of the
        // asker's own.
        {"/private/tmp/vessiltane-elevation-*/vessiltane-elevation-probe", "the elevation probe's scratch file", asker, 2},
        {"/tmp/vessiltane-elevation-*/vessiltane-elevation-probe", "the elevation probe's scratch file", asker, 2},
    };
    return places;
}

bool isSystemsOwnName(std::string_view name) {
    // What macOS itself keeps in /Library's Application Support, Preferences
    // and launchd folders besides its identifiers: the network settings, the
    // global preferences, the folders of its own services.
    static constexpr std::string_view kept[] = {
        "apple",           "systemconfiguration", "audio",      "opendirectory", "directoryservice",
        "logging",         "featureflags",        "crashreporter", "appstorecontent", "applepushservice",
    };
    const std::string folded = Unicode::folded(name);
    if (folded.starts_with("com.apple.") || folded.starts_with(".globalpreferences")) return true;
    return std::find(std::begin(kept), std::end(kept), folded) != std::end(kept);
}

Facts factsFor(uid_t uid, const std::string& program) {
    Facts facts{uid, {}, program};
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        facts.home = Locations::standardize(found->pw_dir);
    return facts;
}

std::optional<size_t> placeOf(std::string_view systemPath, uid_t uid) {
    const auto& places = table();
    for (size_t k = 0; k < places.size(); ++k)
        if (openNames(places[k].shape, systemPath, uid)) return k;
    return std::nullopt;
}

bool isSystemDaemon(std::string_view systemPath) {
    return bool(openNames("/Library/LaunchDaemons/*.plist", systemPath, 0));
}

std::optional<std::string> refusal(std::string_view path, const Facts& facts) {
    if (!wellFormed(path)) return std::string(kInvalid);
    // Under a test root, the table's places lie below it, and nothing else
    // is in any of them.
    const std::string root = Locations::root();
    if (!root.empty() && !(path.size() > root.size() && Locations::isWithin(path, root)))
        return std::string(kOutside);
    const std::string seen = Locations::systemView(path);

    // The whole protection rule set, whatever the item was rated: the
    // protected places (another user's trash folder among them) first, so
    // they say so; then the table; then the names and bundle identifiers of
    // password managers, VPNs, security and backup tools among the names the
    // place leaves open.
    if (Protection::isUnderProtectedLocation(path) || Protection::holdsProtectedLocation(path))
        return std::string(kProtected);
    std::optional<std::vector<std::string_view>> open;
    const Place* in = nullptr;
    for (const Place& place : table())
        if ((open = openNames(place.shape, seen, facts.uid))) {
            in = &place;
            break;
        }
    if (!open) return std::string(kOutside);
    // A name is judged as the disk reads it: where letter case is ignored,
    // any spelling of a protected name is that item.
    for (std::string_view name : *open)
        if (Protection::isProtectedNameOnDisk(name)) return std::string(kProtected);
    if (in->systemKeeps)
        for (std::string_view name : *open)
            if (isSystemsOwnName(name)) return std::string(kSystemsOwn);
    // The asker's home is never a system place, whatever its path and however
    // it is spelt; nor is the program that is running.
    const std::string folded = Unicode::folded(path), foldedSeen = Unicode::folded(seen);
    const std::string home = Unicode::folded(facts.home);
    if (atOrAround(seen, facts.home) || atOrAround(path, facts.home) || atOrAround(foldedSeen, home) ||
        atOrAround(folded, home))
        return std::string(kProtected);
    if (!facts.program.empty() && (Locations::isWithin(facts.program, path) ||
                                   Locations::isWithin(Unicode::folded(facts.program), folded)))
        return std::string(kProtected);
    return std::nullopt;
}

}  // namespace SystemPlaces
