#include "modules/system/process_control.h"

#include <algorithm>
#include <set>

#include "engine/removal/admin.h"
#include "engine/installed_bundles.h"
#include "engine/scanners/scan_support.h"
#include "platform/locations.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "platform/user.h"
#include "platform/walker.h"

namespace ProcessControl {
namespace {

std::string displayName(const Workspace::RunningApplication& app) {
    if (app.localizedName && !app.localizedName->empty()) return *app.localizedName;
    return "the running app";
}

// "gui/<uid>/<name>", the user's session domain, as one quoted argument.
std::string guiTarget(uid_t uid, std::string_view name) {
    return Admin::quote("gui/" + std::to_string(uid) + "/" + std::string(name));
}

bool bootout(uid_t uid, std::string_view name) {
    return Admin::run(Admin::tool("/bin/launchctl") + " bootout " + guiTarget(uid, name), true).ok;
}

// Whether the path names a bundle narrowly enough to compare processes with:
// an absolute path below the root folder.
bool isUsableBundlePath(const std::string& path) {
    return path.size() > 1 && path.front() == '/' && path.find_first_not_of('/') != std::string::npos;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The spellings of one path: as written, and where it really leads.
std::vector<std::string> spellings(const std::filesystem::path& path) {
    std::vector<std::string> out{withoutTrailingSlashes(path.string())};
    if (auto real = Locations::realPath(out.front()); real && *real != out.front()) out.push_back(*real);
    return out;
}

// Whether a path is one of the bundle's spellings or lies inside one.
bool within(const std::string& path, const std::vector<std::string>& bundle) {
    for (const auto& b : bundle)
        if (path == b || path.compare(0, b.size() + 1, b + "/") == 0) return true;
    return false;
}

// The bundle a path as written lies in: the path up to its first component
// named like a bundle; nothing when it lies in none.
std::optional<std::string> bundleOf(const std::string& path) {
    const size_t at = path.find(".app/");
    if (at == std::string::npos) return std::nullopt;
    return path.substr(0, at + 4);
}

// Whether the process runs from the bundle: by its bundle (the bundle itself
// or one nested in it, as a helper's), else by the bundle its executable
// lies in as written, else by its executable; each as written or where it
// really is. A process of another bundle is that bundle's, even where a link
// inside that bundle leads into this one.
bool runsFrom(const Workspace::RunningApplication& app, const std::vector<std::string>& bundle) {
    auto runsIn = [&](const std::string& path) {
        for (const auto& mine : spellings(path))
            if (within(mine, bundle)) return true;
        return false;
    };
    if (app.bundleURL) return runsIn(app.bundleURL->native());
    if (!app.executableURL) return false;
    const std::string exe = withoutTrailingSlashes(app.executableURL->native());
    if (auto outer = bundleOf(exe)) return runsIn(*outer);
    for (const auto& spelling : spellings(exe))
        for (const auto& b : bundle)
            if (spelling.compare(0, b.size() + 1, b + "/") == 0) return true;
    return false;
}

// The labels and agents of one application: those its identifier names (the
// identifier, or it and a dot-suffix), none that another installed
// application's identifier names more exactly or as exactly (another copy of
// it, which stays), none whose program lies in another application's bundle.
// A link in the application's place, or a borrowed identifier, owns none.
class JobOwner {
public:
    JobOwner(std::string_view bundleID, std::string_view appName, const std::filesystem::path& appPath,
             const std::vector<AppMatch::App>& installed)
        : id_(AppMatch::isSpecific(bundleID) ? std::string(bundleID) : std::string()),
          matcher_(AppMatch::App{std::string(appName), std::string(bundleID), appPath}, installed),
          hasCopy_(matcher_.anotherCopy() != nullptr) {}

    // The matcher judges nothing the application's when it takes nothing but
    // its bundle; and what it offers only for the user to choose (a genuine
    // system or protected application's, one a link leads to) is no job to
    // unregister unasked.
    bool owns(std::string_view label, const std::optional<std::string>& program = std::nullopt) const {
        if (id_.empty() || !matcher_.whyUnticked().empty() || !AppMatch::identifierMatches(label, id_)) return false;
        const AppMatch::Judgement judgement = program ? matcher_.judgeJob(label, program) : matcher_.judge(label);
        return judgement.mine.kind == AppMatch::Kind::identifier && !judgement.owner && !judgement.shared;
    }
    // Jobs named after the application's name are any copy's of that name.
    bool ownsByName() const { return matcher_.whyAlone().empty() && matcher_.whyUnticked().empty() && !hasCopy_; }
    bool hasIdentifier() const { return !id_.empty(); }

private:
    std::string id_;
    AppMatch::Matcher matcher_;
    bool hasCopy_;
};

}  // namespace

std::vector<Workspace::RunningApplication> runningApplications(std::string_view bundleID,
                                                               const std::filesystem::path& appPath) {
    std::vector<Workspace::RunningApplication> found;
    const std::string bundlePath = withoutTrailingSlashes(appPath.string());
    // Only what runs from the very bundle removed: another copy of the
    // application (a backup in another folder) shares its identifier and its
    // file name, and is not being removed; nor is the application a link in
    // its place leads to.
    if (isUsableBundlePath(bundlePath) && !AppMatch::isLinkInPlace(bundlePath)) {
        const std::vector<std::string> bundle = spellings(bundlePath);
        for (auto& app : Workspace::runningApplications(bundleID))
            if (runsFrom(app, bundle)) found.push_back(std::move(app));
        for (auto& app : Workspace::runningApplications())
            if (runsFrom(app, bundle)) found.push_back(std::move(app));
    }

    std::vector<Workspace::RunningApplication> unique;
    std::set<int32_t> seen;
    for (auto& app : found)
        if (seen.insert(app.processIdentifier).second) unique.push_back(std::move(app));
    return unique;
}

std::vector<std::string> terminate(std::string_view bundleID, const std::filesystem::path& appPath) {
    std::vector<std::string> log;
    const auto instances = runningApplications(bundleID, appPath);
    if (instances.empty()) return log;

    for (const auto& app : instances)
        if (Workspace::terminate(app)) log.push_back("Quit " + displayName(app));

    Workspace::waitForExit(instances, quitGracePeriod, quitPollInterval);

    for (const auto& app : instances) {
        if (Workspace::isTerminated(app)) continue;
        Workspace::forceTerminate(app);
        log.push_back("Force quit " + displayName(app));
    }
    return log;
}

std::vector<std::string> matchingLabels(std::string_view launchctlList, std::string_view bundleID,
                                        std::string_view appName, const std::vector<AppMatch::App>& installed,
                                        const std::filesystem::path& appPath) {
    const JobOwner owner(bundleID, appName, appPath, installed);
    // The jobs launchd names after an application's name: "application." and
    // the name, alone or with a dot-suffix. An empty name names none.
    const std::string name = Unicode::lower(appName);
    const std::string appPrefix = name.empty() ? std::string() : "application." + name;

    std::vector<std::string> labels;
    for (std::string_view line : TextLines::nonEmpty(launchctlList)) {
        size_t tab = line.rfind('\t');
        std::string label = Unicode::trimmed(tab == std::string_view::npos ? line : line.substr(tab + 1));
        if (label.empty()) continue;
        const std::string lowered = Unicode::lower(label);
        const bool byName = !appPrefix.empty() && owner.ownsByName() &&
                            lowered.compare(0, appPrefix.size(), appPrefix) == 0 &&
                            (lowered.size() == appPrefix.size() || lowered[appPrefix.size()] == '.');
        if (owner.owns(label) || byName) labels.push_back(std::move(label));
    }
    return labels;
}

std::vector<std::string> unregisterLoginItems(std::string_view bundleID, std::string_view appName,
                                              const std::filesystem::path& appPath) {
    const uid_t uid = User::uid();
    std::vector<std::string> log;
    const std::vector<AppMatch::App> installed = InstalledBundles::apps();

    // The listing is read whatever launchctl's exit status.
    const Admin::Result listing = Admin::run(Admin::tool("/bin/launchctl") + " list", true);
    for (const auto& label : matchingLabels(listing.output, bundleID, appName, installed, appPath)) {
        bool bootedOut = bootout(uid, label);
        bool removed = Admin::run(Admin::tool("/bin/launchctl") + " remove " + Admin::quote(label), true).ok;
        if (bootedOut || removed) log.push_back("Unregistered login item " + label);
    }

    const JobOwner owner(bundleID, appName, appPath, installed);
    if (!owner.hasIdentifier()) return log;
    for (const auto& folder : {Locations::home() / "Library" / "LaunchAgents", Locations::system("/Library/LaunchAgents")}) {
        for (const auto& entry : Walker::list(folder)) {
            std::filesystem::path file(entry);
            if (file.extension() != ".plist") continue;
            // The property list stays: removing it is the leftover list's business.
            const std::string agent = file.stem().string();
            if (!owner.owns(agent, ScanSupport::launchProgramAt(folder / entry))) continue;
            if (bootout(uid, agent)) log.push_back("Stopped agent " + agent);
        }
    }
    return log;
}

}  // namespace ProcessControl
