/*
 * Tests Scanner::scanLargeAndOld and its helpers Scanner::months and Scanner::directories. The
 * fixture pins the clock to a fixed whole second and builds files with exact allocated sizes and
 * modification times relative to it. Each scan returns a ScanReport whose categories[0] holds
 * large files and categories[1] holds old files. The tests cover size and age thresholds, the
 * paths the walk must not enter, ordering and cutting of the lists, progress and entry limits set
 * through LargeOldLimits, cancellation from the callback and from another thread, and the age and
 * folder helpers.
 */
#include "engine/scanners/scanner_large_old.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/locale_text.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int64_t MiB = 1024 * 1024;
constexpr auto kDay = std::chrono::hours(24);

class LargeOld : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // The lambda reads the member now on every call, so the scanner's idea of the current time
        // is always this fixture's value.
        Clock::setForTesting([this] { return now; });
    }

    // A file occupying exactly the given allocated size, modified the given
    // time before now. The file system may add blocks of its own (extent
    // blocks), so the request is lowered by what it added.
    fs::path file(const fs::path& path, int64_t bytes, Clock::TimePoint::duration age) {
        // If the file system adds blocks, the next request is lowered by the excess. For example,
        // asking for 100 MiB and getting 100 MiB + 4096 means the next request is 100 MiB − 4096.
        // At most four attempts are made.
        int64_t request = bytes;
        for (int attempt = 0; attempt < 4; ++attempt) {
            allocateFile(path, request);
            int64_t got = lstatFacts(path)->allocatedSize;
            if (got == bytes) break;
            request -= got - bytes;
        }
        // This checks after the loop that the size really converged, so a threshold test never
        // runs on a wrong size.
        EXPECT_EQ(lstatFacts(path)->allocatedSize, bytes) << path;
        // The time is set after allocating, so the writes that allocation makes cannot change the
        // modification time.
        setTimes(path, now - age);
        return path;
    }

    // Many empty files, quickly.
    static void touchMany(const fs::path& folder, int count) {
        makeFolders(folder);
        for (int i = 0; i < count; ++i) {
            // Opening with O_CREAT and closing at once creates an empty file without writing data,
            // which keeps thousands of files cheap.
            int fd = ::open((folder / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }

    ScanReport scan(const std::vector<fs::path>& roots, const Scanner::LargeOldLimits& limits = {}) {
        ScanToken token;
        return Scanner::scanLargeAndOld(roots, token, nullptr, limits);
    }

    static std::vector<std::string> names(const ScanCategory& c) {
        std::vector<std::string> out;
        for (const auto& i : c.items) out.push_back(i.name);
        return out;
    }

    // A whole second, so times written with utimensat compare exactly.
    Clock::TimePoint now = Clock::TimePoint(std::chrono::seconds(1'750'000'000));
};

}  // namespace

TEST_F(LargeOld, SizeAndAgeThresholds) {
    fs::path movies = home() / "Movies";
    // 500 MiB counts as large, and a large file is not listed as old however old it is.
    file(movies / "exactly-500.mov", 500 * MiB, 5 * 365 * kDay);   // large, and so never old
    file(movies / "just-under-500.mov", 500 * MiB - 4096, 366 * kDay);
    file(movies / "exactly-100-366d.mov", 100 * MiB, 366 * kDay);
    file(movies / "exactly-100-364d.mov", 100 * MiB, 364 * kDay);
    // Exactly 365 days is not old, but one second more is, so the cutoff is strict.
    file(movies / "at-cutoff.mov", 100 * MiB, 365 * kDay);                // not strictly before the cutoff
    file(movies / "past-cutoff.mov", 100 * MiB, 365 * kDay + 1s);
    file(movies / "under-100-ancient.mov", 100 * MiB - 4096, 20 * 365 * kDay);

    auto report = scan({home()});
    ASSERT_EQ(report.categories.size(), 2u);
    const auto& large = report.categories[0];
    const auto& old = report.categories[1];
    EXPECT_EQ(large.id, "large-files");
    EXPECT_EQ(large.title, "Large Files");
    EXPECT_EQ(large.detail, "Bigger than 500 MB. Worth a second look before you decide.");
    EXPECT_EQ(old.id, "old-files");
    EXPECT_EQ(old.title, "Old Files");
    EXPECT_EQ(old.detail, "Over 100 MB and untouched for more than a year.");

    EXPECT_EQ(names(large), std::vector<std::string>{"exactly-500.mov"});
    // Old files need at least 100 MiB and less than 500 MiB, and must have been modified strictly
    // more than 365 days ago. That leaves three of the seven files.
    ASSERT_EQ(old.items.size(), 3u);
    EXPECT_EQ(old.items[0].name, "just-under-500.mov");
    // The two 100 MiB files are equal in size, so only their membership is checked, not their
    // order.
    EXPECT_EQ(std::set<std::string>({old.items[1].name, old.items[2].name}),
              (std::set<std::string>{"exactly-100-366d.mov", "past-cutoff.mov"}));

    EXPECT_EQ(large.items[0].url, movies / "exactly-500.mov");
    EXPECT_EQ(large.items[0].detail, "~/Movies/exactly-500.mov");
    // 500 × 1,048,576 = 524,288,000: the item size is the allocated size in bytes.
    EXPECT_EQ(large.items[0].size, 524'288'000);
    // The detail abbreviates the home folder as ~ and appends the age text: 366 days gives 12
    // months.
    EXPECT_EQ(old.items[0].detail, "~/Movies/just-under-500.mov \u00B7 untouched for 12 months");
    for (const auto* c : {&large, &old})
        for (const auto& item : c->items) {
            EXPECT_EQ(item.safety, Safety::review);
            EXPECT_FALSE(item.isSelected);
        }
    // Apart from the two categories, only the scan time is set in this report.
    EXPECT_EQ(report.scannedAt, now);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(report.permissionBlocked.empty());
    EXPECT_TRUE(report.coverage.empty());
    EXPECT_FALSE(report.ruleSetInfo);
}

TEST_F(LargeOld, EachFileOnceAndNeverThroughLinksPackagesOrHiddenFolders) {
    const auto ancient = 3 * 365 * kDay;
    fs::path outside = file(tmp() / "outside/old.bin", 100 * MiB, ancient);
    // Links to a file and to a folder outside the root must not bring that file into the results.
    makeSymlink(outside, home() / "link-to-old.bin");
    makeSymlink(tmp() / "outside", home() / "link-to-folder");
    fs::path first = file(home() / "Archive/disk.img", 100 * MiB, ancient);
    // The hard link gives the same file a second name, and it must still be listed once under
    // either name.
    fs::create_hard_link(first, home() / "Archive/disk-again.img");
    setTimes(first, now - ancient);
    // Files inside an .app bundle, in dot folders, with dot names or marked hidden by the platform
    // are all expected to be skipped.
    file(home() / "Applications/Big.app/Contents/payload.bin", 100 * MiB, ancient);
    file(home() / ".cache/hidden.bin", 100 * MiB, ancient);
    file(home() / "Documents/.secret.bin", 100 * MiB, ancient);
    // Marked hidden by the platform, whatever their names.
    file(home() / "Documents/flagged.bin", 100 * MiB, ancient);
    file(home() / "Flagged Folder/inside.bin", 100 * MiB, ancient);
    const FileIdentity flaggedFile = lstatFacts(home() / "Documents/flagged.bin")->identity;
    const FileIdentity flaggedFolder = lstatFacts(home() / "Flagged Folder")->identity;
    setMarkedHiddenForTesting([&](const FileIdentity& id) { return id == flaggedFile || id == flaggedFolder; });

    auto report = scan({home()});
    EXPECT_TRUE(report.categories[0].items.empty());
    ASSERT_EQ(report.categories[1].items.size(), 1u);
    const auto& item = report.categories[1].items[0];
    EXPECT_TRUE(item.url == first || item.url == home() / "Archive/disk-again.img") << item.url;
    // 3 × 365 days reads as 3 years.
    EXPECT_EQ(item.detail, "~/Archive/" + item.name + " \u00B7 untouched for 3 years");
}

// A virtual machine, like the other documents kept as bundles, is one
// document: a disk inside it is never listed on its own, where removing it
// would break the machine.
TEST_F(LargeOld, NoFileInsideADocumentBundleIsListedOnItsOwn) {
    const auto ancient = 2 * 365 * kDay;
    const std::vector<const char*> inside = {
        "Parallels/Windows 11.pvm/Windows 11-0.hdd/Windows 11-0.hdd.0.{5fbaabe3-6958-40ff-92a7-860e329aab41}.hds",
        "Virtual Machines.localized/Ubuntu 24.04.vmwarevm/Virtual Disk.vmdk",
        "Library/Containers/com.utmapp.UTM/Data/Documents/Debian 12.utm/Data/disk-0.qcow2",
        "VirtualBuddy/macOS 14.vbvm/Disk.img",
        "Parallels/Spare Disk.hdd/Spare Disk.hdd.0.{0c4d36a2-90ab-4f1e-8d2e-1f6b0b1e9a77}.hds",
        "Documents/Novel.scriv/Files/Data/3F2A/content.mov",
    };
    // Each of these sits inside a document bundle (.pvm, .vmwarevm, .utm, .vbvm, .hdd, .scriv), so
    // none may be listed. The loose export beside them is the only item expected.
    for (const char* path : inside) file(home() / path, 100 * MiB, ancient);
    const fs::path loose = file(home() / "Parallels/Windows 11 export.img", 100 * MiB, ancient);

    auto report = scan({home()});
    EXPECT_TRUE(report.categories[0].items.empty());
    std::vector<fs::path> listed;
    for (const auto& item : report.categories[1].items) listed.push_back(item.url);
    EXPECT_EQ(listed, std::vector<fs::path>{loose});
}

TEST_F(LargeOld, RootsWalkedInOrderCutToTheLargestStably) {
    const auto ancient = 2 * 365 * kDay;
    file(tmp() / "r1/a.bin", 100 * MiB, ancient);
    file(tmp() / "r2/b.bin", 100 * MiB, ancient);
    // One extra block makes c the largest, so with listCut 2 it leads, and the tie between a and b
    // is settled by walk order.
    file(tmp() / "r3/c.bin", 100 * MiB + 4096, ancient);
    Scanner::LargeOldLimits limits;
    limits.listCut = 2;
    // A missing root is skipped and the remaining roots are walked in the order given.
    auto report = scan({tmp() / "r1", tmp() / "missing", tmp() / "r2", tmp() / "r3"}, limits);
    EXPECT_EQ(names(report.categories[1]), (std::vector<std::string>{"c.bin", "a.bin"}));
    // The same walk in the other order keeps b ahead of a.
    report = scan({tmp() / "r2", tmp() / "r1", tmp() / "r3"}, limits);
    EXPECT_EQ(names(report.categories[1]), (std::vector<std::string>{"c.bin", "b.bin"}));

    // No roots, or only a missing one, still yields both categories, each empty.
    for (const auto& roots : {std::vector<fs::path>{}, std::vector<fs::path>{tmp() / "missing"}}) {
        auto empty = scan(roots);
        ASSERT_EQ(empty.categories.size(), 2u);
        EXPECT_TRUE(empty.categories[0].items.empty());
        EXPECT_TRUE(empty.categories[1].items.empty());
    }
}

TEST_F(LargeOld, RootThatIsALinkIsWalkedUnderItsOwnName) {
    file(tmp() / "real-home/Movies/old.mov", 100 * MiB, 400 * kDay);
    makeSymlink(tmp() / "real-home", tmp() / "linked-home");
    // The root link is followed, and item paths keep the link's name, not the target's.
    auto report = scan({tmp() / "linked-home"});
    ASSERT_EQ(report.categories[1].items.size(), 1u);
    EXPECT_EQ(report.categories[1].items[0].url, tmp() / "linked-home/Movies/old.mov");
}

TEST_F(LargeOld, ProgressEveryTwoThousandEntries) {
    touchMany(home() / "many", 1999);
    std::vector<std::pair<double, std::string>> calls;
    auto record = [&](double f, const std::string& m) { calls.emplace_back(f, m); };
    ScanToken token;
    // 1999 files plus the many folder make 2,000 entries. That crosses the default step once, and
    // the fraction 0.005 is 2,000 over the default progressScale.
    Scanner::scanLargeAndOld({home()}, token, record);  // 2,000 entries with the folder itself
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].first, 0.005);
    EXPECT_EQ(calls[0].second, "Examined 2,000 files\u2026");

    calls.clear();
    writeFile(home() / "one-more", "");
    writeFile(home() / ".hidden", "");  // not an entry of the walk
    // 2,001 entries still give one call, since the dot file is not counted.
    Scanner::scanLargeAndOld({home()}, token, record);
    EXPECT_EQ(calls.size(), 1u);

    // The count is grouped as the user's locale groups digits.
    for (const auto& [locale, line] : {std::pair{"de_DE", "Examined 2.000 files\u2026"},
                                       std::pair{"fr_FR", "Examined 2\u202F000 files\u2026"}}) {
        // The same 2,000 entries are reported with the locale's digit grouping: a dot for de_DE
        // and a narrow no-break space for fr_FR.
        LocaleText::setForTesting(std::string(locale));
        calls.clear();
        fs::remove(home() / "one-more");
        Scanner::scanLargeAndOld({home()}, token, record);
        ASSERT_EQ(calls.size(), 1u) << locale;
        EXPECT_EQ(calls[0].second, line) << locale;
    }
}

TEST_F(LargeOld, EntryLimitAndFractionCapAcrossRoots) {
    touchMany(tmp() / "r1", 60);
    touchMany(tmp() / "r2", 60);
    Scanner::LargeOldLimits limits;
    limits.progressStep = 10;
    limits.progressScale = 40;
    limits.entryLimit = 40;
    std::vector<std::pair<double, std::string>> calls;
    ScanToken token;
    auto stopped = Scanner::scanLargeAndOld({tmp() / "r1", tmp() / "r2"}, token,
                                            [&](double f, const std::string& m) { calls.emplace_back(f, m); }, limits);
    // Reported at 10 ... 50, the walk going on at the limit itself and stopping at the next point.
    ASSERT_EQ(calls.size(), 5u);
    // 10/40 = 0.25, 20/40 = 0.5 and 30/40 = 0.75. At 40 and 50 the fraction would reach 1 or more,
    // and it is capped at 0.98.
    const double fractions[] = {0.25, 0.5, 0.75, 0.98, 0.98};
    for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(calls[i].first, fractions[i]) << i;
    EXPECT_EQ(calls[4].second, "Examined 50 files\u2026");
    // The report says the lists are partial, naming the limit.
    EXPECT_EQ(stopped.errors, std::vector<std::string>{
                                  "Stopped at the limit of 40 entries, after 50: files beyond them were not looked at."});

    // Without the limit, the count runs on over both roots.
    calls.clear();
    // 60 files in each root make 120 entries; the roots themselves are not counted, so a step of
    // 10 gives 12 calls.
    limits.entryLimit = 1'000;
    limits.progressScale = 1'000;
    auto whole = Scanner::scanLargeAndOld({tmp() / "r1", tmp() / "r2"}, token,
                                          [&](double f, const std::string& m) { calls.emplace_back(f, m); }, limits);
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(calls.back().second, "Examined 120 files\u2026");
    EXPECT_TRUE(whole.errors.empty());
}

TEST_F(LargeOld, CancellationReturnsWhatWasFound) {
    const auto ancient = 2 * 365 * kDay;
    file(tmp() / "r1/found.bin", 100 * MiB, ancient);
    // found.bin plus nine empty files make ten entries in r1, so the first progress point comes
    // after found.bin has been seen, and cancelling there means r2 is never walked.
    touchMany(tmp() / "r1", 9);
    file(tmp() / "r2/never.bin", 100 * MiB, ancient);
    Scanner::LargeOldLimits limits;
    limits.progressStep = 10;

    ScanToken token;
    int calls = 0;
    auto report = Scanner::scanLargeAndOld({tmp() / "r1", tmp() / "r2"}, token, [&](double, const std::string&) {
        ++calls;
        token.cancel();
    }, limits);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(report.categories.size(), 2u);
    EXPECT_EQ(names(report.categories[1]), std::vector<std::string>{"found.bin"});
    // Cancelling records no error, unlike reaching the entry limit.
    EXPECT_TRUE(report.errors.empty()) << "a cancelled scan was asked to stop";

    calls = 0;
    // The token is still cancelled from the first scan, so this scan reports nothing and lists
    // nothing, but still returns both categories.
    auto none = Scanner::scanLargeAndOld({tmp() / "r1"}, token, [&](double, const std::string&) { ++calls; }, limits);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(none.categories.size(), 2u);
    EXPECT_TRUE(none.categories[1].items.empty());
}

TEST_F(LargeOld, CancellingFromAnotherThreadStopsALargeWalkPromptly) {
    // 20 folders of 200 files make 4,020 entries. At 2 ms per progress call every 20 entries, a
    // full walk of r1 would take roughly 400 ms.
    for (int f = 0; f < 20; ++f) touchMany(tmp() / "r1" / ("folder" + std::to_string(f)), 200);
    file(tmp() / "r2/never.bin", 100 * MiB, 2 * 365 * kDay);
    Scanner::LargeOldLimits limits;
    limits.progressStep = 20;

    // Each progress point takes a moment, so the walk of r1 alone lasts far
    // longer than the cancellation may.
    ScanToken token;
    std::atomic<int> calls{0};
    std::atomic<bool> started{false};
    ScanReport report;
    std::chrono::steady_clock::time_point returned;
    std::thread scan([&] {
        report = Scanner::scanLargeAndOld({tmp() / "r1", tmp() / "r2"}, token, [&](double, const std::string&) {
            ++calls;
            started = true;
            std::this_thread::sleep_for(2ms);
        }, limits);
        returned = std::chrono::steady_clock::now();
    });
    while (!started) std::this_thread::sleep_for(1ms);
    const auto cancelled = std::chrono::steady_clock::now();
    token.cancel();
    scan.join();

    EXPECT_LT(returned - cancelled, 300ms);
    // Fewer calls than 4,000 / 20 shows the walk of r1 was cut short, and the empty old list shows
    // r2 was never reached.
    EXPECT_LT(calls.load(), 4'000 / 20);
    ASSERT_EQ(report.categories.size(), 2u);
    EXPECT_TRUE(report.categories[1].items.empty());
}

TEST_F(LargeOld, AgeTexts) {
    struct Case {
        Clock::TimePoint::duration age;
        const char* text;
    } cases[] = {
        {20 * kDay, "1 months"},   {60 * kDay, "2 months"},   {365 * kDay, "12 months"},
        {719 * kDay, "23 months"}, {720 * kDay, "2 years"},   {1100 * kDay, "3 years"},
        {0s, "1 months"},          {-30 * kDay, "1 months"},  {100 * 365 * kDay, "101 years"},
    };
    for (const auto& c : cases) EXPECT_EQ(Scanner::months(now - c.age), c.text) << c.text;
}

TEST_F(LargeOld, VisibleSubfolders) {
    makeFolders(tmp() / "f/a");
    makeFolders(tmp() / "f/.b");
    writeFile(tmp() / "f/c", "file");
    makeFolders(tmp() / "elsewhere");
    makeSymlink(tmp() / "elsewhere", tmp() / "f/d");
    makeSymlink(tmp() / "nowhere", tmp() / "f/e");
    makeSymlink(tmp() / "f/c", tmp() / "f/g");
    // Only a to a folder and d, a link to a folder, are expected. The dot folder, the plain file,
    // the dangling link and the link to a file are left out.
    auto found = Scanner::directories(tmp() / "f");
    EXPECT_EQ(std::set<fs::path>(found.begin(), found.end()), (std::set<fs::path>{tmp() / "f/a", tmp() / "f/d"}));
    // A missing path, or a path that is a file, yields no folders rather than an error.
    EXPECT_TRUE(Scanner::directories(tmp() / "missing").empty());
    EXPECT_TRUE(Scanner::directories(tmp() / "f/c").empty());
}
