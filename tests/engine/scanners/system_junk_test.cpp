#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/fs.h"
#include "engine/scanners/system_junk.h"
#include "platform/clock.h"
#include "platform/work_pool.h"
#include "support/app_bundle.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const ScanCategory* category(const ScanReport& report, const std::string& id) {
    for (const auto& c : report.categories)
        if (c.id == id && !c.items.empty()) return &c;
    return nullptr;
}

std::set<fs::path> paths(const ScanCategory* c) {
    std::set<fs::path> out;
    if (c)
        for (const auto& item : c->items) out.insert(item.url);
    return out;
}

ScanItem itemAt(const std::string& path, int64_t size = 1) {
    ScanItem item;
    item.url = path;
    item.name = fs::path(path).filename().string();
    item.size = size;
    return item;
}

ScanCategory categoryOf(const std::string& id, std::vector<std::string> itemPaths) {
    ScanCategory c;
    c.id = id;
    for (const auto& p : itemPaths) c.items.push_back(itemAt(p));
    return c;
}

}  // namespace

class SystemJunkReport : public TestEnv {
protected:
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'800'000'000s);
    void SetUp() override {
        TestEnv::SetUp();
        Clock::setForTesting([this] { return now; });
    }
    void age(const fs::path& path, std::chrono::seconds by) { setTimes(path, now - by); }
};

TEST_F(SystemJunkReport, CountsNoByteTwice) {
    // A cache folder old enough to be listed whole, whose children the
    // photo-sync detector and the photo-cache rule also find.
    fs::path photos = home() / "Library/Caches/com.apple.Photos";
    allocateFile(photos / "thumbs/t1", 96 * 1024);
    allocateFile(photos / "thumbs/t2", 32 * 1024);
    allocateFile(photos / "preview.db", 200 * 1024);
    age(photos / "thumbs", 10 * 86400s);
    age(photos / "preview.db", 10 * 86400s);
    age(photos, 10 * 86400s);
    // An update cache listed whole, holding a payload the update detector finds.
    fs::path updates = home() / "Library/Caches/com.apple.SoftwareUpdate";
    allocateFile(updates / "macOS.pkg", 3 * 1024 * 1024);
    age(updates, 10 * 86400s);
    // A photo-sync folder too young for the cache rule: its children stay with the detector.
    allocateFile(home() / "Library/Caches/com.apple.mobileslideshow/sync-1", 48 * 1024);
    age(home() / "Library/Caches/com.apple.mobileslideshow", 0s);
    // An old disk image the downloads rule finds, and one only the detector finds.
    allocateFile(home() / "Downloads/Old.dmg", 512 * 1024);
    age(home() / "Downloads/Old.dmg", 40 * 86400s);
    allocateFile(home() / "Documents/Other.iso", 128 * 1024);
    age(home() / "Documents/Other.iso", 40 * 86400s);
    allocateFile(home() / "Library/Preferences/com.example.gone.plist", 4096);

    ScanToken token;
    ScanReport report = SystemJunk::scan(token, nullptr);

    // The earlier items stay.
    EXPECT_EQ(paths(category(report, "user-caches")), (std::set<fs::path>{photos, updates}));
    EXPECT_EQ(paths(category(report, "downloads")), (std::set<fs::path>{home() / "Downloads/Old.dmg"}));
    EXPECT_EQ(paths(category(report, "photo-cache")), (std::set<fs::path>{photos / "thumbs", photos / "preview.db"}));
    // The detectors keep only what nothing before them holds.
    EXPECT_EQ(paths(category(report, "photo-sync-caches")),
              (std::set<fs::path>{home() / "Library/Caches/com.apple.mobileslideshow/sync-1"}));
    EXPECT_EQ(paths(category(report, "unused-disk-images")), (std::set<fs::path>{home() / "Documents/Other.iso"}));
    EXPECT_EQ(category(report, "old-updates"), nullptr);
    EXPECT_EQ(paths(category(report, "broken-preferences")),
              (std::set<fs::path>{home() / "Library/Preferences/com.example.gone.plist"}));

    // The report's total is what its places hold, each byte once.
    std::set<std::string> unionOfPaths;  // sorted: a folder comes before what it holds
    for (const auto& c : report.categories)
        for (const auto& item : c.items) unionOfPaths.insert(item.url.string());
    FS::SeenSet seen;
    int64_t measured = 0;
    for (const auto& p : unionOfPaths) measured += FS::size(p, seen);
    EXPECT_EQ(report.totalSize(), measured);
    EXPECT_GT(measured, 3 * 1024 * 1024);
}

TEST_F(SystemJunkReport, CategoriesComeInTheirOrder) {
    allocateFile(home() / "Library/Caches/com.apple.mobileslideshow/sync-1", 4096);
    age(home() / "Library/Caches/com.apple.mobileslideshow", 0s);
    std::vector<std::string> messages;
    auto progress = [&](double, const std::string& m) { messages.push_back(m); };

    ScanToken token;
    ScanReport report = SystemJunk::scan(token, progress);
    std::vector<std::string> ids;
    for (const auto& c : report.categories) ids.push_back(c.id);
    const std::vector<std::string> expected = {
        "user-caches",  "system-caches",      "user-logs",          "system-logs",    "developer",
        "ios-backups",  "downloads",          "photo-cache",        "language-files", "broken-preferences",
        "broken-login-items", "language-files", "photo-sync-caches"};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(messages.front(), "Scanning User Cache Files\u2026");
    EXPECT_EQ(messages.back(), "Checking photo sync caches\u2026");
    EXPECT_FALSE(report.coverage.empty());

    ScanReport quick = SystemJunk::scan(token, nullptr, SystemJunk::LanguageFiles::skip);
    EXPECT_EQ(std::count_if(quick.categories.begin(), quick.categories.end(),
                            [](const ScanCategory& c) { return c.id == "language-files"; }),
              1);
}

