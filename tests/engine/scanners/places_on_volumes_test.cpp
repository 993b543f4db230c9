// The places the program reads (the catalog's, the Trash, Mail's, the
// browsers', the cloud drives') may each have a volume mounted on them. A
// healthy one is read there, whatever kind it is; one that stops answering,
// or answers too slowly, is named and left out, and holds no run.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/removal/cleaning.h"
#include "engine/scanners/scan_support.h"
#include "engine/scanners/scanner_extras.h"
#include "engine/scanners/scanner_large_old.h"
#include "engine/scanners/scanner_trash.h"
#include "engine/scanners/system_junk.h"
#include "engine/volume_look/asking.h"
#include "modules/protection/extensions.h"
#include "modules/protection/malware_scan.h"
#include "support/bind_mount.h"
#include "support/measured.h"
#include "support/mount_namespace.h"
#include "support/stalled_volume.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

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

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "; ";
    return out;
}

class PlacesOnVolumes : public TestEnv {
protected:
    void TearDown() override {
        VolumeLook::setSilenceForTesting(std::nullopt);
        VolumeLook::setBudgetForTesting(std::nullopt);
        TestEnv::TearDown();
    }
};

}  // namespace

// A healthy volume at a place the program reads is read there, whatever kind
// it is: a tmpfs (another device, read by a helper), a folder bound there, or
// the folder bound onto itself (the home's own device, met as a mount on the
// way). What it holds is offered as the same files are without the mount,
// measured whole, and a clean removes it.
TEST_F(PlacesOnVolumes, AHealthyVolumeAtAPlaceTheProgramReadsIsReadAsWithoutTheMount) {
    const fs::path caches = home() / "Library/Caches", downloads = home() / "Downloads";
    const fs::path elsewhere = tmp() / "elsewhere";
    enum class Kind { none, tmpfs, boundOntoItself, boundFromElsewhere };
    struct Case {
        const char* what;
        fs::path place;
        Kind kind;
    };
    const Case cases[] = {
        {"a tmpfs at ~/Library/Caches", caches, Kind::tmpfs},
        {"a tmpfs at ~/Downloads", downloads, Kind::tmpfs},
        {"~/Downloads bound onto itself", downloads, Kind::boundOntoItself},
        {"~/Library/Caches bound onto itself", caches, Kind::boundOntoItself},
        {"a folder bound at ~/Library/Caches", caches, Kind::boundFromElsewhere},
        {"a folder bound at ~/Downloads", downloads, Kind::boundFromElsewhere},
    };
    // What a place holds: two old caches (folders measured side by side,
    // on more than one thread) and an old disk image, which the caches' rule
    // and the downloads' rule each offer where they look.
    auto fill = [&](const fs::path& place) {
        const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 40);
        writeFile(place / "com.example.cache/cache.db", std::string(5000, 'c'));
        setTimes(place / "com.example.cache", old);
        writeFile(place / "com.example.other/data/index.db", std::string(7000, 'i'));
        setTimes(place / "com.example.other", old);
        writeFile(place / "old.dmg", std::string(9000, 'd'));
        setTimes(place / "old.dmg", old);
    };
    // The items offered at the place, by their names there.
    auto offeredAt = [](const ScanReport& report, const fs::path& place) {
        std::set<std::string> names;
        for (const auto& category : report.categories)
            for (const auto& item : category.items)
                if (item.url.parent_path() == place && item.measured && item.size > 0)
                    names.insert(item.url.filename().native());
        return names;
    };
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        Problems p;
        VolumeLook::setSilenceForTesting(3000ms);
        std::map<std::string, std::set<std::string>> without;
        for (const fs::path& place : {caches, downloads}) {
            makeFolders(place);
            fill(place);
            ScanToken token;
            without[place.native()] = offeredAt(SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip), place);
            fs::remove_all(place);
        }
        p.expect(without[caches.native()] == std::set<std::string>{"com.example.cache", "com.example.other", "old.dmg"} &&
                     without[downloads.native()] == std::set<std::string>{"old.dmg"},
                 "without a mount the places offer something else");

        for (const Case& c : cases) {
            makeFolders(c.place);
            makeFolders(elsewhere);
            std::unique_ptr<BindMount> bound;
            if (c.kind == Kind::tmpfs) {
                if (::mount("vessiltane-tmpfs", c.place.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") != 0)
                    return std::string("mounting a tmpfs: ") + std::strerror(errno);
            } else {
                bound = std::make_unique<BindMount>(c.kind == Kind::boundOntoItself ? c.place : elsewhere, c.place);
                if (!bound->mounted()) return "binding: " + bound->error();
            }
            fill(c.place);
            ScanToken token;
            const ScanReport report = SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip);
            const std::set<std::string> offered = offeredAt(report, c.place);
            p.expect(offered == without[c.place.native()], std::string(c.what) + ": offered " +
                                                               std::to_string(offered.size()) + " items; errors: " +
                                                               joined(report.errors));
            // Measured whole, as a walk of the place by itself finds them.
            for (const auto& category : report.categories)
                for (const auto& item : category.items)
                    if (item.url.parent_path() == c.place)
                        p.expect(item.size == sizeAsMeasured(item.url),
                                 std::string(c.what) + ": " + item.url.filename().native() + " measured " +
                                     std::to_string(item.size) + " of " + std::to_string(sizeAsMeasured(item.url)));
            for (const auto& entry : report.coverage)
                if (entry.path == c.place.native() || fs::path(entry.path).parent_path() == c.place)
                    p.expect(entry.status != CoverageEntry::Status::unreadable,
                             std::string(c.what) + ": " + entry.path + " is unreadable");
            Cleaning::Request request;
            for (const auto& category : report.categories)
                for (const auto& item : category.items)
                    if (item.url.parent_path() == c.place) request.forGood.push_back(item);
            const Cleaning::Outcome outcome = Cleaning::run(request);
            p.expect(outcome.failures.empty() && outcome.removedCount == int64_t(request.forGood.size()),
                     std::string(c.what) + ": the clean failed" +
                         (outcome.failures.empty() ? "" : ": " + outcome.failures.front().reason));
            for (const auto& name : offered)
                p.expect(!fs::exists(c.place / name), std::string(c.what) + ": " + name + " is still there");
            bound.reset();
            if (c.kind == Kind::tmpfs) ::umount2(c.place.c_str(), MNT_DETACH);
            fs::remove_all(c.place);
            fs::remove_all(elsewhere);
        }
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A volume at a place the program reads that cannot be read there (its top
// folder is closed to the user) is named with the reason, not only marked
// unreadable.
TEST_F(PlacesOnVolumes, AVolumeAtAPlaceThatCannotBeReadIsNamedWithTheReason) {
    const fs::path caches = home() / "Library/Caches", closed = tmp() / "closed";
    makeFolders(caches);
    makeFolders(closed);
    ::chmod(closed.c_str(), 0700);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        BindMount bound(closed, caches);
        if (!bound.mounted()) return "binding: " + bound.error();
        return inUnprivilegedChild([&]() -> std::string {
            ScanToken token;
            const ScanReport report = SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip);
            const std::string line = caches.native() + ": could not be read (" + std::strerror(EACCES) + ")";
            if (std::count(report.errors.begin(), report.errors.end(), line) != 1) return "errors: " + joined(report.errors);
            return "";
        });
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// The fixed places the program reads first, each with a share mounted on
// it: one that does not answer at all, one that lists its top folder and
// then holds every look at what it listed, one that answers every request
// late, and a healthy volume (a tmpfs, another device: read by a helper).
// Each scan ends within the bound (the silence, or the run's budget for the
// volume) and names a share that holds it, the rest of the report intact;
// what a healthy volume holds is offered, and a clean removes it.
TEST_F(PlacesOnVolumes, EachFixedPlaceIsReadWhereItLiesWithinTheBound) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path chrome = home() / "Library/Application Support/Google/Chrome";
    struct Place {
        const char* what;
        fs::path place;
        std::string file;      // what a healthy volume there holds, below the place
        std::string category;  // where the scan offers it
        std::string name;      // and as what
    };
    const Place places[] = {
        {"the user's Trash", home() / ".Trash", "report.pdf", "user-trash", "report.pdf"},
        {"Mail's folder", home() / "Library/Mail", "V10/MailData/Trash.mbox/mbox", "mail-trash", "Trash"},
        {"the iCloud Drive trash", home() / "Library/Mobile Documents/.Trash", "notes.txt", "icloud-trash", "notes.txt"},
        {"the cloud drives' folder", home() / "Library/CloudStorage", "Dropbox/.Trash/old.zip", "cloud-trash", "old.zip"},
        {"a browser's folder", chrome, "Default/History", "chromium-chrome", "Browsing History"},
    };
    enum class Share { silent, listsThenHolds, late, healthy };
    const Share shares[] = {Share::silent, Share::listsThenHolds, Share::late, Share::healthy};
    // The scan that reads the place: the Trash Bins scan, or the browsers'.
    auto scan = [&](const Place& p, const ScanToken& token) {
        if (p.place != chrome) return Scanner::scanTrash(token, nullptr);
        ScanReport report;
        report.categories = Scanner::chromiumCategories(token, report.errors);
        return report;
    };
    for (const Place& p : places) makeFolders(p.place);
    // A healthy volume's helper answers within the silence, a share that
    // lists and then holds falls silent within the budget, and a late one
    // keeps talking until the budget ends, however long a helper takes to
    // start on a busy machine (a second and more).
    constexpr auto kSilence = 3000ms, kBudget = 6000ms;
    const double bound = std::chrono::duration<double>(kBudget + kSilence).count();
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        Problems problems;
        VolumeLook::setSilenceForTesting(kSilence);
        VolumeLook::setBudgetForTesting(kBudget);
        for (const Place& p : places)
            for (Share share : shares) {
                const std::string what = std::string(p.what) + (share == Share::silent           ? " on a silent share"
                                                                : share == Share::listsThenHolds ? " on a share that lists, then holds"
                                                                : share == Share::late           ? " on a share that answers late"
                                                                                                 : " on a healthy volume");
                std::unique_ptr<StalledVolume> stalled;
                if (share == Share::healthy) {
                    if (::mount("vessiltane-tmpfs", p.place.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m") != 0)
                        return std::string("mounting a tmpfs: ") + std::strerror(errno);
                    writeFile(p.place / p.file, std::string(3000, 'x'));
                } else {
                    const auto answers = share == Share::silent         ? StalledVolume::Answers::nothing
                                         : share == Share::listsThenHolds ? StalledVolume::Answers::freeSpaceAndListing
                                                                          : StalledVolume::Answers::everythingLate;
                    stalled = std::make_unique<StalledVolume>(p.place, answers, 501, 300ms);
                    if (!stalled->error().empty()) return stalled->error();
                }
                const auto start = std::chrono::steady_clock::now();
                ScanToken token;
                const ScanReport report = scan(p, token);
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::vector<const ScanItem*> there;
                for (const auto& category : report.categories)
                    for (const auto& item : category.items)
                        if (item.url.native().rfind(p.place.native() + "/", 0) == 0) there.push_back(&item);
                if (share == Share::healthy) {
                    problems.expect(report.errors.empty(), what + ": errors: " + joined(report.errors));
                    const bool offered = there.size() == 1 && there.front()->name == p.name && there.front()->measured &&
                                         there.front()->size > 0;
                    problems.expect(offered, what + ": " + std::to_string(there.size()) + " items offered");
                    if (offered) {
                        Cleaning::Request request;
                        request.forGood.push_back(*there.front());
                        const Cleaning::Outcome outcome = Cleaning::run(request);
                        problems.expect(outcome.removedCount == 1 && !fs::exists(there.front()->url),
                                        what + ": the clean did not remove it");
                    }
                    ::umount2(p.place.c_str(), MNT_DETACH);
                } else {
                    problems.expect(took < bound, what + ": the scan took " + std::to_string(took) + " s");
                    const std::string named =
                        p.place.native() + (share == Share::late ? ": too slow, left out" : ": not responding");
                    problems.expect(std::count(report.errors.begin(), report.errors.end(), named) == 1,
                                    what + ": not named: " + joined(report.errors));
                    problems.expect(there.empty(), what + ": an item on the share is offered");
                    if (p.place != chrome) problems.expect(report.categories.size() == 7, what + ": categories");
                    // The checks that read no other volume leave it out as
                    // quickly, and name it when it does not answer at all (a
                    // late one still answers the one look they make).
                    if (p.place == chrome) {
                        ScanToken run;
                        auto token = std::make_shared<ScanToken>();
                        for (const ScanReport& other : {MalwareScan::scan(run, nullptr), Extensions::scan(token, nullptr)}) {
                            problems.expect(share != Share::silent ||
                                                std::count(other.errors.begin(), other.errors.end(), named) == 1,
                                            what + ": the adware check or the extensions did not name it: " + joined(other.errors));
                        }
                        const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                        problems.expect(all < 2 * bound, what + ": the other checks took " + std::to_string(all - took) + " s");
                    }
                }
            }
        return problems.text();
    }, std::chrono::seconds(240));
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// A share that answers every request, each late, never counts as silent: the
// run's budget for it bounds the wait. Past the budget it is named and left
// out as a silent one is, and the run's later looks at it answer at once;
// within the budget (a share a little slow) what it holds is read as ever.
TEST_F(PlacesOnVolumes, AShareThatAnswersLateHasTheRunsBudgetAndNoMore) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path caches = home() / "Library/Caches";
    makeFolders(caches);
    NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        Problems p;
        // The late share's first answer, and every later one, come well
        // within the silence, however long its helper takes to start.
        constexpr auto kSilence = 2000ms, kBudget = 3500ms;
        VolumeLook::setSilenceForTesting(kSilence);
        VolumeLook::setBudgetForTesting(kBudget);
        auto offered = [&](const ScanReport& report) {
            size_t count = 0;
            for (const auto& category : report.categories)
                for (const auto& item : category.items)
                    if (item.url.parent_path() == caches) ++count;
            return count;
        };
        {
            StalledVolume late(caches, StalledVolume::Answers::everythingLate, 501, 400ms);
            if (!late.error().empty()) return late.error();
            const auto start = std::chrono::steady_clock::now();
            ScanToken token;
            std::vector<std::string> errors;
            for (const ScanReport& report : {SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip),
                                             Scanner::scanLargeAndOld({home()}, token, nullptr),
                                             Scanner::scanTrash(token, nullptr)}) {
                p.expect(offered(report) == 0, "an item on the share is offered");
                for (const auto& error : report.errors) ScanSupport::addOnce(errors, error);
            }
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            p.expect(took < std::chrono::duration<double>(kBudget + kSilence).count(),
                     "the run took " + std::to_string(took) + " s");
            p.expect(errors == std::vector<std::string>{caches.native() + ": too slow, left out"}, "errors: " + joined(errors));
            // Its items, had the run been given them, are left alone at once.
            ScanItem item;
            item.url = caches / "com.example.cache1";
            item.name = "com.example.cache1";
            Cleaning::Request request;
            request.forGood.push_back(item);
            const auto cleaned = std::chrono::steady_clock::now();
            const Cleaning::Outcome outcome = Cleaning::run(request, &token);
            p.expect(outcome.failures.size() == 1 && outcome.failures.front().reason == "Its volume is too slow, left out",
                     "the item on the share was not left alone");
            p.expect(std::chrono::steady_clock::now() - cleaned < 500ms, "the clean waited on the share");
        }
        {
            StalledVolume littleSlow(caches, StalledVolume::Answers::everythingLate, 501, 2ms);
            if (!littleSlow.error().empty()) return littleSlow.error();
            // A user's silence and budget: a share a little slow is read
            // within them however busy the machine.
            VolumeLook::setSilenceForTesting(std::nullopt);
            VolumeLook::setBudgetForTesting(std::nullopt);
            ScanToken token;
            const ScanReport report = SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip);
            p.expect(report.errors.empty(), "errors: " + joined(report.errors));
            p.expect(offered(report) == 7, "the seven caches were not offered: " + std::to_string(offered(report)));
        }
        return p.text();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
    EXPECT_EQ(run.failure, "");
}
