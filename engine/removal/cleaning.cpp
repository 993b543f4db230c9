#include "engine/removal/cleaning.h"

#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "engine/fs.h"
#include "engine/volume_look/asking.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/trash.h"
#include "platform/volumes.h"

namespace Cleaning {
namespace {

std::string key(const ScanItem& item) { return Locations::withoutTrailingSlash(item.url.native()); }

bool inside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Whether the item lies in the Trash folder a move would put it in: moving it
// there would only rename it, and free nothing.
bool inItsTrash(const ScanItem& item) {
    const std::string path = key(item);
    auto folder = Trash::folderFor(path);
    if (!folder) return false;
    const std::string trash = Locations::withoutTrailingSlash(folder->native());
    if (inside(path, trash)) return true;
    // The same places by their real paths, where a test root or a link on
    // the way spells them differently.
    const std::filesystem::path written(path);
    auto parent = Locations::realPath(written.parent_path().native());
    auto trashReal = Locations::realPath(trash);
    if (!parent || !trashReal) return false;
    const std::string real = *parent + "/" + written.filename().native();
    return inside(real, *trashReal) || *parent == *trashReal;
}

// The failure of an item on a volume that has stopped answering since it was
// scanned (a share whose server went away), or that answers too slowly for
// the run's budget: the item is not touched, as the first look at it would
// hold the run for good, or for long.
constexpr std::string_view kVolumeNotResponding = "Its volume is not responding";
constexpr std::string_view kVolumeTooSlow = "Its volume is too slow, left out";
// The same for an item whose Trash lies on such a volume.
constexpr std::string_view kTrashNotResponding = "Its Trash is on a volume that is not responding";
constexpr std::string_view kTrashTooSlow = "Its Trash is on a volume that is too slow, left out";
// The same for a volume whose look told nothing (its helper could not be
// started, or ended badly): acting on it in place could wait on it for good.
constexpr std::string_view kVolumeUnread = "Its volume could not be read";
constexpr std::string_view kTrashUnread = "Its Trash is on a volume that could not be read";

int64_t permissionDenied(const Outcome& out) {
    int64_t count = int64_t(out.skippedForAdmin.size());
    for (const Failure& f : out.failures)
        if (f.reason.find("Full Disk Access") != std::string::npos) ++count;
    return count;
}

}  // namespace

std::string thinnedLine(size_t count) {
    return Decimal::text(count) + (count == 1 ? " universal binary is" : " universal binaries are") +
           " thinned, not removed: use Thin in System Junk";
}

Planned plan(const Request& request, const ScanToken* stop) {
    using RemovalPlan::Road;
    Planned planned;
    RemovalPlan::Plan& out = planned.plan;
    std::set<std::string> thinnedPaths;
    std::unordered_map<std::string, size_t> at;
    std::set<std::string> silentPaths;

    // Every volume but the startup volume and the home's that the run would
    // touch is asked once, all of them side by side, whether it answers: the
    // volumes the items lie on, and the one holding the Trash an item would
    // move to (a share mounted on ~/.Trash holds every move there). Many
    // silent volumes cost one silence, and a stop ends the asking at once.
    std::map<std::string, bool> answering;  // by device
    std::set<std::string> tooSlow;          // the devices that answered, but too slowly
    std::set<std::string> unread;           // the devices whose look told nothing
    auto deviceOf = [](const std::filesystem::path& place) {
        return Volumes::deviceHolding(place.native()).value_or(place.native());
    };
    {
        std::vector<std::string> devices;
        std::vector<std::filesystem::path> places;
        auto ask = [&](const std::filesystem::path& place) {
            if (VolumeLook::inPlace(place)) return;
            const std::string device = deviceOf(place);
            if (!answering.emplace(device, false).second) return;
            devices.push_back(device);
            places.push_back(place);
        };
        for (const auto* items : {&request.forGood, &request.toTrash})
            for (const ScanItem& item : *items) ask(item.url);
        // An item on another volume goes to that volume's own Trash.
        for (const ScanItem& item : request.toTrash)
            if (VolumeLook::inPlace(item.url))
                if (auto trash = Trash::folderFor(item.url)) ask(*trash);
        if (!places.empty() && !(stop && stop->isCancelled())) {
            const auto looked = VolumeLook::capacities(places, stop);
            for (size_t i = 0; i < looked.size(); ++i) {
                // Only a look that came back shows the volume answers.
                answering[devices[i]] = looked[i].answer.has_value();
                if (looked[i].tooSlow) tooSlow.insert(devices[i]);
                else if (!looked[i].answer && !looked[i].leftOut() && !looked[i].cancelled) unread.insert(devices[i]);
            }
        }
    }
    const bool stopped = stop && stop->isCancelled();
    auto answers = [&](const std::filesystem::path& place) {
        if (VolumeLook::inPlace(place)) return true;
        return answering[deviceOf(place)];
    };
    // An item left out because a volume did not answer: named with why,
    // unless a stop came while the volumes were asked (the run then ends
    // before its first item anyway).
    auto leaveOut = [&](const ScanItem& item, std::string_view why) {
        if (!silentPaths.insert(key(item)).second) return;
        if (!stopped) planned.silent.push_back({item, std::string(why), false});
        else ++planned.unheard;
    };
    for (Road road : {Road::forGood, Road::toTrash})
        for (const ScanItem& item : road == Road::toTrash ? request.toTrash : request.forGood) {
            // An application's own executable is thinned where it lies: no
            // road removes it, so it is never planned.
            if (item.purpose == Purpose::thinning) {
                if (thinnedPaths.insert(key(item)).second) planned.thinned.push_back(item);
                continue;
            }
            if (!answers(item.url)) {
                const std::string device = deviceOf(item.url);
                leaveOut(item, tooSlow.count(device) ? kVolumeTooSlow
                               : unread.count(device) ? kVolumeUnread
                                                      : kVolumeNotResponding);
                continue;
            }
            auto [it, fresh] = at.emplace(key(item), out.size());
            if (fresh) {
                out.push_back({item, road, road == Road::toTrash ? "chosen for the Trash" : "chosen for deleting"});
            } else if (road == Road::toTrash && out[it->second].road != Road::toTrash) {
                out[it->second].road = Road::toTrash;
                out[it->second].why = "chosen for both: to the Trash, where it can be taken back";
            }
        }
    // An item whose Trash lies on a volume that did not answer stays: even
    // the look at whether it is in its Trash already would wait on it.
    std::erase_if(out, [&](const RemovalPlan::Entry& e) {
        if (e.road != Road::toTrash) return false;
        const auto trash = Trash::folderFor(e.item.url);
        if (!trash || answers(*trash)) return false;
        const std::string device = deviceOf(*trash);
        leaveOut(e.item, tooSlow.count(device) ? kTrashTooSlow : unread.count(device) ? kTrashUnread : kTrashNotResponding);
        return true;
    });
    for (RemovalPlan::Entry& e : out) {
        if (e.road == Road::toTrash && inItsTrash(e.item)) {
            e.road = Road::forGood;
            e.why = "in its Trash already: deleted for good";
        }
        if (FS::requiresElevation(e.item.url)) {
            e.road = Road::asRoot;
            e.why += "; only an administrator may remove it";
        }
    }
    return planned;
}

void setAfterItemHookForTesting(Progress h) { RemovalPlan::setAfterEntryHookForTesting(std::move(h)); }

Outcome run(const Request& request, const ScanToken* stop, const Progress& progress) {
    Planned planned = plan(request, stop);
    RemovalPlan::Options options;
    options.allowAdmin = request.allowAdmin;
    options.stop = stop;
    options.progress = progress;
    Outcome out;
    static_cast<RemovalPlan::Outcome&>(out) =
        request.apply ? RemovalPlan::execute(planned.plan, options) : RemovalPlan::preview(planned.plan, options);
    out.thinned = std::move(planned.thinned);
    // Items left out because the stop came while their volumes were asked.
    if (planned.unheard) {
        out.stopped = true;
        out.notTried += int64_t(planned.unheard);
    }
    out.failures.insert(out.failures.begin(), planned.silent.begin(), planned.silent.end());

    CleanupRecord& record = out.record;
    record.timestamp = Clock::now();
    record.source = request.source;
    record.modules = request.modules;
    record.dryRun = !request.apply;
    record.reclaimedBytes = out.reclaimed;
    record.removedCount = out.removedCount;
    record.failureCount = int64_t(out.failures.size());
    record.permissionDeniedCount = permissionDenied(out);
    record.stopped = out.stopped;
    if (!request.source.empty()) CleanHistory::append(record);
    return out;
}

}  // namespace Cleaning