TEST(SystemJunkOverlap, LaterItemsWhosePlaceIsTakenAreLeftOut) {
    ScanReport report;
    report.categories.push_back(categoryOf("first", {"/r/a", "/r/b/c", "/r/caf\u00E9"}));
    report.categories.push_back(categoryOf("empty-first", {}));

    SystemJunk::appendUncounted(report, {
        categoryOf("later", {"/r/a",          // the same place
                             "/r/a/x",        // inside a taken folder
                             "/r/b",          // holds a taken item
                             "/r/ab",         // a sibling that only shares letters
                             "/r/b/cd",       // likewise
                             "/r/./z",        // kept, spelled loosely
                             "/r/z/y",        // inside an item kept just before
                             "/r/cafe\u0301/x"}),  // inside a taken folder, spelled decomposed
        categoryOf("all-taken", {"/r/a/y", "/r/b/c"}),
        categoryOf("empty-later", {}),
    });

    std::vector<std::string> ids;
    for (const auto& c : report.categories) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "empty-first", "later", "empty-later"}));
    std::vector<std::string> kept;
    for (const auto& item : report.categories[2].items) kept.push_back(item.url.string());
    EXPECT_EQ(kept, (std::vector<std::string>{"/r/ab", "/r/b/cd", "/r/./z"}));
    EXPECT_EQ(report.categories[0].items.size(), 3u);
}

// The scan's broken preferences count every installed application: one in a
// suite's folder of /Applications and one in ~/Applications keep theirs.
TEST_F(SystemJunkReport, PreferencesOfApplicationsInSuiteFoldersAreNotBroken) {
    writeAppBundle(sys("/Applications/Suite Pro/Editor Pro.app"), "com.suite.editorpro", "1");
    writeAppBundle(home() / "Applications/Tools/Sketch Pad.app", "com.example.sketchpad", "1");
    const fs::path prefs = home() / "Library/Preferences";
    for (const char* name : {"com.suite.editorpro.plist", "com.example.sketchpad.plist", "org.gone.app.plist"})
        allocateFile(prefs / name, 4096);
    ScanToken token;
    EXPECT_EQ(paths(category(SystemJunk::scan(token, nullptr), "broken-preferences")),
              (std::set<fs::path>{prefs / "org.gone.app.plist"}));
}

// A Stop is felt at once, in the middle of the caches: after it, each other
// thread of the measurement visits at most the one entry it had already
// reached, and finds the Stop there, so the wait is the time a thread takes to
// finish one entry, never a batch of caches or the rest of a folder. (Work is
// what is counted here, not time: on a loaded machine a thread held off its
// processor inside a single entry makes any scan, right or wrong, return
// late.) The checks after the catalog are skipped, and once the scan has
// returned no thread visits anything more.
TEST_F(SystemJunkReport, AStoppedScanEndsAtTheEntriesUnderWayAndLeavesNothingRunning) {
    struct Shape {
        const char* what;
        int caches, folders, files;  // cache folders, folders in each, files in each folder
        long stopAt;                 // the entry visited when Stop is given
    };
    const Shape shapes[] = {
        // Two batches of 64 cache folders: the threads take up folders of
        // their own, and the Stop comes well inside the first batch.
        {"many cache folders of files", 128, 0, 1000, 20'000},
        // One cache folder: the threads share it, handing folders on.
        {"one cache folder of folders", 1, 100, 300, 10'000},
    };
    const fs::path caches = home() / "Library/Caches";
    auto makeFiles = [](const fs::path& folder, int count) {
        fs::create_directories(folder);
        for (int f = 0; f < count; ++f) {
            const int fd = ::open((folder / std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            ::close(fd);
        }
        return true;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        fs::remove_all(caches);
        for (int c = 0; c < shape.caches; ++c) {
            const fs::path cache = caches / ("com.example.cache" + std::to_string(c));
            if (shape.folders == 0) {
                ASSERT_TRUE(makeFiles(cache, shape.files));
            }
            for (int d = 0; d < shape.folders; ++d) {
                ASSERT_TRUE(makeFiles(cache / ("d" + std::to_string(d)), shape.files));
            }
            age(cache, 72h);
        }

        ScanToken token;
        std::atomic<long> visited{0}, afterStop{0}, afterReturn{0};
        std::atomic<bool> stopped{false}, returned{false};
        // The token is cancelled before the stop is marked, so every entry
        // counted after the stop finds it cancelled.
        FS::setEntryHookForTesting([&](std::string_view) {
            if (returned) ++afterReturn;
            if (stopped) {
                ++afterStop;
            } else if (++visited == shape.stopAt) {
                token.cancel();
                stopped = true;
            }
        });
        std::vector<std::string> reportedAfterStop;
        SystemJunk::scan(token, [&](double, const std::string& message) {
            if (stopped) reportedAfterStop.push_back(message);
        });
        returned = true;
        WorkPool::waitUntilIdle();
        FS::setEntryHookForTesting({});

        ASSERT_TRUE(stopped) << "the caches hold fewer entries than the stop waits for";
        EXPECT_LT(afterStop, long(WorkPool::width())) << "entries visited after the stop";
        EXPECT_EQ(afterReturn, 0) << "entries visited after the scan returned";
        EXPECT_EQ(reportedAfterStop, std::vector<std::string>{});
    }
}
