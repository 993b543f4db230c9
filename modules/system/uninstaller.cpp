#include "modules/system/uninstaller.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>

#include "engine/app_match.h"
#include "engine/fs.h"
#include "engine/installed_bundles.h"
#include "engine/removal/protection.h"
#include "engine/removal/removal_plan.h"
#include "engine/scanners/scan_support.h"
#include "modules/protection/orphans.h"
#include "modules/system/process_control.h"
#include "platform/locations.h"
#include "platform/packages.h"
#include "platform/unicode.h"
#include "platform/walker.h"
#include "engine/own_files.h"

namespace Uninstaller {
namespace {

constexpr int kSpotlightLimit = 400;

constexpr std::array<std::string_view, 13> kStateFragments = {
    "/Library/",      "/Preferences/",   "/Caches/",        "/Logs/",
    "/Containers/",   "/Application Support/", "/Saved Application State/", "/HTTPStorages/",
    "/WebKit/",       "/LaunchAgents/",  "/LaunchDaemons/", "/PrivilegedHelperTools/",
    "/Application Scripts/",
};

constexpr std::array<std::string_view, 11> kStateExtensions = {
    "plist", "savedstate", "binarycookies", "log", "db", "sqlite", "sqlite3", "wal", "shm", "conf", "config",
};

// Why a leftover named after the application itself is not ticked: what the
// bundle is (a genuine system or protected application, a link to one the
// list does not show), in a few words.
std::string heldBack(const InstalledApp& app) {
    if (AppMatch::isLinkInPlace(app.url)) return "The application stays where the link leads: yours to choose";
    return "A system or protected app\u2019s file: yours to choose";
}

// Why a leftover is not ticked for the user; empty when it is named after the
// application itself and nothing else.
std::string reasonFor(const AppMatch::Judgement& judgement, const AppMatch::Matcher& matcher, const InstalledApp& app) {
    if (judgement.shared)
        return "Also matches " + judgement.shared->name + " (" +
               Locations::abbreviateTilde(judgement.shared->url.string()) + ")";
    switch (judgement.mine.kind) {
        case AppMatch::Kind::words: return "Its name only contains \u201C" + app.name + "\u201D";
        case AppMatch::Kind::runsOn: return "Its name only begins like \u201C" + app.bundleID + "\u201D";
        case AppMatch::Kind::inner: return "Named after another vendor\u2019s bundle inside " + app.name;
        default: break;
    }
    if (!matcher.whyUnticked().empty()) return heldBack(app);
    return {};
}

// The leftover folders that hold launchd jobs' property lists.
bool isJobFolder(std::string_view label) {
    return label == "Launch Agents" || label == "System Launch Agents" || label == "System Launch Daemons";
}

// Whether a path lies in another user's home folder: what is there is that
// user's, whatever its name says.
bool inAnotherUsersHome(const std::filesystem::path& path) {
    const std::string view = Locations::systemView(path.native());
    return Locations::isWithin(view, "/Users") && !Locations::isWithin(path.native(), Locations::home().native());
}

// A lower-case extension without its dot, as the path shows it.
std::string extensionOf(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return Unicode::lower(ext);
}

// How deep inside a leftover folder an application bundle is looked for
// ("steamapps/common/Portal 2/portal2.app"), and how deep a folder named
// after another installed application.
constexpr int kHeldBundleDepth = 5;
constexpr int kHeldFolderDepth = 3;
// How many applications a reason names before "and N more".
constexpr size_t kNamedInReason = 3;

// Folders where applications keep what the user made or played rather than
// what they rebuild, as letters and digits, lowered: a game's saves ("saves",
// "Saved Games", Steam's "userdata" with every game's saves and screenshots)
// and documents kept inside the application's folder or container.
constexpr std::array<std::string_view, 5> kSaveFolders = {"saves", "savegames", "savedgames", "savedata", "userdata"};
constexpr std::string_view kDocumentsFolder = "documents";
// A Windows compatibility layer's C: drive (a bottle's or prefix's drive_c):
// the Windows programs the user installed there, with their saves.
constexpr std::string_view kWindowsDrive = "drivec";

// Whether a folder holds anything but the Finder's own .DS_Store.
bool holdsSomething(const std::filesystem::path& folder) {
    const std::vector<std::string> names = Walker::list(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name != ".DS_Store"; });
}

// The name a user knows an application by: the one its Info.plist gives,
// else its file name, spelled as the folder holding it spells it when that is
// the same name ("Portal 2" for Portal 2/portal2.app).
std::string knownName(const InstalledBundles::Bundle& bundle) {
    const std::string name = bundle.displayName.empty() ? bundle.name : bundle.displayName;
    const std::string folder = bundle.url.parent_path().filename().string();
    if (!folder.empty() && AppMatch::compact(folder) == AppMatch::compact(name)) return folder;
    return name;
}

// "Portal 2", "A, B", "A, B, C and 2 more".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNamedInReason; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kNamedInReason) out += " and " + std::to_string(names.size() - kNamedInReason) + " more";
    return out;
}

