#include "engine/scanners/scanner_trash.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/fs.h"
#include "engine/removal/protection.h"
#include "engine/scanners/scanner.h"
#include "engine/scanners/scan_support.h"
#include "engine/scanners/scanner_large_old.h"
#include "engine/volume_look/asking.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "platform/user.h"
#include "platform/walker.h"
#include "platform/decimal.h"

namespace Scanner {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDot = " \u00B7 ";
constexpr std::array<std::string_view, 4> kTrashMailboxes = {
    "Trash.mbox", "Deleted Messages.mbox", "Deleted Items.mbox", "Junk.mbox"};

// Whether a folder is a folder in its own right and not a symbolic link. The
// entries of a trash folder are offered for removal, so a trash folder that is
// a link (which anyone who wrote the volume could plant, pointing anywhere on
// this Mac) is not read: its target's contents are no trash.
bool isRealFolder(const fs::path& folder) {
    auto facts = lstatFacts(folder);
    return facts && facts->isDirectory();
}

std::vector<fs::path> trashEntries(const fs::path& folder) {
    // A trash folder on another volume is read by a helper (see scanTrash),
    // never here: its server may hold the look for good.
    if (!VolumeLook::inPlace(folder) || !isRealFolder(folder)) return {};
    return ScanSupport::children(folder);
}

std::string lastComponent(const fs::path& path) {
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") return s;
    return fs::path(s).filename().string();
}

// Only the user's own Trash holds safe items; those start selected.
ScanItem makeItem(const fs::path& url, std::string name, std::string detail, FS::Measured measured, Safety safety) {
    return ScanItem{.url = url,
                    .name = std::move(name),
                    .detail = std::move(detail),
                    .size = measured.size,
                    .safety = safety,
                    .isSelected = safety == Safety::safe,
                    .measured = std::move(measured.object)};
}

// A review item measured on its own.
ScanItem reviewItem(const fs::path& url, std::string detail) {
    return makeItem(url, lastComponent(url), std::move(detail), ScanSupport::measureAlone(url), Safety::review);
}

// An item found by a look, with the size and object measured there.
ScanItem itemOf(PlaceLook::Entry& e, std::string name, std::string detail, Safety safety) {
    return makeItem(e.url, std::move(name), std::move(detail), {e.size, std::move(e.measured)}, safety);
}

ScanCategory category(std::string id, std::string title, std::string detail, std::vector<ScanItem> items) {
    return ScanCategory{std::move(id), std::move(title), std::move(detail), std::move(items)};
}

fs::path userTrash() { return Locations::home() / ".Trash"; }
fs::path mailFolder() { return Locations::home() / "Library/Mail"; }
fs::path icloudTrashFolder() { return Locations::home() / "Library/Mobile Documents/.Trash"; }
fs::path cloudStorageFolder() { return Locations::home() / "Library/CloudStorage"; }

// A folder as a look reports it: its coverage status and entry count.
PlaceLook::Place placeOf(const fs::path& folder) {
    const CoverageEntry e = Scanner::entry("", folder);
    return {folder, e.status, e.itemCount, false};
}

// The coverage entry of a place a look reported (see Scanner::entry).
CoverageEntry entryOf(std::string_view label, const PlaceLook::Place& place) {
    CoverageEntry e;
    e.id = std::string(label) + "|" + place.path.string();
    e.label = std::string(label);
    e.path = place.path.string();
    e.status = place.status;
    e.itemCount = place.count;
    return e;
}

// The first place a look reported, or the place itself as unreadable when
// the look brought nothing back (its volume did not answer).
PlaceLook::Place placeIn(const std::optional<PlaceLook>& look, const fs::path& place) {
    if (look && !look->places.empty()) return look->places.front();
    return {place, CoverageEntry::Status::unreadable, 0, false};
}

// Reads one of the fixed places of the home where it lies (see
// ScanSupport::readPlace); lines for a scan that keeps none are dropped.
std::optional<PlaceLook> readFixedPlace(LookProtocol::Kind kind, const fs::path& place, const ScanToken* token,
                                        std::vector<std::string>* errors, const std::function<PlaceLook()>& read) {
    std::vector<std::string> dropped;
    return ScanSupport::readPlace({kind, place, {}}, token, errors ? *errors : dropped, read);
}

// The trash folders of every other mounted volume. A volume that is neither
// the startup volume nor the home's is read in a helper process, all such
// volumes side by side: one whose server went away (a NAS, a sleeping
// laptop's share) holds its helper, not the scan, and is named as not
// responding and left out; fifty of them cost one wait.
ScanCategory scanVolumeTrashes(const ScanToken& token, FS::SeenSet& shared, std::vector<CoverageEntry>& coverage,
                               std::vector<std::string>& errors) {
    const std::string uid = Decimal::text(User::uid());
    std::vector<ScanItem> items;
    // A volume a stopped scan did not look at is named, so the list is not
    // taken for the whole.
    auto notLookedAt = [&](const fs::path& volume) {
        errors.push_back("Trash on " + lastComponent(volume) + ": not looked at, the scan was stopped");
    };
    const std::vector<fs::path> volumes = FS::mountedVolumes();
    std::vector<VolumeLook::Ask> elsewhere;
    for (const fs::path& volume : volumes)
        if (!VolumeLook::inPlace(volume))
            elsewhere.push_back({LookProtocol::Kind::volumeTrash, volume,
                                 {(volume / ".Trashes" / uid).native(), (volume / ".Trashes").native()}});
    std::vector<VolumeLook::Looked<PlaceLook>> looked;
    if (!elsewhere.empty() && !token.isCancelled())
        looked = VolumeLook::places(elsewhere, &token, [](const VolumeLook::Ask& ask) {
            FS::SeenSet seen;
            return readVolumeTrash(ask.own[0], ask.own[1], seen);
        });
    size_t next = 0;
    for (const fs::path& volume : volumes) {
        const bool inPlace = VolumeLook::inPlace(volume);
        // The looks are in the order of the volumes read elsewhere.
        VolumeLook::Looked<PlaceLook>* look = nullptr;
        if (!inPlace) {
            if (next < looked.size()) look = &looked[next];
            ++next;
        }
        if (token.isCancelled()) {
            notLookedAt(volume);
            continue;
        }
        const std::string name = lastComponent(volume);
        const fs::path shelf = volume / ".Trashes";
        const fs::path own = shelf / uid;
        const std::string label = "Trash on " + name;

        PlaceLook read;
        if (inPlace) {
            read = readVolumeTrash(own, shelf, shared);
        } else {
            if (!look || look->cancelled) {
                notLookedAt(volume);
                continue;
            }
            if (!look->answer || look->answer->places.empty()) {
                coverage.push_back(entryOf(label, {own, CoverageEntry::Status::unreadable, 0, false}));
                ScanSupport::addOnce(errors, look->answer ? own.native() + ": could not be read" : std::move(look->failure));
                continue;
            }
            read = std::move(*look->answer);
        }
        coverage.push_back(entryOf(label, read.places.front()));
        for (auto& line : read.errors) ScanSupport::addOnce(errors, std::move(line));

        for (PlaceLook::Entry& e : read.entries) {
            const bool isProtected = Protection::isPathProtected(e.url);
            // Another user's trash folder is listed, and says why it is never
            // removed: the protection rules keep it from every road.
            std::string detail = (e.group == 1 ? "Shared trash on " : "Trash on ") + name;
            if (Protection::isInAnotherUsersTrash(e.url)) detail += " \u00B7 another user\u2019s trash";
            items.push_back(itemOf(e, lastComponent(e.url), std::move(detail), isProtected ? Safety::protected_ : Safety::review));
        }
    }
    ScanSupport::sortLargestFirst(items);
    return category("volume-trash", "Trash on Other Volumes", "Per-volume trash folders, including external drives.",
                    std::move(items));
}

// Category 3 from what the look at Mail's folder found.
ScanCategory mailTrashFrom(std::optional<PlaceLook> look) {
    std::vector<ScanItem> items;
    if (!look) look.emplace();
    for (PlaceLook::Entry& e : look->entries) {
        std::string shown = e.url.filename().string();
        for (size_t at; (at = shown.find(".mbox")) != std::string::npos;) shown.erase(at, 5);
        // <Mail>/<version>/MailData/<mailbox>
        items.push_back(itemOf(e, std::move(shown), lastComponent(e.url.parent_path().parent_path()), Safety::review));
    }
    ScanSupport::sortLargestFirst(items);
    return category("mail-trash", "Local Mail Trash", "Messages Apple Mail has moved to its own Trash mailbox.",
                    std::move(items));
}

ScanCategory icloudTrashFrom(std::optional<PlaceLook> look) {
    std::vector<ScanItem> items;
    if (!look) look.emplace();
    for (PlaceLook::Entry& e : look->entries)
        items.push_back(itemOf(e, lastComponent(e.url), "iCloud Drive \u00B7 synced, so removing it deletes it everywhere",
                               Safety::review));
    ScanSupport::sortLargestFirst(items);
    return category("icloud-trash", "iCloud Drive Trash", "Items deleted from iCloud Drive, shown in Finder's Trash.",
                    std::move(items));
}

ScanCategory cloudStorageTrashesFrom(std::optional<PlaceLook> look) {
    std::vector<ScanItem> items;
    if (look)
        for (PlaceLook::Entry& e : look->entries) {
            if (e.group < 0 || size_t(e.group) >= look->places.size()) continue;
            // <provider>/.Trash, the place of the entry's group
            const fs::path provider = look->places[size_t(e.group)].path.parent_path();
            items.push_back(itemOf(e, lastComponent(e.url), lastComponent(provider) + std::string(kDot) + "cloud trash",
                                   Safety::review));
        }
    ScanSupport::sortLargestFirst(items);
    return category("cloud-trash", "Cloud Storage Trash", "Trash folders inside connected cloud drives.",
                    std::move(items));
}

std::optional<PlaceLook> lookAtMail(const ScanToken* token, std::vector<std::string>* errors) {
    const fs::path mail = mailFolder();
    return readFixedPlace(LookProtocol::Kind::mail, mail, token, errors, [&] { return readMail(mail); });
}

std::optional<PlaceLook> lookAtICloudTrash(const ScanToken* token, std::vector<std::string>* errors) {
    const fs::path folder = icloudTrashFolder();
    return readFixedPlace(LookProtocol::Kind::trashFolder, folder, token, errors, [&] { return readTrashFolder(folder); });
}

std::optional<PlaceLook> lookAtCloudStorage(const ScanToken* token, std::vector<std::string>* errors) {
    const fs::path cloud = cloudStorageFolder();
    return readFixedPlace(LookProtocol::Kind::cloudStorage, cloud, token, errors,
                          [&] { return readCloudStorage(cloud, token); });
}

}  // namespace

