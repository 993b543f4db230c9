// Volumes other than the startup volume and the home's are read by a helper
// process: a healthy one is read as it would be in place, and one whose
// server stopped answering is named, left out, and holds nothing else.
#include "engine/volume_look.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <map>

#include "engine/cleaning.h"
#include "engine/fs.h"
#include "engine/ignores.h"
#include "engine/scanner_trash.h"
#include "platform/user.h"
#include "platform/volumes.h"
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
        TestEnv::TearDown();
    }
};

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
            p.expect(it != items.end() && it->second.url == e.url && it->second.size == e.measured.size &&
                         it->second.measured && e.measured.object && *it->second.measured == *e.measured.object,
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