// What a leftover folder holds of other applications, as the reason it is
// not ticked: their bundles (a game store's games, which hold their saves
// beside them), folders named after other installed applications, and a
// Windows compatibility layer's drives of installed programs; when it holds
// none of these, the user's saves and documents (a folder of them that is
// not empty, or a document kept as a bundle: a virtual machine, a library).
// Empty when it holds nothing of the kind, or is no folder. The application
// itself and the helpers below its identifier are its own. Looked at on the
// folder's own volume, never through a link, as deep as applications are
// kept.
std::string heldApplications(const std::filesystem::path& folder, const AppMatch::Matcher& matcher,
                             const InstalledApp& app, const ScanToken* token) {
    std::vector<std::string> bundles;
    std::vector<std::string> folders;
    std::vector<std::string> saves;      // where, below the folder
    std::vector<std::string> documents;  // where, below the folder
    std::vector<std::string> drives;     // Windows drives, where below the folder
    std::string top = folder.native();
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    auto add = [](std::vector<std::string>& to, const std::string& name) {
        if (std::find(to.begin(), to.end(), name) == to.end()) to.push_back(name);
    };
    auto below = [&](const std::string& path) { return path.substr(std::min(path.size(), top.size() + 1)); };
    const std::string self = Locations::realPath(app.url.native()).value_or(app.url.native());
    WalkOptions options;
    options.stayOnMount = true;
    if (token) options.stopRequested = [token] { return token->isCancelled(); };
    Walker::walk(
        folder,
        [&](const WalkEntry& e) {
            if (!e.facts.isDirectory()) return WalkAction::skipSubtree;
            const std::string path(e.path);
            if (InstalledBundles::isBundleName(e.name)) {
                const InstalledBundles::Bundle bundle = InstalledBundles::read(path);
                const std::string id = bundle.bundleID();
                const bool own = path == app.url.native() || Locations::realPath(path).value_or(path) == self ||
                                 (AppMatch::identifierMatches(id, app.bundleID) &&
                                  Unicode::lower(id) != Unicode::lower(app.bundleID));
                if (!own) add(bundles, knownName(bundle));
                return WalkAction::skipSubtree;
            }
            if (e.isPackage) {
                // A virtual machine, a library, a project: a document of the user's.
                if (Packages::isDocumentBundleName(e.name)) add(documents, below(path));
                return WalkAction::skipSubtree;
            }
            if (e.depth <= kHeldFolderDepth) {
                if (const AppMatch::App* other = matcher.folderOwner(e.name)) {
                    add(folders, other->name);
                    return WalkAction::skipSubtree;
                }
                const std::string name = AppMatch::compact(e.name);
                if (name == kWindowsDrive) {
                    add(drives, below(path));
                    return WalkAction::skipSubtree;
                }
                const bool save = std::find(kSaveFolders.begin(), kSaveFolders.end(), name) != kSaveFolders.end();
                if ((save || name == kDocumentsFolder) && holdsSomething(path)) {
                    add(save ? saves : documents, below(path));
                    return WalkAction::skipSubtree;
                }
            }
            return e.depth < kHeldBundleDepth ? WalkAction::proceed : WalkAction::skipSubtree;
        },
        options);
    std::erase_if(folders, [&](const std::string& name) {
        return std::find(bundles.begin(), bundles.end(), name) != bundles.end();
    });
    // In the order the user reads names in, not the order the disk keeps them.
    for (auto* names : {&bundles, &folders, &drives, &saves, &documents})
        std::sort(names->begin(), names->end(),
                  [](const std::string& a, const std::string& b) { return Unicode::lessIgnoringCase(a, b); });
    std::string reason;
    if (!bundles.empty())
        reason = "Holds " + std::to_string(bundles.size()) + (bundles.size() == 1 ? " application: " : " applications: ") +
                 listed(bundles);
    if (!folders.empty())
        reason += (reason.empty() ? "Holds " : "; and ") + std::string(folders.size() == 1 ? "a folder of " : "folders of ") +
                  (folders.size() == 1 ? "" : std::to_string(folders.size()) + " other applications: ") + listed(folders);
    if (!drives.empty())
        reason += (reason.empty() ? "Holds Windows programs at " : "; and Windows programs at ") + listed(drives);
    if (!reason.empty()) return reason;
    // What the user made is the user's to let go of, applications or not.
    if (!saves.empty()) reason = "Holds saved games at " + listed(saves);
    if (!documents.empty()) reason += (reason.empty() ? "Holds documents at " : "; and documents at ") + listed(documents);
    return reason;
}

}  // namespace

