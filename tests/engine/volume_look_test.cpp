// Volumes other than the startup volume and the home's are read by a helper
// process: a healthy one is read as it would be in place, and one whose
// server stopped answering is named, left out, and holds nothing else.
#include "engine/volume_look/asking.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "engine/catalog.h"
#include "engine/removal/cleaning.h"
#include "engine/scanners/detectors.h"
#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/scanners/scan_support.h"
#include "engine/scanners/scanner.h"
#include "engine/scanners/scanner_large_old.h"
#include "engine/scanners/scanner_trash.h"
#include "engine/scanners/system_junk.h"
#include "modules/protection/malware_scan.h"
#include "modules/system/disk_map.h"
#include "platform/helper_process.h"
#include "platform/helper_records.h"
#include "platform/user.h"
#include "platform/volumes.h"
#include "support/measured.h"
#include "support/mount_namespace.h"
#include "support/stalled_volume.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What went wrong in the child, one line each (a forked child's own test
// results would be lost).
class Problems {
public:
    void expect(bool ok, const std::string& what) {
        if (!ok) text_ += what + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

const ScanCategory& byId(const ScanReport& r, const std::string& id) {
    for (const auto& c : r.categories)
        if (c.id == id) return c;
    throw std::runtime_error("no category " + id);
}

const CoverageEntry* coverage(const ScanReport& r, const std::string& label) {
    for (const auto& e : r.coverage)
        if (e.label == label) return &e;
    return nullptr;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file system of its own (another device than the home's) on the folder.
std::string mountScratch(const fs::path& folder) {
    if (::mount("vessiltane-volume", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") != 0)
        return "mounting " + folder.native() + ": " + std::strerror(errno);
    return "";
}

class OtherVolumes : public TestEnv {
protected:
    void TearDown() override {
        VolumeLook::setSilenceForTesting(std::nullopt);
        HelperProcess::setExecutableForTesting(std::nullopt);
        TestEnv::TearDown();
    }

    // A shell script standing in for the program's helper: what it prints is
    // the answer.
    void helperSays(const std::string& body) {
        const fs::path script = tmp() / ("helper-" + std::to_string(scripts_++));
        writeFile(script, "#!/bin/sh\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
        HelperProcess::setExecutableForTesting(script);
    }

    // The program's own helpers, each started through a script that first
    // notes the place it is asked about, a line each (see started()).
    void noteHelpers() {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        ASSERT_FALSE(ec) << ec.message();
        started_ = tmp() / "helpers-started";
        helperSays("printf '%s\\n' \"$5\" >> '" + started_.native() + "'\nexec '" + self.native() + "' \"$@\"");
    }

    // How many helpers noteHelpers() started for a place within the folder,
    // and in all.
    size_t started(const fs::path& within) const {
        size_t count = 0;
        for (const auto& place : startedPlaces())
            if (place == within.native() || place.rfind(within.native() + "/", 0) == 0) ++count;
        return count;
    }
    size_t startedInAll() const { return startedPlaces().size(); }

private:
    std::vector<std::string> startedPlaces() const {
        std::vector<std::string> out;
        if (!fs::exists(started_)) return out;
        const std::string text = readFile(started_);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

    int scripts_ = 0;
    fs::path started_;
};

bool holdsPath(const std::vector<ScanItem>& items, const fs::path& path) {
    return std::any_of(items.begin(), items.end(), [&](const ScanItem& i) {
        const std::string p = i.url.native();
        return p == path.native() || p.rfind(path.native() + "/", 0) == 0;
    });
}

bool names(const std::vector<std::string>& errors, const fs::path& place) {
    return std::count(errors.begin(), errors.end(), place.native() + ": not responding") == 1;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "; ";
    return out;
}

}  // namespace

TEST_F(OtherVolumes, AHealthyVolumeIsReadByAHelperAsItIsInPlace) {
    const fs::path backup = tmp() / "Volumes/Backup";
    makeFolders(backup);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (auto error = mountScratch(backup); !error.empty()) return error;
        Problems p;
        User::setUidForTesting(501);
        Volumes::setForTesting(std::vector<fs::path>{backup});
        allocateFile(backup / ".Trashes/501/film.mov", 8192);
        writeFile(backup / ".Trashes/501/Project/notes.txt", "notes");
        writeFile(backup / ".Trashes/stray.txt", "stray");
        makeFolders(backup / ".Trashes/502/theirs");
        p.expect(!VolumeLook::inPlace(backup), "the volume would be read in place");
        p.expect(VolumeLook::inPlace(home()) && VolumeLook::inPlace("/"), "the home or the startup volume goes to a helper");

        ScanToken token;
        const ScanReport report = Scanner::scanTrash(token, nullptr);
        p.expect(report.errors.empty(), "errors: " + (report.errors.empty() ? "" : report.errors.front()));
        const CoverageEntry* entry = coverage(report, "Trash on Backup");
        p.expect(entry && entry->status == CoverageEntry::Status::checked && entry->itemCount == 2 &&
                     entry->path == (backup / ".Trashes/501").native(),
                 "the volume's coverage entry");
        std::map<std::string, ScanItem> items;
        for (const auto& item : byId(report, "volume-trash").items) items[item.name] = item;
        const std::map<std::string, std::pair<std::string, Safety>> expected = {
            {"film.mov", {"Trash on Backup", Safety::review}},
            {"Project", {"Trash on Backup", Safety::review}},
            {"stray.txt", {"Shared trash on Backup", Safety::review}},
            {"502", {"Shared trash on Backup \u00B7 another user\u2019s trash", Safety::protected_}},
        };
        p.expect(items.size() == expected.size(), "items: " + std::to_string(items.size()));
        for (const auto& [name, want] : expected) {
            auto it = items.find(name);
            p.expect(it != items.end() && it->second.detail == want.first && it->second.safety == want.second,
                     "item " + name);
        }
        // The same sizes and objects as a reading in place.
        FS::SeenSet seen;
        for (const auto& e : Scanner::readVolumeTrash(backup / ".Trashes/501", backup / ".Trashes", seen).entries) {
            auto it = items.find(e.url.filename().native());
            p.expect(it != items.end() && it->second.url == e.url && it->second.size == e.size &&
                         it->second.measured && e.measured && *it->second.measured == *e.measured,
                     "as in place: " + e.url.native());
        }
        // What the helper measured is what a removal holds the items to.
        writeFile(backup / ".Trashes/stray.txt", "rewritten since the scan");
        const auto outcome = FS::remove({items["film.mov"], items["stray.txt"]}, false);
        p.expect(outcome.removed.size() == 1 && !fs::exists(backup / ".Trashes/501/film.mov"), "the film was not removed");
        p.expect(outcome.failures.size() == 1 && outcome.failures.front().second == FS::kChangedText,
                 "the rewritten file was not refused");

        const auto stats = FS::stats(backup);
        p.expect(stats && stats->total == Volumes::capacity(backup)->total, "the volume's capacity");
        // An ignored link on the volume covers where it leads.
        makeFolders(home() / "Documents");
        makeSymlink(home() / "Documents", backup / "Keep");
        p.expect(Ignores::add((backup / "Keep").native()) == Ignores::Edit::changed, "adding the entry");
        p.expect(Ignores::isIgnored(home() / "Documents/letter.txt", Ignores::RealPaths::fresh),
                 "the link's target is not ignored");
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

TEST_F(OtherVolumes, AVolumeThatStopsAnsweringIsNamedLeftOutAndHoldsNothingElse) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path nas = tmp() / "Volumes/NAS";
    const fs::path backup = tmp() / "Volumes/Backup";
    makeFolders(nas);
    makeFolders(backup);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (auto error = mountScratch(backup); !error.empty()) return error;
        StalledVolume stalled(nas);
        if (!stalled.error().empty()) return stalled.error();
        Problems p;
        VolumeLook::setSilenceForTesting(3000ms);
        User::setUidForTesting(501);
        Volumes::setForTesting(std::vector<fs::path>{nas, backup});
        allocateFile(home() / ".Trash/report.pdf", 4096);
        allocateFile(backup / ".Trashes/501/film.mov", 8192);

        // The first look meets the silence once...
        auto start = std::chrono::steady_clock::now();
        p.expect(Ignores::add((nas / "Keep").native()) == Ignores::Edit::changed, "adding an entry on the volume");
        const double first = secondsSince(start);
        p.expect(first >= 3.0 && first < 15.0, "the first look took " + std::to_string(first) + " s");

        // ...and no later one waits for it again, while its helper is blocked.
        for (int round = 0; round < 2; ++round) {
            start = std::chrono::steady_clock::now();
            ScanToken token;
            const ScanReport report = Scanner::scanTrash(token, nullptr);
            const double took = secondsSince(start);
            p.expect(took < 2.0, "a scan took " + std::to_string(took) + " s");
            p.expect(report.errors == std::vector<std::string>{nas.native() + ": not responding"},
                     "errors: " + (report.errors.empty() ? std::string("none") : report.errors.front()));
            const CoverageEntry* entry = coverage(report, "Trash on NAS");
            p.expect(entry && entry->status == CoverageEntry::Status::unreadable, "the volume's coverage entry");
            p.expect(report.categories.size() == 7, "categories");
            p.expect(byId(report, "user-trash").items.size() == 1, "the user's Trash");
            // A healthy volume beside it is read all the same.
            const auto& others = byId(report, "volume-trash").items;
            p.expect(others.size() == 1 && others.front().name == "film.mov", "the healthy volume's trash");
        }
        start = std::chrono::steady_clock::now();
        p.expect(!FS::stats(nas), "the stalled volume's capacity");
        p.expect(Ignores::isIgnored(nas / "Keep/x", Ignores::RealPaths::fresh), "the entry as written");
        p.expect(!Ignores::isIgnored(home() / "x", Ignores::RealPaths::fresh), "a path beside it");
        // A clean given items on the volume (listed before it stopped, say)
        // leaves them untouched and cleans the rest.
        ScanToken token;
        const ScanReport report = Scanner::scanTrash(token, nullptr);
        Cleaning::Request request;
        request.apply = true;
        request.forGood = byId(report, "user-trash").items;
        auto onTheVolume = [](const fs::path& url) {
            ScanItem item;
            item.url = url;
            item.name = url.filename().native();
            item.size = 100;
            return item;
        };
        request.forGood.push_back(onTheVolume(nas / ".Trashes/501/old.dmg"));
        request.toTrash.push_back(onTheVolume(nas / "film.mov"));
        request.toTrash.push_back(request.forGood.back());
        const Cleaning::Outcome outcome = Cleaning::run(request);
        p.expect(outcome.removedCount == 1 && !fs::exists(home() / ".Trash/report.pdf"), "the user's Trash was not emptied");
        p.expect(outcome.failures.size() == 2, "failures: " + std::to_string(outcome.failures.size()));
        for (const auto& f : outcome.failures)
            p.expect(f.reason == "Its volume is not responding", f.item.url.native() + ": " + f.reason);
        p.expect(secondsSince(start) < 2.0, "the rest took " + std::to_string(secondsSince(start)) + " s");
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A look at a volume that told nothing (its helper could not be started, or
// ended badly) does not show the volume answers: a cleaning leaves the items
// there alone, saying why, as acting on them in place could wait on the
// volume for good, and cleans the rest.
TEST_F(OtherVolumes, ACleaningWhoseLookAtAVolumeToldNothingLeavesItsItemsAlone) {
    const fs::path backup = tmp() / "Volumes/Backup";
    makeFolders(backup);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (auto error = mountScratch(backup); !error.empty()) return error;
        Problems p;
        User::setUidForTesting(501);
        writeFile(backup / "old.dmg", "image");
        writeFile(home() / ".Trash/report.pdf", "report");
        // Measured as a scan would have, so only the look keeps it.
        auto itemAt = [](const fs::path& url) {
            FS::Measured measured = FS::measureAlone(url);
            ScanItem item;
            item.url = url;
            item.name = url.filename().native();
            item.size = measured.size;
            item.measured = std::move(measured.object);
            return item;
        };
        for (const std::string helper : {"exit 3", "printf 'no answer'"}) {
            helperSays(helper);
            ScanToken token;
            Cleaning::Request request;
            request.apply = true;
            request.forGood = byId(Scanner::scanTrash(token, nullptr), "user-trash").items;
            request.forGood.push_back(itemAt(backup / "old.dmg"));
            const Cleaning::Outcome outcome = Cleaning::run(request);
            p.expect(fs::exists(backup / "old.dmg"), helper + ": the item on the volume was removed");
            p.expect(outcome.failures.size() == 1 && outcome.failures.front().item.url == backup / "old.dmg" &&
                         outcome.failures.front().reason == "Its volume could not be read",
                     helper + ": failures: " + std::to_string(outcome.failures.size()) +
                         (outcome.failures.empty() ? "" : ", " + outcome.failures.front().reason));
            p.expect(!fs::exists(home() / ".Trash/report.pdf"), helper + ": the rest was not cleaned");
            writeFile(home() / ".Trash/report.pdf", "report");
        }
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// Users mount shares anywhere: one at ~/Library/Caches/nas or ~/Downloads/share
// whose server went away is another volume inside the folders scanned. No
// scan, measurement or map looks at it (even its status waits on its server):
// it is no item, no part of a folder's size, and named as not responding.
TEST_F(OtherVolumes, ASilentShareInsideTheHomeIsNeverLookedAtAndIsNamed) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path caches = home() / "Library/Caches";
    const fs::path nas = caches / "nas";
    const fs::path share = home() / "Downloads/share";
    makeFolders(nas);
    makeFolders(share);
    writeFile(caches / "com.example.cache/cache.db", std::string(5000, 'c'));
    setTimes(caches / "com.example.cache", std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    allocateFile(home() / "Movies/film.mov", 600ll << 20);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalledNas(nas);
        if (!stalledNas.error().empty()) return stalledNas.error();
        StalledVolume stalledShare(share);
        if (!stalledShare.error().empty()) return stalledShare.error();
        Problems p;
        VolumeLook::setSilenceForTesting(1500ms);

        auto start = std::chrono::steady_clock::now();
        ScanToken token;
        const ScanReport junk = Scanner::scan(Catalog::systemJunk(), token, nullptr);
        p.expect(secondsSince(start) < 8, "the catalog scan took " + std::to_string(secondsSince(start)) + " s");
        const auto& userCaches = byId(junk, "user-caches").items;
        p.expect(holdsPath(userCaches, caches / "com.example.cache"), "the cache beside the share was not found");
        p.expect(!holdsPath(userCaches, nas), "the share is an item");
        p.expect(names(junk.errors, nas), "the catalog scan did not name the share: " + joined(junk.errors));

        start = std::chrono::steady_clock::now();
        const ScanReport large = Scanner::scanLargeAndOld({home()}, token, nullptr);
        p.expect(secondsSince(start) < 8, "Large & Old took " + std::to_string(secondsSince(start)) + " s");
        p.expect(large.categories.size() == 2 && large.categories[0].items.size() == 1, "the film was not found");
        for (const fs::path& place : {nas, share})
            p.expect(names(large.errors, place), "Large & Old did not name " + place.native() + ": " + joined(large.errors));

        // Sizes, the map and the listings leave the shares out, without waiting.
        start = std::chrono::steady_clock::now();
        FS::SeenSet seen;
        const int64_t cachesSize = FS::size(caches, seen);
        p.expect(cachesSize == FS::measureAlone(caches / "com.example.cache").size + 4096,
                 "the caches folder measured " + std::to_string(cachesSize));
        const SpaceNodeRef map = DiskMap::build(home(), 4, token, nullptr);
        p.expect(map && map->size > (600ll << 20), "the map");
        const auto children = ScanSupport::children(caches);
        p.expect(children == std::vector<fs::path>{caches / "com.example.cache"}, "the listing holds the share");
        p.expect(Scanner::directories(home() / "Downloads").empty(), "the share is a folder of Downloads");
        p.expect(secondsSince(start) < 2, "measuring took " + std::to_string(secondsSince(start)) + " s");
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share mounted where a catalog rule looks (the whole of ~/Downloads): the
// rule's place is read by a helper, which is given up on when it falls
// silent; the other rules are read as ever. Nor does any other look at the
// folder (the disk images in Downloads, the malware scan's hashes) wait on it.
TEST_F(OtherVolumes, ACatalogPlaceOnASilentShareIsReadByAHelperAndGivenUpOn) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path downloads = home() / "Downloads";
    const fs::path backup = home() / "Library/Caches";
    makeFolders(downloads);
    makeFolders(backup);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        Problems p;
        VolumeLook::setSilenceForTesting(1500ms);
        // A healthy volume there is read as in place, through the helper.
        if (auto error = mountScratch(backup); !error.empty()) return error;
        Volumes::setForTesting(std::vector<fs::path>{backup, downloads});
        writeFile(backup / "com.example.cache/cache.db", "cached");
        setTimes(backup / "com.example.cache", std::chrono::system_clock::now() - std::chrono::hours(48));
        p.expect(!VolumeLook::inPlace(backup), "the scratch volume is read in place");
        {
            StalledVolume stalled(downloads);
            if (!stalled.error().empty()) return stalled.error();
            auto start = std::chrono::steady_clock::now();
            ScanToken token;
            const ScanReport report = SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip);
            p.expect(secondsSince(start) < 8, "the scan took " + std::to_string(secondsSince(start)) + " s");
            p.expect(names(report.errors, downloads), "the share was not named: " + joined(report.errors));
            const auto& caches = byId(report, "user-caches").items;
            p.expect(caches.size() == 1 && caches.front().url == backup / "com.example.cache" &&
                         caches.front().measured && caches.front().size > 0,
                     "the cache on the healthy volume");
            for (const auto& entry : report.coverage)
                if (entry.path.rfind(downloads.native(), 0) == 0)
                    p.expect(entry.status == CoverageEntry::Status::unreadable, "coverage of " + entry.path);
            p.expect(ScanSupport::children(downloads).empty(), "the share was listed");
            start = std::chrono::steady_clock::now();
            MalwareScan::scan(token, nullptr);
            p.expect(secondsSince(start) < 8, "the malware scan took " + std::to_string(secondsSince(start)) + " s");
        }
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// The caches on a volume of their own: what an item holds that does not
// rebuild itself is looked at by the helper that reads the place, and still
// makes the item review; each item is measured whole, every time.
TEST_F(OtherVolumes, WhatACacheOnAnotherVolumeHoldsIsLookedAtThere) {
    const fs::path caches = home() / "Library/Caches";
    makeFolders(caches);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (auto error = mountScratch(caches); !error.empty()) return error;
        Problems p;
        Volumes::setForTesting(std::vector<fs::path>{caches});
        writeFile(caches / "JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData", "edits");
        writeFile(caches / "com.example.cache/cache.db", "cached");
        for (const char* name : {"JetBrains", "com.example.cache"})
            setTimes(caches / name, std::chrono::system_clock::now() - std::chrono::hours(48));
        p.expect(!VolumeLook::inPlace(caches), "the caches' volume is read in place");
        ScanToken token;
        const ScanReport report = Scanner::scan(Catalog::systemJunk(), token, nullptr);
        std::map<std::string, ScanItem> items;
        for (const auto& item : byId(report, "user-caches").items) items[item.name] = item;
        p.expect(items.count("JetBrains") && items["JetBrains"].safety == Safety::review &&
                     items["JetBrains"].detail ==
                         "~/Library/Caches/JetBrains \u00B7 Holds an editor's local history at "
                         "IntelliJIdea2024.1/LocalHistory: the only record of edits not yet committed, lost once "
                         "it is removed",
                 "the history on the other volume: " + items["JetBrains"].detail);
        p.expect(items.count("com.example.cache") && items["com.example.cache"].safety == Safety::safe,
                 "the plain cache on the other volume");
        // Each measured whole, not as its folder alone.
        for (const char* name : {"JetBrains", "com.example.cache"}) {
            const int64_t whole = sizeAsMeasured(caches / name);
            p.expect(items.count(name) && items[name].size == whole,
                     std::string(name) + " measured " + std::to_string(items[name].size) + " of " +
                         std::to_string(whole));
        }
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share that lists its entries and then holds every look at one of them
// (a disk image in ~/Downloads, a Photos library in ~/Pictures): no check
// looks in place at what lies on it, each scan ends within its silence, and
// the share is named.
TEST_F(OtherVolumes, WhatAShareListsIsNeverLookedAtInPlace) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path downloads = home() / "Downloads";
    const fs::path pictures = home() / "Pictures";
    makeFolders(downloads);
    makeFolders(pictures);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume downloadsShare(downloads, StalledVolume::Answers::freeSpaceAndListing);
        if (!downloadsShare.error().empty()) return downloadsShare.error();
        StalledVolume picturesShare(pictures, StalledVolume::Answers::freeSpaceAndListing);
        if (!picturesShare.error().empty()) return picturesShare.error();
        Problems p;
        VolumeLook::setSilenceForTesting(1500ms);
        User::setUidForTesting(501);
        Volumes::setForTesting(std::vector<fs::path>{downloads, pictures});

        auto start = std::chrono::steady_clock::now();
        p.expect(Detectors::unusedDiskImages().items.empty(), "a disk image on the share is an item");
        p.expect(Detectors::photoSyncCaches().items.empty(), "photo sync caches");
        p.expect(secondsSince(start) < 1, "the detectors took " + std::to_string(secondsSince(start)) + " s");

        start = std::chrono::steady_clock::now();
        ScanToken token;
        const ScanReport junk = SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip);
        p.expect(secondsSince(start) < 6, "the scan took " + std::to_string(secondsSince(start)) + " s");
        p.expect(names(junk.errors, downloads), "the scan did not name the share: " + joined(junk.errors));
        for (const auto& category : junk.categories)
            p.expect(!holdsPath(category.items, downloads), category.id + " holds an item on the share");

        start = std::chrono::steady_clock::now();
        ScanToken trashToken;
        const ScanReport trash = Scanner::scanTrash(trashToken, nullptr);
        p.expect(secondsSince(start) < 6, "the trash scan took " + std::to_string(secondsSince(start)) + " s");
        p.expect(byId(trash, "photos-trash").items.empty(), "the Photos library on the share");
        p.expect(names(trash.errors, pictures), "the trash scan did not name the share: " + joined(trash.errors));
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// Silent shares inside the home met one after another by the scans of one
// run (a catalog place, a walk, the volume trashes) cost one silence in all:
// the first meeting asks every volume inside the home at once, and each later
// look at a silent one within the run answers at once, with the same line.
// A run of its own asks again. Each share's helper is started once a run:
// the wait is told in silences, as starting helpers and scanning take their
// own time on a busy machine.
TEST_F(OtherVolumes, SilentSharesInsideTheHomeCostOneSilenceARun) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<fs::path> shares = {home() / "Downloads",      home() / "Documents", home() / "Desktop",
                                          home() / "Library/Caches/nas", home() / "Music", home() / "Pictures"};
    for (const auto& share : shares) makeFolders(share);
    allocateFile(home() / "Movies/film.mov", 600ll << 20);
    noteHelpers();
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        std::vector<std::unique_ptr<StalledVolume>> stalled;
        for (const auto& share : shares) {
            stalled.push_back(std::make_unique<StalledVolume>(share));
            if (!stalled.back()->error().empty()) return stalled.back()->error();
        }
        Problems p;
        constexpr auto kSilence = 3000ms;
        const double silence = std::chrono::duration<double>(kSilence).count();
        VolumeLook::setSilenceForTesting(kSilence);
        User::setUidForTesting(501);
        Volumes::setForTesting(shares);
        auto eachStartedOnce = [&](const std::string& when) {
            for (const auto& share : shares)
                p.expect(started(share) == 1, when + ": helpers started for " + share.native() + ": " +
                                                  std::to_string(started(share)));
            p.expect(startedInAll() == shares.size(), when + ": helpers started: " + std::to_string(startedInAll()));
        };

        auto start = std::chrono::steady_clock::now();
        ScanToken token;
        std::vector<std::string> errors;
        for (const ScanReport& report : {SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip),
                                         Scanner::scanLargeAndOld({home()}, token, nullptr),
                                         Scanner::scanTrash(token, nullptr)})
            for (const auto& error : report.errors)
                if (std::find(errors.begin(), errors.end(), error) == errors.end()) errors.push_back(error);
        const double took = secondsSince(start);
        p.expect(took >= silence && took < 2 * silence, "the run took " + std::to_string(took) + " s");
        eachStartedOnce("the run");
        for (const auto& share : shares) p.expect(names(errors, share), "not named: " + share.native());
        p.expect(errors.size() == shares.size(), "errors: " + joined(errors));

        // A later look in the run answers at once, with the same line.
        start = std::chrono::steady_clock::now();
        const auto again = VolumeLook::capacities(shares, &token);
        p.expect(secondsSince(start) < 0.5, "the later look took " + std::to_string(secondsSince(start)) + " s");
        eachStartedOnce("the later look");
        for (size_t i = 0; i < shares.size(); ++i)
            p.expect(again[i].notResponding && again[i].failure == shares[i].native() + ": not responding",
                     "the later look at " + shares[i].native() + ": " + again[i].failure);

        // The servers are gone (the kernel now fails every request at once,
        // and the helpers left behind end): the run still knows its volumes
        // as silent, a new run asks again and hears them.
        for (const auto& volume : stalled) ::kill(volume->server(), SIGKILL);
        p.expect(childProcessesEnded(10s), "the helpers left behind did not end");
        p.expect(VolumeLook::capacities({shares.front()}, &token).front().notResponding, "the run forgot");
        ScanToken later;
        const auto asked = VolumeLook::capacities(shares, &later);
        for (size_t i = 0; i < shares.size(); ++i)
            p.expect(!asked[i].notResponding, "a new run did not ask " + shares[i].native() + " again");
        for (const auto& share : shares) p.expect(started(share) == 2, "the new run's helpers for " + share.native());
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share that answers a question about itself (its free space) but holds the
// listing of the user's trash folder on it: the look is given up on at the
// request it holds, within the silence, however readily the volume answers
// other requests meanwhile.
TEST_F(OtherVolumes, AHalfSilentVolumeIsGivenUpOnAtTheRequestItHolds) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path half = tmp() / "Volumes/Half";
    makeFolders(half);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        StalledVolume stalled(half, StalledVolume::Answers::freeSpaceAndTrashFolders, 501);
        if (!stalled.error().empty()) return stalled.error();
        Problems p;
        VolumeLook::setSilenceForTesting(1500ms);
        User::setUidForTesting(501);
        Volumes::setForTesting(std::vector<fs::path>{half});
        allocateFile(home() / ".Trash/report.pdf", 4096);
        // It answers: its free space is read.
        p.expect(FS::stats(half).has_value(), "its free space is not read");
        const auto start = std::chrono::steady_clock::now();
        ScanToken token;
        const ScanReport report = Scanner::scanTrash(token, nullptr);
        p.expect(secondsSince(start) < 6, "the scan took " + std::to_string(secondsSince(start)) + " s");
        p.expect(report.errors == std::vector<std::string>{half.native() + ": not responding"},
                 "errors: " + joined(report.errors));
        p.expect(byId(report, "user-trash").items.size() == 1, "the user's Trash");
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// Fifty shares whose servers went away: a cleaning with items on each, and a
// trash scan, wait one silence in all, not fifty, each share's helper started
// once; a stop ends the wait at once, even while the helpers are started.
TEST_F(OtherVolumes, FiftySilentVolumesCostOneSilenceAndAStopEndsTheWaitAtOnce) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    constexpr int kVolumes = 50;
    // Each set is met fresh: a volume given up on answers at once afterwards.
    auto volumes = [&](const std::string& set) {
        std::vector<fs::path> out;
        for (int k = 0; k < kVolumes; ++k) out.push_back(tmp() / "Volumes" / (set + std::to_string(k)));
        for (const auto& v : out) makeFolders(v);
        return out;
    };
    const auto forCleaning = volumes("Clean"), forScan = volumes("Scan"), forStop = volumes("Stop");
    noteHelpers();
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        std::vector<std::unique_ptr<StalledVolume>> stalled;
        for (const auto* set : {&forCleaning, &forScan, &forStop})
            for (const auto& v : *set) {
                stalled.push_back(std::make_unique<StalledVolume>(v));
                if (!stalled.back()->error().empty()) return stalled.back()->error();
            }
        Problems p;
        // Long enough that starting fifty helpers on a busy machine stays
        // well within one.
        constexpr auto kSilence = 3000ms;
        const double silence = std::chrono::duration<double>(kSilence).count();
        VolumeLook::setSilenceForTesting(kSilence);
        User::setUidForTesting(501);
        writeFile(home() / ".Trash/report.pdf", "report");
        auto request = [&](const std::vector<fs::path>& set) {
            Cleaning::Request r;
            for (const auto& v : set) {
                ScanItem item;
                item.url = v / ".Trashes/501/old.dmg";
                item.name = "old.dmg";
                item.size = 100;
                r.forGood.push_back(item);
            }
            return r;
        };
        auto eachStartedOnce = [&](const std::vector<fs::path>& set, const std::string& what) {
            for (const auto& v : set)
                p.expect(started(v) == 1, what + ": helpers started for " + v.native() + ": " + std::to_string(started(v)));
        };

        auto start = std::chrono::steady_clock::now();
        const Cleaning::Outcome cleaned = Cleaning::run(request(forCleaning));
        double took = secondsSince(start);
        p.expect(took >= silence && took < 2 * silence, "the cleaning took " + std::to_string(took) + " s");
        eachStartedOnce(forCleaning, "the cleaning");
        p.expect(cleaned.failures.size() == size_t(kVolumes), "failures: " + std::to_string(cleaned.failures.size()));
        for (const auto& f : cleaned.failures) p.expect(f.reason == "Its volume is not responding", f.reason);

        Volumes::setForTesting(forScan);
        start = std::chrono::steady_clock::now();
        ScanToken token;
        const ScanReport report = Scanner::scanTrash(token, nullptr);
        took = secondsSince(start);
        p.expect(took >= silence && took < 2 * silence, "the trash scan took " + std::to_string(took) + " s");
        eachStartedOnce(forScan, "the trash scan");
        p.expect(startedInAll() == size_t(2 * kVolumes), "helpers started: " + std::to_string(startedInAll()));
        p.expect(report.errors.size() == size_t(kVolumes), "errors: " + std::to_string(report.errors.size()));
        p.expect(byId(report, "user-trash").items.size() == 1, "the user's Trash");

        ScanToken stop;
        std::atomic<bool> cancelled{false};
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            cancelledAt = std::chrono::steady_clock::now();
            cancelled = true;
            stop.cancel();
        });
        const Cleaning::Outcome stopped = Cleaning::run(request(forStop), &stop);
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        const double afterStop = std::chrono::duration<double>(ended - cancelledAt).count();
        p.expect(cancelled && afterStop < 0.5, "the cleaning ended " + std::to_string(afterStop) + " s after the stop");
        p.expect(stopped.stopped && stopped.removedCount == 0 && stopped.notTried == kVolumes, "the stopped cleaning");
        p.expect(fs::exists(home() / ".Trash/report.pdf"), "the stopped cleaning removed something");
        return p.text();
    }, std::chrono::seconds(300));
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A healthy volume is always read: the helper's second thread may say
// "alive" before and after the answer's end, the helper may linger long
// after it (closing what it read on a slow volume waits on the volume), and
// the user's own trash folder there may be a link (listed as such, never
// followed).
TEST_F(OtherVolumes, AHealthyVolumeIsReadWhateverTheHelperDoesAfterItsAnswerOrHowItsTrashIsMade) {
    const fs::path volume = tmp() / "Volumes/Backup";
    auto records = [](std::initializer_list<std::vector<std::string_view>> list) {
        std::string out;
        for (const auto& fields : list) HelperRecords::append(out, fields);
        return out;
    };
    const std::string alive = records({{HelperRecords::kAlive}}), end = records({{HelperRecords::kEnd}});
    VolumeLook::setSilenceForTesting(1000ms);
    const VolumeLook::Ask trash{LookProtocol::Kind::volumeTrash, volume,
                                {(volume / ".Trashes/501").native(), (volume / ".Trashes").native()}};
    auto inPlace = [] { return PlaceLook{}; };
    helperSays("printf '%s' '" + records({{"place", (volume / ".Trashes/501").native(), "0", "2", "0"}}) + alive + end +
               alive + alive + "'");
    ScanToken token;
    auto looked = VolumeLook::place(trash, &token, inPlace);
    ASSERT_TRUE(looked.answer) << looked.failure;
    ASSERT_EQ(looked.answer->places.size(), 1u);
    EXPECT_EQ(looked.answer->places.front().count, 2);
    // Its answer whole, it goes on talking, then falls silent for longer
    // than the silence and never ends: the answer is taken at once.
    helperSays("printf '%s' '" + alive + records({{"capacity", "1000", "500", ""}}) + alive + end + alive +
               "12:5:entry,1:/,,'; exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    auto capacity = VolumeLook::capacity(volume);
    EXPECT_LT(secondsSince(start), 0.9);
    ASSERT_TRUE(capacity.answer) << capacity.failure;
    EXPECT_EQ(capacity.answer->total, 1000);
    // What comes before the end must be an answer.
    helperSays("printf '%s' '" + records({{"place", (volume / ".Trashes/501").native(), "0", "0", "0"}, {"entry", "0"}}) +
               end + "'");
    looked = VolumeLook::place(trash, &token, inPlace);
    EXPECT_FALSE(looked.answer);
    EXPECT_FALSE(looked.notResponding) << looked.failure;
    HelperProcess::setExecutableForTesting(std::nullopt);

    const fs::path backup = tmp() / "Volumes/Linked";
    makeFolders(backup);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        if (auto error = mountScratch(backup); !error.empty()) return error;
        Problems p;
        User::setUidForTesting(501);
        Volumes::setForTesting(std::vector<fs::path>{backup});
        makeFolders(home() / "Documents");
        makeSymlink(home() / "Documents", backup / ".Trashes/501");
        writeFile(backup / ".Trashes/stray.txt", "stray");
        ScanToken token;
        const ScanReport report = Scanner::scanTrash(token, nullptr);
        p.expect(report.errors.empty(), "errors: " + joined(report.errors));
        const CoverageEntry* entry = coverage(report, "Trash on Linked");
        p.expect(entry && entry->status == CoverageEntry::Status::linked, "the linked trash folder's coverage");
        const auto& items = byId(report, "volume-trash").items;
        p.expect(items.size() == 1 && items.front().name == "stray.txt", "items");
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}
