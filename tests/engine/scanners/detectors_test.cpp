/*
 * Exercises detectors that each build one ScanCategory from a file tree laid out under the test
 * root. They cover executables with a universal header holding a plain arm64 slice and another,
 * old disk images not attached, large stale update payloads, the user's document-revision folder,
 * and photo caches. Each test writes files through TestEnv helpers (sys for system paths, home for
 * the user's), pins the clock, mounted volumes, attached images or user id through setForTesting
 * hooks, and then calls the detector. The universal-binary tests also record the progress
 * callback's fraction and message for each call, and drive cancellation through the ScanToken.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "engine/byte_format.h"
#include "engine/scanners/detectors.h"
#include "engine/fs.h"
#include "platform/clock.h"
#include "platform/disk_images.h"
#include "platform/user.h"
#include "platform/volumes.h"
#include "platform/walker.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// These are CPU type words for slice records. As Signed's detail shows below, a kArm64 slice with
// subtype 0 is read as plain arm64, and one with subtype 0x80000002 as arm64e.
constexpr uint32_t kX86_64 = 0x01000007, kArm64 = 0x0100000C, kX86 = 7;

// One slice record. Its size goes only into the header; no bytes of that length are produced.
struct Slice {
    uint32_t cpuType;
    uint32_t cpuSubtype;
    uint32_t size;
};

// The 32-bit universal header of an executable; the slices themselves are not
// written, since only the header is ever read.
std::string fatHeader(std::initializer_list<Slice> slices) {
    std::string bytes;
    // Appends each 32-bit word big-endian, most significant byte first.
    auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((v >> shift) & 0xFF));
    };
    // Writes the magic word, then the slice count, then five words per slice.
    put(0xCAFEBABE);
    put(uint32_t(slices.size()));
    // Offsets start at 0x4000 and step by 0x100000 per slice, so the recorded slices never
    // overlap. The fifth word of every record is the fixed 14.
    uint32_t offset = 0x4000;
    for (const auto& s : slices) {
        put(s.cpuType);
        put(s.cpuSubtype);
        put(offset);
        put(s.size);
        put(14);
        offset += 0x100000;
    }
    return bytes;
}

// Lists item names in the category's own order, which the tests compare against the detectors'
// sorting.
std::vector<std::string> names(const ScanCategory& category) {
    std::vector<std::string> out;
    for (const auto& item : category.items) out.push_back(item.name);
    return out;
}

// Returns a pointer into the category's items, or nullptr when no item has that name. The pointer
// stays valid only while the category is unchanged.
const ScanItem* find(const ScanCategory& category, const std::string& name) {
    for (const auto& item : category.items)
        if (item.name == name) return &item;
    return nullptr;
}

// Records every progress call. The callback captures this, so the Progress must outlive the scan
// it is handed to.
struct Progress {
    std::vector<std::pair<double, std::string>> calls;
    ProgressCallback callback() {
        return [this](double f, const std::string& m) { calls.emplace_back(f, m); };
    }
};

}  // namespace

class Detectors_ : public TestEnv {
protected:
    // Appends ".app" to the bundle name and writes only the header as the executable at
    // Contents/MacOS inside it.
    void app(const fs::path& folder, const std::string& bundle, const std::string& executable,
             std::initializer_list<Slice> slices) {
        writeFile(folder / (bundle + ".app") / "Contents/MacOS" / executable, fatHeader(slices));
    }
};

TEST_F(Detectors_, UniversalBinariesListAppsWithAnArm64SliceAndAnother) {
    fs::path apps = sys("/Applications");
    // Editor keeps its 48,000,000-byte arm64 slice, so its item is the 52,300,000-byte x86_64
    // slice. Signed keeps its plain arm64 slice and offers the arm64e one.
    app(apps, "Editor", "Editor", {{kX86_64, 3, 52'300'000}, {kArm64, 0, 48'000'000}});
    app(apps, "Signed", "Signed", {{kArm64, 0, 9'000'000}, {kArm64, 0x80000002, 9'500'000}});
    // These are not listed. NoPlainArm has no subtype-0 arm64 slice, IntelOnly has no arm64 slice
    // at all, Thin has only one slice, and Renamed's executable does not carry the bundle's name.
    app(apps, "NoPlainArm", "NoPlainArm", {{kArm64, 0x80000002, 1000}, {kX86_64, 3, 2000}});
    app(apps, "IntelOnly", "IntelOnly", {{kX86_64, 3, 1000}, {kX86, 3, 2000}});
    app(apps, "Thin", "Thin", {{kArm64, 0, 1000}});
    app(apps, "Renamed", "RenamedApp", {{kX86_64, 3, 1000}, {kArm64, 0, 2000}});
    // Every ".app" in the bundle's name is dropped to name its executable;
    // a file named after the stem alone is not looked at.
    app(apps, "Web.applet", "Weblet", {{kX86_64, 3, 4000}, {kArm64, 0, 2000}});
    app(apps, "Tools.app.Kit", "Tools.app.Kit", {{kX86_64, 3, 4000}, {kArm64, 0, 2000}});
    app(apps, "Tools.app.Kit", "Tools.Kit", {{kX86_64, 3, 3000}, {kArm64, 0, 2000}});
    // Nested sits in a subfolder, and Plain's executable is written without fatHeader; neither is
    // listed.
    app(apps / "Games", "Nested", "Nested", {{kX86_64, 3, 1000}, {kArm64, 0, 2000}});
    writeFile(apps / "Plain.app/Contents/MacOS/Plain", std::string("\xCF\xFA\xED\xFE", 4) + std::string(64, '\0'));
    app(home() / "Applications", "Mine", "Mine", {{kX86_64, 3, 70'000'000}, {kArm64, 0, 1'000'000}});

    ScanToken token;
    Progress progress;
    ScanCategory category = Detectors::universalBinaries(token, progress.callback());

    EXPECT_EQ(category.id, "universal-binaries");
    EXPECT_EQ(category.title, "Universal Binaries");
    // The executables are there to be thinned, each item says so too.
    EXPECT_EQ(category.purpose, Purpose::thinning);
    for (const ScanItem& item : category.items) EXPECT_EQ(item.purpose, Purpose::thinning) << item.name;
    // Items are sorted by size, largest first: Mine 70,000,000, Editor 52,300,000, Signed
    // 9,500,000, Web.applet 4000 and Tools.app.Kit 3000.
    EXPECT_EQ(names(category), (std::vector<std::string>{"Mine", "Editor", "Signed", "Web.applet", "Tools.app.Kit"}));
    EXPECT_EQ(find(category, "Web.applet")->url, apps / "Web.applet.app/Contents/MacOS/Weblet");
    EXPECT_EQ(find(category, "Tools.app.Kit")->url, apps / "Tools.app.Kit.app/Contents/MacOS/Tools.Kit");
    // The 3000-byte x86_64 slice of Tools.Kit sets the size, not the 4000 of the file named
    // Tools.app.Kit.
    EXPECT_EQ(find(category, "Tools.app.Kit")->size, 3000);
    const ScanItem* editor = find(category, "Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->url, apps / "Editor.app/Contents/MacOS/Editor");
    EXPECT_EQ(editor->size, 52'300'000);
    // The detail names the slice that goes and the size of the arm64 slice that stays, while the
    // item's size is the slice that goes. The item waits for review and starts unselected.
    EXPECT_EQ(editor->detail, "x86_64 slice \u00B7 " + ByteFormat::string(48'000'000) + " stays");
    EXPECT_EQ(editor->safety, Safety::review);
    EXPECT_FALSE(editor->isSelected);
    EXPECT_EQ(find(category, "Signed")->detail, "arm64e slice \u00B7 " + ByteFormat::string(9'000'000) + " stays");
    EXPECT_EQ(find(category, "Signed")->size, 9'500'000);

    // Every bundle directly in the two folders counts once for progress; the
    // nested one is not examined.
    ASSERT_EQ(progress.calls.size(), 10u);
    // The fraction is the bundle's index over 120, so the first call reports 1/120. The system
    // folder is read before the home one, so Mine comes last.
    EXPECT_DOUBLE_EQ(progress.calls.front().first, 1.0 / 120);
    std::vector<std::string> messages;
    for (const auto& call : progress.calls) messages.push_back(call.second);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Reading Editor\u2026"), messages.end());
    EXPECT_EQ(progress.calls.back().second, "Reading Mine\u2026");
}

TEST_F(Detectors_, UniversalBinariesProgressStopsRisingAtNinetyPercent) {
    // Empty folders named .app, with no executable inside, still count once each for progress.
    for (int i = 0; i < 110; ++i) makeFolders(sys("/Applications") / ("App" + std::to_string(i) + ".app"));
    ScanToken token;
    Progress progress;
    Detectors::universalBinaries(token, progress.callback());
    ASSERT_EQ(progress.calls.size(), 110u);
    // The fraction is i/120 held at 0.9. The 107th call reports 107/120 ≈ 0.892 and the 108th
    // 108/120 = 0.9. The 110th still reports 0.9 rather than 110/120.
    EXPECT_DOUBLE_EQ(progress.calls[106].first, 107.0 / 120);
    EXPECT_DOUBLE_EQ(progress.calls[107].first, 0.9);
    EXPECT_DOUBLE_EQ(progress.calls[109].first, 0.9);
}

TEST_F(Detectors_, UniversalBinariesCancelledKeepWhatWasGathered) {
    app(sys("/Applications"), "One", "One", {{kX86_64, 3, 1000}, {kArm64, 0, 2000}});
    app(sys("/Applications"), "Two", "Two", {{kX86_64, 3, 3000}, {kArm64, 0, 2000}});
    app(home() / "Applications", "Three", "Three", {{kX86_64, 3, 5000}, {kArm64, 0, 2000}});

    // A token cancelled beforehand yields no items and no progress calls at all.
    ScanToken cancelledBefore;
    cancelledBefore.cancel();
    Progress none;
    EXPECT_TRUE(Detectors::universalBinaries(cancelledBefore, none.callback()).items.empty());
    EXPECT_TRUE(none.calls.empty());

    // Cancelled while the first application is being read: it is finished,
    // nothing after it is looked at.
    ScanToken token;
    int calls = 0;
    ScanCategory category = Detectors::universalBinaries(token, [&](double, const std::string&) {
        ++calls;
        token.cancel();
    });
    // All three bundles qualify, so whichever is read first gives the one item, after exactly one
    // progress call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(category.items.size(), 1u);
}

TEST_F(Detectors_, UnusedDiskImagesAreOldUnattachedImagesInThreeFolders) {
    // Pins now at 1,800,000,000 s after the epoch so that every age is exact.
    const auto now = std::chrono::system_clock::time_point(1'800'000'000s);
    Clock::setForTesting([now] { return now; });
    struct Case {
        const char* path;
        std::chrono::seconds age;
        bool listed;
    };
    // Only images older than 30 days are listed: exactly 30 days is not, and 30 days plus one
    // second is. Extensions match regardless of case (Tool.DMG), while .pkg and a bare ".dmg" name
    // are skipped. Pictures lies outside the three folders.
    const Case cases[] = {
        {"Downloads/Tool.DMG", 31 * 86400s, true},
        {"Downloads/fresh.dmg", 29 * 86400s, false},
        {"Downloads/edge.dmg", 30 * 86400s, false},
        {"Downloads/past-edge.iso", 30 * 86400s + 1s, true},
        {"Downloads/setup.pkg", 400 * 86400s, false},
        {"Downloads/.dmg", 400 * 86400s, false},
        {"Documents/disc.toast", 90 * 86400s, true},
        {"Desktop/attached.sparseimage", 90 * 86400s, false},
        {"Desktop/empty.iso", 90 * 86400s, true},
        {"Pictures/elsewhere.dmg", 90 * 86400s, false},
    };
    for (const auto& c : cases) {
        // empty.iso is left empty to show that a zero-size image is still listed; the rest get 64
        // KiB allocated.
        if (std::string(c.path) == "Desktop/empty.iso") writeFile(home() / c.path, "");
        else allocateFile(home() / c.path, 64 * 1024);
        setTimes(home() / c.path, now - c.age);
    }
    // Dates beyond what a clock's nanoseconds reach: one from the year 3000 is
    // recent, one from the year 1000 long unused.
    for (auto [name, seconds] : {std::pair{"Downloads/future.dmg", int64_t(32'503'680'000)},
                                 std::pair{"Downloads/ancient.dmg", int64_t(-30'610'224'000)}}) {
        writeFile(home() / name, "image");
        // utimensat sets the file's access and modification times straight from whole seconds,
        // bypassing setTimes. AT_SYMLINK_NOFOLLOW applies them to the path itself.
        const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (home() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // A bundle image is a folder, measured whole.
    allocateFile(home() / "Documents/Backup.sparsebundle/bands/0", 256 * 1024);
    setTimes(home() / "Documents/Backup.sparsebundle", now - 60 * 86400s);

    fs::path volume = tmp() / "Volumes/Installer";
    makeFolders(volume);
    // The volume at Volumes/Installer is backed by attached.sparseimage, so that image counts as
    // in use even though it is old.
    Volumes::setForTesting(std::vector<fs::path>{root(), volume});
    DiskImages::setForTesting(std::map<std::string, std::string>{
        {volume.string(), (home() / "Desktop/attached.sparseimage").string()}});

    ScanCategory category = Detectors::unusedDiskImages();
    EXPECT_EQ(category.id, "unused-disk-images");
    // Backup.sparsebundle and ancient.dmg join the listed cases, while the far-future file counts
    // as recent. Both lists are sorted because only membership is checked here.
    std::vector<std::string> expected = {"Backup.sparsebundle", "ancient.dmg"};
    for (const auto& c : cases)
        if (c.listed) expected.push_back(fs::path(c.path).filename().string());
    std::vector<std::string> got = names(category);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    EXPECT_EQ(find(category, "Tool.DMG")->detail, "Downloads \u00B7 not mounted");
    EXPECT_EQ(find(category, "disc.toast")->detail, "Documents \u00B7 not mounted");
    EXPECT_EQ(find(category, "empty.iso")->size, 0);
    // The bundle, with 256 KiB in one band file, is the largest, so it comes first. Its size must
    // equal a full FS::size walk of the folder with a fresh seen set.
    EXPECT_EQ(category.items.front().name, "Backup.sparsebundle");
    FS::SeenSet seen;
    EXPECT_EQ(category.items.front().size, FS::size(home() / "Documents/Backup.sparsebundle", seen));
    // Every image waits for review and starts unselected.
    for (const auto& item : category.items) {
        EXPECT_EQ(item.safety, Safety::review);
        EXPECT_FALSE(item.isSelected);
    }
}

TEST_F(Detectors_, ImagesTheDiskImageToolNamesAsAttachedAreInUse) {
    const auto now = std::chrono::system_clock::time_point(1'800'000'000s);
    Clock::setForTesting([now] { return now; });
    for (const char* name : {"Attached.dmg", "Loose.dmg"}) {
        // Both images are 90 days old, so only the attachment answer decides whether each is
        // listed.
        writeFile(home() / "Downloads" / name, "image");
        setTimes(home() / "Downloads" / name, now - 90 * 86400s);
    }
    const fs::path volume = tmp() / "Volumes/Attached";
    makeFolders(volume);
    Volumes::setForTesting(std::vector<fs::path>{volume});
    // The tool under the test root lists the image behind the mounted volume,
    // and one more whose volume is not among the mounted ones.
    writeFile(sys("/usr/bin/hdiutil"),
              "#!/bin/sh\n[ \"$*\" = 'info -plist' ] || exit 2\ncat <<'END'\n"
              "<plist version=\"1.0\"><dict><key>images</key><array>"
              "<dict><key>image-path</key><string>" + (home() / "Downloads/Attached.dmg").string() +
              "</string><key>system-entities</key><array><dict><key>mount-point</key><string>" + volume.string() +
              "</string></dict></array></dict>"
              "<dict><key>image-path</key><string>" + (home() / "Downloads/Loose.dmg").string() +
              "</string><key>system-entities</key><array><dict><key>mount-point</key>"
              "<string>/Volumes/Elsewhere</string></dict></array></dict>"
              "</array></dict></plist>\nEND\n");
    // owner_all makes the script executable. Attached.dmg's mount point is among the mounted
    // volumes, so it is in use. Loose.dmg's /Volumes/Elsewhere is not mounted, so Loose.dmg stays
    // unused.
    fs::permissions(sys("/usr/bin/hdiutil"), fs::perms::owner_all);
    EXPECT_EQ(names(Detectors::unusedDiskImages()), std::vector<std::string>{"Loose.dmg"});

    // A tool that fails tells nothing: both images are unused.
    writeFile(sys("/usr/bin/hdiutil"), "#!/bin/sh\nexit 1\n");
    // The names are sorted because only membership matters here.
    auto both = names(Detectors::unusedDiskImages());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{"Attached.dmg", "Loose.dmg"}));
}

TEST_F(Detectors_, StaleUpdatePayloadsAboveOneMebibyte) {
    // The threshold is strictly above 1 MiB: exact.pkg at 1,048,576 bytes is left out and
    // over.pkg, one byte more, is listed. The 4 KiB packagekit file is too small.
    allocateFile(sys("/Library/Updates/exact.pkg"), 1024 * 1024);
    allocateFile(sys("/Library/Updates/over.pkg"), 1024 * 1024 + 1);
    // This 4 MiB package is expected to be absent from the list despite its size.
    allocateFile(sys("/Library/Updates/Tailscale-1.2.pkg"), 4 * 1024 * 1024);
    // The App Store cache entry is offered as the macOS.pkg folder that holds the payload, not as
    // the payload file.
    allocateFile(home() / "Library/Caches/com.apple.SoftwareUpdate/macOS.pkg/payload", 3 * 1024 * 1024);
    allocateFile(home() / "Library/Application Support/Sparkle/Editor 2.0.zip", 2 * 1024 * 1024);
    allocateFile(home() / "Library/Caches/com.apple.packagekit/small", 4096);

    ScanCategory category = Detectors::staleUpdatePayloads();
    EXPECT_EQ(category.id, "old-updates");
    // Items run from largest down: 3 MiB, then 2 MiB, then 1 MiB + 1.
    EXPECT_EQ(names(category), (std::vector<std::string>{"macOS.pkg", "Editor 2.0.zip", "over.pkg"}));
    EXPECT_EQ(find(category, "macOS.pkg")->detail, "App Store cache");
    EXPECT_EQ(find(category, "Editor 2.0.zip")->detail, "Sparkle updater");
    EXPECT_EQ(find(category, "over.pkg")->detail, "System Updates");
    EXPECT_EQ(find(category, "over.pkg")->url, sys("/Library/Updates/over.pkg"));
}

TEST_F(Detectors_, DocumentVersionsIsTheUsersRevisionFolder) {
    // Only the folder for the current uid counts. With no folder, or only uid 502's, the category
    // is empty.
    User::setUidForTesting(501);
    EXPECT_TRUE(Detectors::documentVersions().items.empty());
    makeFolders(sys("/.DocumentRevisions-V100/PerUID/502"));
    EXPECT_TRUE(Detectors::documentVersions().items.empty());

    makeFolders(sys("/.DocumentRevisions-V100/PerUID/501"));
    ScanCategory category = Detectors::documentVersions();
    EXPECT_EQ(category.id, "document-versions");
    ASSERT_EQ(category.items.size(), 1u);
    const ScanItem& item = category.items.front();
    EXPECT_EQ(item.url, sys("/.DocumentRevisions-V100/PerUID/501"));
    EXPECT_EQ(item.name, "Your document revision history");
    EXPECT_EQ(item.detail, "Needs administrator rights");
    // The folder is reported with size 0, and its detail says administrator rights are needed.
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(item.safety, Safety::review);
}

TEST_F(Detectors_, PhotoSyncCachesAreSafeButPhotosSupportWaitsForReview) {
    allocateFile(home() / "Library/Caches/com.apple.mobileslideshow/sync-a", 128 * 1024);
    allocateFile(home() / "Library/Caches/com.apple.mobileslideshow/sync-b", 128 * 1024);
    // A zero-byte file is not listed. The five items are therefore the two sync files, the thumbs
    // folder, derived and scenes.
    writeFile(home() / "Library/Caches/com.apple.mobileslideshow/empty", "");
    // The file sits in a thumbs subfolder, and the item is that folder.
    allocateFile(home() / "Library/Caches/com.apple.Photos/thumbs/t1", 64 * 1024);
    allocateFile(home() / "Library/Application Support/com.apple.Photos/derived", 512 * 1024);
    allocateFile(home() / "Library/Caches/com.apple.photoanalysisd/scenes", 16 * 1024);

    ScanCategory category = Detectors::photoSyncCaches();
    EXPECT_EQ(category.id, "photo-sync-caches");
    EXPECT_EQ(category.items.size(), 5u);
    EXPECT_FALSE(find(category, "empty"));

    // Only the Photos support entry needs review and starts unselected. The cache entries are safe
    // and preselected, and each is labelled by where it lies.
    const ScanItem* support = find(category, "derived");
    ASSERT_TRUE(support);
    EXPECT_EQ(support->detail, "Photos support");
    EXPECT_EQ(support->safety, Safety::review);
    EXPECT_FALSE(support->isSelected);
    for (const auto& [name, label] : std::map<std::string, std::string>{
             {"sync-a", "iOS photo sync"}, {"thumbs", "Photos"}, {"scenes", "Photo analysis"}}) {
        const ScanItem* item = find(category, name);
        ASSERT_TRUE(item) << name;
        EXPECT_EQ(item->detail, label);
        EXPECT_EQ(item->safety, Safety::safe);
        EXPECT_TRUE(item->isSelected);
    }

    // Equal sizes keep the order they were found in.
    std::vector<std::string> listed;
    // Walker::list gives the directory's order, the order in which the detector met sync-a and
    // sync-b. derived, at 512 KiB, leads the whole list.
    for (const auto& n : Walker::list(home() / "Library/Caches/com.apple.mobileslideshow"))
        if (n != "empty") listed.push_back(n);
    std::vector<std::string> got = names(category);
    EXPECT_EQ(got.front(), "derived");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 3), listed);
}