std::vector<std::pair<std::filesystem::path, std::string>> leftoverRoots() {
    const std::filesystem::path library = Locations::home() / "Library";
    return {
        {library / "Application Support", "Application Support"},
        {library / "Caches", "Caches"},
        {library / "Preferences", "Preferences"},
        {library / "Logs", "Logs"},
        {library / "Containers", "Containers"},
        {library / "Group Containers", "Group Containers"},
        {library / "Saved Application State", "Saved State"},
        {library / "LaunchAgents", "Launch Agents"},
        {library / "Application Scripts", "Application Scripts"},
        {library / "HTTPStorages", "HTTP Storages"},
        {library / "WebKit", "WebKit"},
        {library / "Cookies", "Cookies"},
        {library / "Application Support" / "CrashReporter", "Crash Reports"},
        {Locations::system("/Library/Application Support"), "System Application Support"},
        {Locations::system("/Library/Caches"), "System Caches"},
        {Locations::system("/Library/Preferences"), "System Preferences"},
        {Locations::system("/Library/LaunchAgents"), "System Launch Agents"},
        {Locations::system("/Library/LaunchDaemons"), "System Launch Daemons"},
        {library / "Application Support" / "com.apple.sharedfilelist" /
             "com.apple.LSSharedFileList.ApplicationRecentDocuments",
         "Recent Documents"},
    };
}

Listing list(const ScanTokenRef& token, const ProgressCallback& progress) {
    Listing listing;
    std::vector<InstalledApp>& apps = listing.apps;
    if (token && token->isCancelled()) return listing;
    // Everything installed, to tell a bundle that borrows a system
    // application's identifier, or a link to an application listed in its own
    // place; the list itself shows the applications folders' bundles.
    listing.installed = InstalledBundles::snapshot();
    const std::vector<InstalledBundles::Bundle>& bundles = listing.installed->bundles;
    const std::vector<AppMatch::App>& installed = listing.installed->apps;
    int count = 0;
    for (size_t i = 0; i < bundles.size(); ++i) {
        const InstalledBundles::Bundle& bundle = bundles[i];
        if (bundle.place != InstalledBundles::Place::listed) continue;
        if (token && token->isCancelled()) break;
        ++count;
        if (progress) progress(std::min(count / 60.0, 0.95), "Measuring " + bundle.name + "\xE2\x80\xA6");

        const std::filesystem::path& url = bundle.url;
        InstalledApp app;
        app.id = url.string();
        app.name = bundle.name;
        app.url = url;
        app.bundleID = bundle.bundleID();
        app.version = bundle.version;
        FS::Measured measured = FS::measureAlone(url);
        app.size = measured.size;
        app.measured = std::move(measured.object);
        // The system's own identifiers count with the protected families: the
        // list shows the lock, and the details the warning, for what the
        // uninstaller ticks nothing of.
        app.isProtected = Protection::hasProtectedBundleIDPrefix(app.bundleID) ||
                          Protection::matchesProtectedName(url.filename().string()) ||
                          AppMatch::isSystemIdentifier(app.bundleID);
        app.whyAlone = AppMatch::standing(installed[i], installed).whyAlone;
        apps.push_back(std::move(app));
    }

    std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return Unicode::lessIgnoringCase(a.name, b.name);
    });
    return listing;
}