ScanReport scanTrash(const ScanToken& token, const ProgressCallback& progress) {
    const Clock::TimePoint start = Clock::now();
    ScanReport report;
    report.scannedAt = start;
    FS::SeenSet shared;

    // The user's Trash is read where it lies: a share mounted on ~/.Trash is
    // read by a helper, and named when it does not answer.
    const fs::path trash = userTrash();
    ScanSupport::report(progress, 0.1, "Reading your Trash\u2026");
    std::optional<PlaceLook> own = readFixedPlace(LookProtocol::Kind::userTrash, trash, &token, &report.errors,
                                                  [&] { return readUserTrash(trash, shared, token); });
    const PlaceLook::Place place = placeIn(own, trash);
    // A Trash moved elsewhere and linked back is not followed, which no
    // permission changes: its coverage entry says so, not a permission line.
    if (place.blocked) report.permissionBlocked.push_back("~/.Trash \u2014 grant Full Disk Access to see it");
    report.coverage.push_back(entryOf("User Trash", place));

    std::vector<ScanItem> items;
    // A stop cuts the measuring short: what was not measured is not listed,
    // and the report says how much is missing.
    if (own && own->unmeasured > 0) {
        const size_t missing = own->unmeasured;
        report.errors.push_back("User Trash: " + Decimal::text(missing) + (missing == 1 ? " entry was" : " entries were") +
                                " not measured, the scan was stopped");
    }
    if (own)
        for (PlaceLook::Entry& e : own->entries) {
            const bool isProtected = Protection::isPathProtected(e.url);
            items.push_back(itemOf(e, lastComponent(e.url), "User Trash", isProtected ? Safety::protected_ : Safety::safe));
        }
    ScanSupport::sortLargestFirst(items);
    report.categories.push_back(
        category("user-trash", "User Trash", "Files sitting in your home Trash.", std::move(items)));

    ScanSupport::report(progress, 0.5, "Checking other volumes\u2026");
    report.categories.push_back(scanVolumeTrashes(token, shared, report.coverage, report.errors));

    // Mail's folder, the iCloud Drive trash and the cloud drives are read
    // where they lie too, each once: their coverage and their items come
    // from the same look.
    ScanSupport::report(progress, 0.7, "Checking Mail, iCloud and cloud drives\u2026");
    std::optional<PlaceLook> mail = lookAtMail(&token, &report.errors);
    std::optional<PlaceLook> icloud = lookAtICloudTrash(&token, &report.errors);
    std::optional<PlaceLook> clouds = lookAtCloudStorage(&token, &report.errors);
    report.coverage.push_back(entryOf("Mail Trash", placeIn(mail, mailFolder())));
    report.coverage.push_back(Scanner::entry("System Trash", Locations::system("/.Trashes")));
    report.coverage.push_back(entryOf("iCloud Drive Trash", placeIn(icloud, icloudTrashFolder())));
    if (clouds)
        for (const PlaceLook::Place& provider : clouds->places)
            report.coverage.push_back(entryOf(lastComponent(provider.path.parent_path()) + " Trash", provider));
    report.coverage.push_back(
        Scanner::entry("System Trash (data volume)", Locations::system("/System/Volumes/Data/.Trashes")));

    report.categories.push_back(mailTrashFrom(std::move(mail)));
    report.categories.push_back(systemTrash());
    report.categories.push_back(icloudTrashFrom(std::move(icloud)));
    report.categories.push_back(cloudStorageTrashesFrom(std::move(clouds)));
    report.categories.push_back(photosTrash());

    report.duration = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

PlaceLook readVolumeTrash(const fs::path& own, const fs::path& shelf, FS::SeenSet& seen) {
    PlaceLook read;
    read.places.push_back(placeOf(own));
    struct Source {
        fs::path folder;
        int group;
    };
    std::vector<Source> sources;
    if (existsFollowingLinks(own) && isRealFolder(shelf)) sources.push_back({own, 0});
    if (isRealFolder(shelf) && FS::canList(shelf)) sources.push_back({shelf, 1});
    for (const Source& source : sources)
        for (const fs::path& url : trashEntries(source.folder)) {
            if (url == own) continue;  // the user's own folder is read on its own, never one item
            FS::Measured measured = std::move(FS::measure({url}, seen)[0]);
            read.entries.push_back({url, measured.size, std::move(measured.object), source.group});
        }
    return read;
}

PlaceLook readUserTrash(const fs::path& trash, FS::SeenSet& seen, const ScanToken& token) {
    PlaceLook read;
    PlaceLook::Place place = placeOf(trash);
    place.blocked = existsFollowingLinks(trash) && !FS::canList(trash) && !FS::reachedThroughLink(trash);
    read.places.push_back(std::move(place));
    const auto entries = trashEntries(trash);
    auto sizes = ScanSupport::measureInOrder(entries, seen, token);
    read.unmeasured = entries.size() - sizes.size();
    for (size_t i = 0; i < sizes.size(); ++i)
        read.entries.push_back({entries[i], sizes[i].size, std::move(sizes[i].object), 0});
    return read;
}

PlaceLook readTrashFolder(const fs::path& folder) {
    PlaceLook read;
    read.places.push_back(placeOf(folder));
    for (const fs::path& url : trashEntries(folder)) {
        FS::Measured measured = ScanSupport::measureAlone(url);
        read.entries.push_back({url, measured.size, std::move(measured.object), 0});
    }
    return read;
}

PlaceLook readMail(const fs::path& mail) {
    PlaceLook read;
    read.places.push_back(placeOf(mail));
    if (!VolumeLook::inPlace(mail) || !existsFollowingLinks(mail) || !FS::canList(mail)) return read;
    for (const fs::path& version : ScanSupport::children(mail)) {
        if (!existsFollowingLinks(version / "MailData")) continue;
        for (const fs::path& url : ScanSupport::children(version / "MailData")) {
            const std::string name = url.filename().string();
            if (std::find(kTrashMailboxes.begin(), kTrashMailboxes.end(), name) == kTrashMailboxes.end()) continue;
            FS::Measured measured = ScanSupport::measureAlone(url);
            read.entries.push_back({url, measured.size, std::move(measured.object), 0});
        }
    }
    return read;
}

PlaceLook readCloudStorage(const fs::path& cloud, const ScanToken* token) {
    PlaceLook read;
    for (const fs::path& provider : directories(cloud)) {
        const fs::path trash = provider / ".Trash";
        std::optional<PlaceLook> one = readFixedPlace(LookProtocol::Kind::trashFolder, trash, token, &read.errors,
                                                      [&] { return readTrashFolder(trash); });
        const int group = int(read.places.size());
        read.places.push_back(placeIn(one, trash));
        if (!one) continue;
        for (PlaceLook::Entry& e : one->entries) {
            e.group = group;
            read.entries.push_back(std::move(e));
        }
    }
    return read;
}

ScanCategory mailTrash() { return mailTrashFrom(lookAtMail(nullptr, nullptr)); }

ScanCategory systemTrash() {
    const std::string uid = Decimal::text(User::uid());
    const fs::path shelves[] = {Locations::system("/.Trashes"), Locations::system("/System/Volumes/Data/.Trashes")};
    std::vector<ScanItem> items;
    bool refused = false;
    for (const fs::path& shelf : shelves) {
        const fs::path location = shelf / uid;
        if (!existsFollowingLinks(location)) continue;
        if (!isRealFolder(shelf) || !isRealFolder(location)) continue;
        bool ok = false;
        auto names = Walker::list(location, &ok);
        if (!ok) {
            refused = true;
            continue;
        }
        for (const auto& name : names)
            items.push_back(reviewItem(location / name, "System Trash \u00B7 needs administrator rights"));
    }
    ScanSupport::sortLargestFirst(items);
    std::string detail = "Items moved to the Trash from outside your home folder.";
    if (refused) detail += std::string(kDot) + "some locations need Full Disk Access";
    return category("system-trash", "System Trash", std::move(detail), std::move(items));
}

ScanCategory icloudTrash() { return icloudTrashFrom(lookAtICloudTrash(nullptr, nullptr)); }

ScanCategory cloudStorageTrashes() { return cloudStorageTrashesFrom(lookAtCloudStorage(nullptr, nullptr)); }

ScanCategory photosTrash() {
    constexpr std::string_view kExtension = ".photoslibrary";
    std::vector<ScanItem> items;
    for (const fs::path& library : ScanSupport::children(Locations::home() / "Pictures")) {
        const std::string name = library.filename().string();
        // "x.photoslibrary": the extension needs a name in front of it.
        if (name.size() <= kExtension.size() || name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
            continue;
        if (!existsFollowingLinks(library / "database/Photos.sqlite")) continue;
        items.push_back(makeItem(library, name.substr(0, name.size() - kExtension.size()),
                                 "Photos keeps deleted items for 30 days \u2014 empty it in Photos", {0, measureObject(library)},
                                 Safety::protected_));
    }
    return category("photos-trash", "Recently Deleted", "Photos holds deleted items for 30 days. Only Photos can empty this.",
                    std::move(items));
}

}  // namespace Scanner
