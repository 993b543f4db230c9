#include "engine/scanners/scan_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/fs.h"
#include "engine/volume_look/asking.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/reach.h"
#include "platform/volumes.h"
#include "platform/walker.h"

namespace ScanSupport {

std::vector<std::filesystem::path> children(const std::filesystem::path& folder) {
    // A folder on another volume (a share mounted at ~/Downloads) is not
    // listed at all: every caller goes on to look at what it lists, in place,
    // and a share that answers its listing may hold the next request for
    // good. Whether it answers is asked, bounded, by the scans that meet it.
    if (!VolumeLook::inPlace(folder)) return {};
    bool ok = false;
    std::vector<std::string> names = Walker::listOwn(folder, &ok);
    if (!ok) return {};
    std::vector<std::filesystem::path> out;
    out.reserve(names.size());
    for (const auto& name : names) out.push_back(folder / name);
    return out;
}

void sortLargestFirst(std::vector<ScanItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
}

std::vector<FS::Measured> measureInOrder(const std::vector<std::filesystem::path>& paths, FS::SeenSet& seen,
                                         const ScanToken& token, const FS::EntryLook* look) {
    // Enough items to keep every thread busy on folders of many small
    // entries. A cancel is seen inside a batch too, at its next entry; the
    // batch it cuts short gives the items it measured whole before the cut.
    constexpr size_t kBatch = 64;
    std::vector<FS::Measured> sizes;
    sizes.reserve(paths.size());
    for (size_t from = 0; from < paths.size() && !token.isCancelled(); from += kBatch) {
        std::vector<std::filesystem::path> batch(paths.begin() + from,
                                                 paths.begin() + std::min(paths.size(), from + kBatch));
        // The batch's items are numbered from its first; the caller's from the list's.
        FS::EntryLook batchLook;
        if (look) {
            if (look->entry)
                batchLook.entry = [look, from](size_t item, const WalkEntry& e, unsigned slot) {
                    look->entry(from + item, e, slot);
                };
            if (look->notEntered)
                batchLook.notEntered = [look, from](size_t item, const WalkEntry& e, unsigned slot) {
                    look->notEntered(from + item, e, slot);
                };
            if (look->notOpened) batchLook.notOpened = [look, from](size_t item) { look->notOpened(from + item); };
        }
        std::vector<FS::Measured> measured = FS::measure(batch, seen, &token, look ? &batchLook : nullptr);
        const bool cut = measured.size() != batch.size();
        for (auto& m : measured) sizes.push_back(std::move(m));
        if (cut) break;
    }
    return sizes;
}

FS::Measured measureAlone(const std::filesystem::path& path) { return FS::measureAlone(path); }

ScanItem reviewItem(const std::filesystem::path& url, std::string name, std::string detail) {
    ScanItem item;
    item.url = url;
    item.name = std::move(name);
    item.detail = std::move(detail);
    FS::Measured measured = measureAlone(url);
    item.size = measured.size;
    item.measured = std::move(measured.object);
    item.safety = Safety::review;
    item.isSelected = false;
    return item;
}

std::optional<std::string> launchProgram(const Plist::Value& job) {
    if (auto program = job.string("Program")) return program;
    const Plist::Value* arguments = job.get("ProgramArguments");
    if (!arguments || !arguments->isArray() || arguments->array.empty()) return std::nullopt;
    for (const auto& argument : arguments->array)
        if (!argument.isString()) return std::nullopt;
    return arguments->array.front().text;
}

std::optional<std::string> launchProgramAt(const std::filesystem::path& plist) {
    const auto job = Plist::readFile(plist);
    if (!job || !job->isDict()) return std::nullopt;
    return launchProgram(*job);
}

bool programExists(std::string_view program) {
    if (program.find('\0') != std::string_view::npos) return false;
    if (program.empty()) return existsFollowingLinks(".");
    return existsFollowingLinks(Locations::fromSystemView(program));
}

std::vector<std::filesystem::path> jobFolders() {
    return {Locations::home() / "Library" / "LaunchAgents", Locations::system("/Library/LaunchAgents"),
            Locations::system("/Library/LaunchDaemons")};
}

namespace {

// Whether something is at the path, looked at without passing through a link
// or onto another mount: a link or a mount in the way leaves it untold, and
// it counts as there.
bool thereOrUntold(const std::filesystem::path& path) {
    const Reach::Parent parent = Reach::parent(path);
    if (!parent.folder.reached())
        return parent.folder.blocked == Reach::Blocked::link || parent.folder.blocked == Reach::Blocked::mount;
    return factsAt(parent.folder.fd.get(), parent.name.c_str()).has_value();
}

}  // namespace

bool jobProgramIsThere(const std::optional<std::string>& program) {
    if (!program || program->empty() || program->front() != '/' || program->find('\0') != std::string::npos)
        return false;
    const std::filesystem::path path = Locations::fromSystemView(*program);
    if (!VolumeLook::inPlace(path) || thereOrUntold(path)) return true;
    // The application bundle holding it, outermost first.
    for (size_t at = program->find(".app/"); at != std::string::npos; at = program->find(".app/", at + 1))
        if (thereOrUntold(Locations::fromSystemView(program->substr(0, at + 4)))) return true;
    return false;
}

namespace {

bool hasThreeParts(std::string_view identifier) {
    if (identifier.empty() || identifier.front() == '.' || identifier.back() == '.') return false;
    return std::count(identifier.begin(), identifier.end(), '.') >= 2 &&
           identifier.find("..") == std::string_view::npos;
}

}  // namespace

std::set<std::string> liveJobIdentifiers() {
    std::set<std::string> ids;
    for (const auto& folder : jobFolders())
        for (const auto& file : children(folder)) {
            if (file.extension() != ".plist") continue;
            const auto job = Plist::readFile(file);
            if (!job || !job->isDict()) continue;
            const std::optional<std::string> program = launchProgram(*job);
            if (!jobProgramIsThere(program)) continue;
            std::vector<std::string> names = {file.stem().string(), std::filesystem::path(*program).filename().string()};
            if (auto label = job->string("Label")) names.push_back(*label);
            for (auto& name : names)
                if (hasThreeParts(name)) ids.insert(std::move(name));
        }
    return ids;
}

void nameSilentVolumes(const std::vector<std::filesystem::path>& mountPoints, const ScanToken& token,
                       std::vector<std::string>& errors) {
    std::vector<std::filesystem::path> places;
    for (const auto& point : mountPoints)
        if (std::find(places.begin(), places.end(), point) == places.end()) places.push_back(point);
    if (!places.empty()) VolumeLook::capacities(places, &token);
    // Every volume the run left out (silent, or too slow), here or in an
    // earlier look: the scan left out what lies on it.
    for (auto& line : token.volumesLeftOut()) addOnce(errors, std::move(line));
}

std::optional<PlaceLook> readPlace(const VolumeLook::Ask& ask, const ScanToken* token, std::vector<std::string>& errors,
                                   const std::function<PlaceLook()>& read) {
    std::optional<PlaceLook> look;
    if (VolumeLook::inPlace(ask.place)) {
        look = read();
    } else {
        VolumeLook::Looked<PlaceLook> looked = VolumeLook::place(ask, token, read);
        if (!looked.answer && !looked.cancelled) addOnce(errors, std::move(looked.failure));
        look = std::move(looked.answer);
    }
    if (look) {
        for (auto& line : look->errors) addOnce(errors, std::move(line));
        look->errors.clear();
    }
    return look;
}

bool readInPlace(const std::filesystem::path& place, std::vector<std::filesystem::path>& leftOut) {
    if (VolumeLook::inPlace(place)) return true;
    leftOut.push_back(place);
    return false;
}

std::optional<std::string> whyVolumeUnreadable(const std::filesystem::path& place) {
    const auto volume = Volumes::mountPointHolding(place.native());
    if (!volume) return std::nullopt;
    const auto home = Locations::realPath(Locations::home().native());
    if (volume == Volumes::mountPointHolding("/") || (home && volume == Volumes::mountPointHolding(*home)))
        return std::nullopt;
    const Reach::Folder reached = Reach::folder(place, Reach::Use::listing);
    if (reached.reached() || reached.error == ENOENT || reached.error == ENOTDIR) return std::nullopt;
    const std::string why = reached.blocked != Reach::Blocked::none ? FS::blockedText(reached.blocked)
                                                                    : std::string(std::strerror(reached.error));
    return *volume + ": could not be read (" + why + ")";
}

void addOnce(std::vector<std::string>& lines, std::string line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
}

void report(const ProgressCallback& progress, double fraction, const std::string& message) {
    if (progress) progress(fraction, message);
}

}  // namespace ScanSupport