std::vector<InstalledApp> installedApps(const ScanTokenRef& token, const ProgressCallback& progress) {
    return list(token, progress).apps;
}

bool isStateLike(const std::filesystem::path& path) {
    const std::string text = path.string();
    for (auto fragment : kStateFragments)
        if (text.find(fragment) != std::string::npos) return true;
    const std::string ext = extensionOf(path);
    return std::find(kStateExtensions.begin(), kStateExtensions.end(), ext) != kStateExtensions.end();
}

std::vector<Leftover> leftovers(const InstalledApp& app, SpotlightSearch::Sensitivity sensitivity,
                                bool includeSpotlight, const ScanToken* token,
                                const InstalledBundles::SnapshotRef& known) {
    auto stopped = [token] { return token && token->isCancelled(); };
    const InstalledBundles::SnapshotRef installed = known ? known : InstalledBundles::snapshot();
    // Another installed application may own any of them while a place of
    // applications does not answer.
    if (!installed->unknown.empty()) return {};
    // Names match as whole words, identifiers up to a dot; what another
    // installed application matches more exactly is that one's.
    const AppMatch::Matcher matcher(AppMatch::App{app.name, app.bundleID, app.url}, installed->apps);
    // A link standing for an application listed in its own place, or a
    // borrowed identifier, names nothing that goes with the bundle.
    if (!matcher.whyAlone().empty()) return {};
    const std::string appPath = app.url.string();
    std::unordered_set<std::string> listed;
    std::vector<Leftover> found;

    for (const auto& [root, label] : leftoverRoots()) {
        const bool jobs = isJobFolder(label);
        for (const auto& entry : Walker::list(root)) {
            if (stopped()) return found;
            // Only a name of this application's is judged against the others.
            if (matcher.mine(entry).kind == AppMatch::Kind::none) continue;
            const std::filesystem::path url = root / entry;
            AppMatch::Judgement judgement = matcher.judge(entry);
            // A job belongs to the application whose program it starts.
            if (jobs) judgement = matcher.judgeJob(entry, ScanSupport::launchProgramAt(url));

            if (Protection::isPathProtected(url) || OwnFiles::touches(url)) continue;
            // Noted even when it is another application's, so Spotlight does
            // not offer it again.
            if (!listed.insert(url.string()).second) continue;
            if (url.string() == appPath || judgement.owner) continue;
            // Only what is named after the application itself is taken
            // unasked, and never a folder holding another application.
            bool ticked = matcher.ticks(judgement);
            std::string reason = reasonFor(judgement, matcher, app);
            if (std::string holds = heldApplications(url, matcher, app, token); !holds.empty()) {
                ticked = false;
                reason = std::move(holds);
            }
            FS::Measured measured = FS::measureAlone(url);
            found.push_back({url, measured.size, label, ticked, std::move(reason), std::move(measured.object)});
        }
    }

    if (includeSpotlight && !stopped()) {
        for (const auto& hit : SpotlightSearch::paths(app.name, app.bundleID, sensitivity, kSpotlightLimit)) {
            if (!listed.insert(hit.string()).second) continue;
            if (hit.string() == appPath || !isStateLike(hit) || OwnFiles::touches(hit) || inAnotherUsersHome(hit))
                continue;
            const AppMatch::Judgement judgement = matcher.judge(hit.filename().string());
            if (judgement.owner) continue;
            FS::Measured measured = FS::measureAlone(hit);
            found.push_back({hit, measured.size, "Spotlight", false,
                             judgement.shared ? reasonFor(judgement, matcher, app) : "", std::move(measured.object)});
        }
    }

    std::stable_sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) { return a.size > b.size; });
    return found;
}

RemovalResult uninstall(const InstalledApp& app, const std::vector<Leftover>& leftovers) {
    // Each entry takes the road it needs: to the Trash where the user may
    // move it, the privileged batch where only an administrator may (an
    // application a package installed, its system files), all behind one
    // prompt.
    auto roadOf = [](const std::filesystem::path& path) {
        return FS::requiresElevation(path) ? RemovalPlan::Road::asRoot : RemovalPlan::Road::toTrash;
    };
    RemovalPlan::Plan plan;
    ScanItem bundle;
    bundle.url = app.url;
    bundle.name = app.name;
    bundle.detail = "Application";
    bundle.size = app.size;
    bundle.safety = Safety::review;
    bundle.measured = app.measured;
    plan.push_back({std::move(bundle), roadOf(app.url), "Application"});
    for (const auto& leftover : leftovers) {
        if (!leftover.isSelected) continue;
        ScanItem item;
        item.url = leftover.url;
        item.name = leftover.url.filename().string();
        item.detail = leftover.origin;
        item.size = leftover.size;
        item.safety = Safety::review;
        item.measured = leftover.measured;
        plan.push_back({std::move(item), roadOf(leftover.url), leftover.origin});
    }

    RemovalResult result;
    // The application is quit and its jobs unregistered only once its bundle
    // may go, rights included: one the removal refuses (never-touch list,
    // protected place, another object in its place, a place the
    // administrator batch does not remove in) stays installed and keeps
    // running as it was, and one that needs an administrator is quit only
    // after the prompt was approved and the root side accepted it.
    RemovalPlan::Options options;
    const RemovalPlan::Entry* const application = &plan.front();
    options.beforeRemoval = [&](const std::vector<const RemovalPlan::Entry*>& passed) {
        if (std::find(passed.begin(), passed.end(), application) == passed.end()) return;
        result.log = ProcessControl::terminate(app.bundleID, app.url);
        for (auto& line : ProcessControl::unregisterLoginItems(app.bundleID, app.name, app.url))
            result.log.push_back(std::move(line));
    };

    // The executor judges every item again just before it moves it.
    RemovalPlan::Outcome outcome = RemovalPlan::execute(plan, options);
    result.cancelled = outcome.adminCancelled;
    result.reclaimedBytes = outcome.reclaimed;
    result.removedCount = int(outcome.removedCount);
    for (const auto& failure : outcome.failures) result.failures.push_back(RemovalPlan::failureLine(failure));
    result.gone = std::move(outcome.gone);
    return result;
}

std::vector<ScanCategory> orphans(const std::vector<InstalledApp>& apps, const ScanTokenRef& token,
                                  const ProgressCallback& progress, const InstalledBundles::SnapshotRef& known) {
    if (token && token->isCancelled()) return {};
    // Every installed application counts, also one the list of applications
    // does not show (in the system's CoreServices, a privileged helper, one
    // kept in an application support folder, known to Spotlight, or a bundle
    // inside another application).
    const InstalledBundles::SnapshotRef installed = known ? known : InstalledBundles::snapshot();
    // What is installed is unknown while a place of applications does not
    // answer: nothing is judged an orphan then.
    if (!installed->unknown.empty()) return {};
    std::set<std::string> bundleIDs = installed->identifiers;
    std::set<std::string> names = installed->names;
    for (const auto& app : apps) {
        bundleIDs.insert(app.bundleID);
        names.insert(app.name);
    }
    std::vector<ScanCategory> found = Orphans::scan(bundleIDs, names, token, progress);
    OwnFiles::dropFrom(found);
    return found;
}

}  // namespace Uninstaller
