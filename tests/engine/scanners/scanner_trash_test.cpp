/*
 * Checks the trash scanner in two ways: whole runs of scanTrash, which yield seven categories in a
 * fixed order with coverage entries, progress calls and error lines, and direct calls to each
 * category builder (Mail, system, iCloud, cloud storage, Photos). The fixture pins the user id and
 * the list of mounted volumes before each test, so every path the scanner derives from them is one
 * the test itself created under its temporary roots. Refused reads are tested inside
 * inUnprivilegedChild, whose lambda reports a failure as a non-empty string. Two tests stop the
 * scan midway, by cancelling in the progress callback or through HeldMeasurement.
 */
#include "engine/scanners/scanner_trash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <map>

#include "engine/fs.h"
#include "engine/ignores.h"
#include "platform/user.h"
#include "platform/volumes.h"
#include "platform/walker.h"
#include "platform/file_facts.h"
#include "platform/work_pool.h"
#include "engine/scanners/scan_support.h"
#include "support/held_measurement.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;
using Status = CoverageEntry::Status;

namespace {

// The fixture pins a fake user and a volume list so the scanner never reads the real machine's
// trashes.
class TrashScan : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // 501 is why the tests build their per-user folders as ".Trashes/501"; the scanner treats
        // that folder as the user's own.
        User::setUidForTesting(501);
        // Starting with no volumes keeps real mounts out of every test; a test that wants volume
        // trashes sets its own list afterwards.
        Volumes::setForTesting(std::vector<fs::path>{});
    }

    // Each call uses a fresh token that nobody cancels, so the whole scan runs; progress defaults
    // to none.
    ScanReport scan(const ProgressCallback& progress = nullptr) {
        ScanToken token;
        return Scanner::scanTrash(token, progress);
    }

    // Throwing instead of returning null makes a missing category fail the test with its id,
    // rather than crash on a dereference.
    static const ScanCategory& byId(const ScanReport& r, const std::string& id) {
        for (const auto& c : r.categories)
            if (c.id == id) return c;
        throw std::runtime_error("no category " + id);
    }

    static std::vector<std::string> names(const ScanCategory& c) {
        std::vector<std::string> out;
        for (const auto& i : c.items) out.push_back(i.name);
        return out;
    }

    // Later entries with the same label overwrite earlier ones. The pointers point into
    // r.coverage, so they are valid only while that report lives unchanged.
    static std::map<std::string, const CoverageEntry*> coverageByLabel(const ScanReport& r) {
        std::map<std::string, const CoverageEntry*> out;
        for (const auto& e : r.coverage) out[e.label] = &e;
        return out;
    }
};

}  // namespace

// One volume has its own trash, and three cloud folders exist: one with a .Trash, one without, and
// a hidden one. The system /.Trashes exists but is empty.
TEST_F(TrashScan, SevenCategoriesCoverageAndThreeProgressCalls) {
    fs::path volume = tmp() / "Volumes/Backup";
    Volumes::setForTesting(std::vector<fs::path>{volume});
    allocateFile(home() / ".Trash/report.pdf", 4096);
    allocateFile(volume / ".Trashes/501/old.zip", 4096);
    makeFolders(home() / "Library/CloudStorage/Box-Work/.Trash");
    makeFolders(home() / "Library/CloudStorage/iDrive");  // no .Trash
    makeFolders(home() / "Library/CloudStorage/.hidden/.Trash");
    makeFolders(sys("/.Trashes"));

    std::vector<std::pair<double, std::string>> calls;
    auto report = scan([&](double f, const std::string& m) { calls.emplace_back(f, m); });

    struct Expected {
        const char *id, *title, *detail;
    } expected[] = {
        {"user-trash", "User Trash", "Files sitting in your home Trash."},
        {"volume-trash", "Trash on Other Volumes", "Per-volume trash folders, including external drives."},
        {"mail-trash", "Local Mail Trash", "Messages Apple Mail has moved to its own Trash mailbox."},
        {"system-trash", "System Trash", "Items moved to the Trash from outside your home folder."},
        {"icloud-trash", "iCloud Drive Trash", "Items deleted from iCloud Drive, shown in Finder's Trash."},
        {"cloud-trash", "Cloud Storage Trash", "Trash folders inside connected cloud drives."},
        {"photos-trash", "Recently Deleted", "Photos holds deleted items for 30 days. Only Photos can empty this."},
    };
    // The seven categories always come in this order, whatever is found.
    ASSERT_EQ(report.categories.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(report.categories[i].id, expected[i].id);
        EXPECT_EQ(report.categories[i].title, expected[i].title);
        EXPECT_EQ(report.categories[i].detail, expected[i].detail);
    }

    std::vector<std::tuple<std::string, fs::path, Status, int>> coverage;
    for (const auto& e : report.coverage) coverage.emplace_back(e.label, e.path, e.status, e.itemCount);
    // Eight places: a provider without a .Trash still gets a "missing" entry, while the hidden
    // provider gets none at all. The data volume's system trash comes last.
    const std::vector<std::tuple<std::string, fs::path, Status, int>> want = {
        {"User Trash", home() / ".Trash", Status::checked, 1},
        {"Trash on Backup", volume / ".Trashes/501", Status::checked, 1},
        {"Mail Trash", home() / "Library/Mail", Status::missing, 0},
        {"System Trash", sys("/.Trashes"), Status::checked, 0},
        {"iCloud Drive Trash", home() / "Library/Mobile Documents/.Trash", Status::missing, 0},
        {"Box-Work Trash", home() / "Library/CloudStorage/Box-Work/.Trash", Status::checked, 0},
        {"iDrive Trash", home() / "Library/CloudStorage/iDrive/.Trash", Status::missing, 0},
        {"System Trash (data volume)", sys("/System/Volumes/Data/.Trashes"), Status::missing, 0},
    };
    // The cloud providers come in listing order; compare them as a set.
    ASSERT_EQ(coverage.size(), want.size());
    // The first five entries are compared in order. The two providers follow in folder listing
    // order, which is not fixed, so they are compared as a set.
    EXPECT_EQ(std::vector(coverage.begin(), coverage.begin() + 5), std::vector(want.begin(), want.begin() + 5));
    EXPECT_EQ(std::set(coverage.begin() + 5, coverage.begin() + 7), std::set(want.begin() + 5, want.begin() + 7));
    EXPECT_EQ(coverage.back(), want.back());
    // An entry's id is its label and path joined by "|".
    EXPECT_EQ(report.coverage[0].id, "User Trash|" + (home() / ".Trash").string());

    // The fractions are compared exactly, as doubles inside the pairs, so they must match the
    // scanner's own values bit for bit.
    const std::vector<std::pair<double, std::string>> progress = {
        {0.1, "Reading your Trash\u2026"},
        {0.5, "Checking other volumes\u2026"},
        {0.7, "Checking Mail, iCloud and cloud drives\u2026"},
    };
    EXPECT_EQ(calls, progress);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_TRUE(report.permissionBlocked.empty());
    // A trash scan carries no rule-set info.
    EXPECT_FALSE(report.ruleSetInfo);
}

// The hard link puts one inode in both the user's Trash and the volume trash. The user's Trash is
// measured first, so the volume item counts zero bytes.
TEST_F(TrashScan, UserTrashItemsAreSafeUnlessProtectedAndShareOneMeasurement) {
    fs::path volume = tmp() / "Volumes/Backup";
    Volumes::setForTesting(std::vector<fs::path>{volume});
    allocateFile(home() / ".Trash/first.bin", 8192);
    allocateFile(home() / ".Trash/second.bin", 8192);
    allocateFile(home() / ".Trash/big.bin", 64 * 1024);
    allocateFile(home() / ".Trash/1Password 7.app/data", 4096);
    writeFile(home() / ".Trash/.DS_Store", "x");
    // The same file reached through the user's Trash and a volume trash counts once.
    makeFolders(volume / ".Trashes/501");
    fs::create_hard_link(home() / ".Trash/big.bin", volume / ".Trashes/501/big-again.bin");

    auto report = scan();
    const auto& user = byId(report, "user-trash");
    ASSERT_EQ(user.items.size(), 5u);
    // Largest first: big.bin at 64 KiB beats the two 8 KiB files.
    EXPECT_EQ(user.items[0].name, "big.bin");
    EXPECT_EQ(user.items[0].size, 64 * 1024);
    // Equal sizes keep the order they were listed in.
    auto listed = Walker::list(home() / ".Trash");
    auto pos = [&](const std::string& n) { return std::find(listed.begin(), listed.end(), n) - listed.begin(); };
    bool firstListedFirst = pos("first.bin") < pos("second.bin");
    EXPECT_EQ(user.items[1].name, firstListedFirst ? "first.bin" : "second.bin");
    EXPECT_EQ(user.items[2].name, firstListedFirst ? "second.bin" : "first.bin");

    for (const auto& item : user.items) {
        EXPECT_EQ(item.detail, "User Trash");
        EXPECT_EQ(item.url, home() / ".Trash" / item.name);
        // The app bundle is protected and left unselected. Every other entry, .DS_Store included,
        // is safe and selected.
        bool isProtected = item.name == "1Password 7.app";
        EXPECT_EQ(item.safety, isProtected ? Safety::protected_ : Safety::safe) << item.name;
        EXPECT_EQ(item.isSelected, !isProtected) << item.name;
    }
    const auto& volumeItems = byId(report, "volume-trash").items;
    ASSERT_EQ(volumeItems.size(), 1u);
    // Zero, because its inode was already counted under the user's Trash.
    EXPECT_EQ(volumeItems[0].size, 0);
}

// Backup has the user's own folder, another user's folder and a loose file at the .Trashes root;
// Media has no .Trashes.
TEST_F(TrashScan, VolumeTrashesOwnFolderSharedFolderAndOtherUsers) {
    fs::path backup = tmp() / "Volumes/Backup";
    fs::path media = tmp() / "Volumes/Media";
    Volumes::setForTesting(std::vector<fs::path>{backup, media});
    allocateFile(backup / ".Trashes/501/mine.mov", 16384);
    allocateFile(backup / ".Trashes/502/theirs.mov", 8192);
    allocateFile(backup / ".Trashes/stray.txt", 4096);
    allocateFile(backup / ".Trashes/501/Tailscale.app/x", 4096);
    makeFolders(media);  // no .Trashes at all

    auto report = scan();
    const auto& category = byId(report, "volume-trash");
    std::map<std::string, const ScanItem*> items;
    for (const auto& item : category.items) items[item.name] = &item;
    // Four items: the two entries inside 501, which are expanded, plus 502 as a single item and
    // the loose file.
    ASSERT_EQ(items.size(), 4u) << ::testing::PrintToString(names(category));
    EXPECT_FALSE(items.count("501"));  // the user's own folder is never one item
    EXPECT_EQ(items["mine.mov"]->detail, "Trash on Backup");
    EXPECT_EQ(items["mine.mov"]->url, backup / ".Trashes/501/mine.mov");
    EXPECT_EQ(items["Tailscale.app"]->detail, "Trash on Backup");
    // Another user's trash folder is listed and says why no road takes it.
    EXPECT_EQ(items["502"]->detail, "Shared trash on Backup \u00B7 another user\u2019s trash");
    EXPECT_EQ(items["stray.txt"]->detail, "Shared trash on Backup");
    for (const auto& [name, item] : items) {
        // Protected means never offered for removal. The rest are for review, and none of them is
        // preselected.
        const bool kept = name == "Tailscale.app" || name == "502";
        EXPECT_EQ(item->safety, kept ? Safety::protected_ : Safety::review) << name;
        EXPECT_FALSE(item->isSelected);
    }
    // mine.mov, at 16 KiB, is the largest.
    EXPECT_EQ(category.items.front().name, "mine.mov");

    auto coverage = coverageByLabel(report);
    ASSERT_TRUE(coverage.count("Trash on Media"));
    EXPECT_EQ(coverage["Trash on Media"]->status, Status::missing);
    EXPECT_EQ(coverage["Trash on Media"]->path, (media / ".Trashes/501").string());
    // Two counts only what lies inside 501. Folder 502 and the loose file at the shared root are
    // items, but they are not counted here.
    EXPECT_EQ(coverage["Trash on Backup"]->itemCount, 2);

    // No volume at all: an empty category and no volume coverage.
    Volumes::setForTesting(std::vector<fs::path>{});
    // rfind with position 0 tests for the "Trash on " prefix.
    auto none = scan();
    EXPECT_TRUE(byId(none, "volume-trash").items.empty());
    for (const auto& e : none.coverage) EXPECT_NE(e.label.rfind("Trash on ", 0), 0u) << e.label;
}

// Every trash place here is a link. One volume's .Trashes/501 points to Documents, another
// volume's whole .Trashes points to home, and so do the user, iCloud, provider and system trashes.
TEST_F(TrashScan, TrashFoldersThatAreLinksAreNotRead) {
    // A volume written elsewhere can carry links pointing anywhere on this Mac;
    // their targets' contents must never show up as trash.
    fs::path volume = tmp() / "Volumes/Stick";
    Volumes::setForTesting(std::vector<fs::path>{volume});
    allocateFile(home() / "Documents/thesis.tex", 4096);
    makeSymlink(home() / "Documents", volume / ".Trashes/501");
    fs::path other = tmp() / "Volumes/Other";
    makeSymlink(home(), other / ".Trashes");
    makeSymlink(home() / "Documents", home() / ".Trash");
    makeSymlink(home() / "Documents", home() / "Library/Mobile Documents/.Trash");
    makeSymlink(home() / "Documents", home() / "Library/CloudStorage/Box/.Trash");
    makeFolders(sys("/.Trashes"));
    makeSymlink(home() / "Documents", sys("/.Trashes/501"));
    // The scan reads the volume list at run time, so it sees both volumes set here.
    Volumes::setForTesting(std::vector<fs::path>{volume, other});

    auto report = scan();
    // No category may list anything reached through these links.
    for (const auto& c : report.categories) EXPECT_TRUE(c.items.empty()) << c.id << ": " << ::testing::PrintToString(names(c));
    // The places say they are links that are not followed; no permission
    // would open them, so none is asked for.
    EXPECT_TRUE(report.permissionBlocked.empty());
    auto places = coverageByLabel(report);
    // operator[] inserts null for an absent label, so the ASSERT also catches a place missing from
    // the coverage.
    for (const char* label : {"User Trash", "Trash on Stick", "iCloud Drive Trash", "Box Trash"}) {
        ASSERT_TRUE(places[label]) << label;
        EXPECT_EQ(places[label]->status, Status::linked) << label;
    }
}

// Only mailboxes under a MailData folder named exactly Trash, Junk, Deleted Messages or Deleted
// Items count. So do the lowercase trash, Inbox and the V8 mailbox without MailData not count.
TEST_F(TrashScan, MailTrashMailboxes) {
    fs::path mail = home() / "Library/Mail";
    allocateFile(mail / "V10/MailData/Trash.mbox/Messages/1.emlx", 16384);
    allocateFile(mail / "V10/MailData/Junk.mbox/Messages/2.emlx", 4096);
    allocateFile(mail / "V10/MailData/trash.mbox/Messages/3.emlx", 4096);  // case matters
    allocateFile(mail / "V10/MailData/Inbox.mbox/Messages/4.emlx", 4096);
    allocateFile(mail / "V9/MailData/Deleted Messages.mbox/x", 12288);
    allocateFile(mail / "V9/MailData/Deleted Items.mbox/x", 4096);
    allocateFile(mail / "V8/Trash.mbox/x", 4096);  // no MailData
    writeFile(mail / "PersistenceInfo.plist", "");

    auto category = Scanner::mailTrash();
    EXPECT_EQ(category.id, "mail-trash");
    ASSERT_EQ(category.items.size(), 4u) << ::testing::PrintToString(names(category));
    // Largest first: Trash (16 KiB of messages) and then Deleted Messages (12 KiB). Junk and
    // Deleted Items tie, so their order is left open.
    EXPECT_EQ(category.items[0].name, "Trash");
    // The detail is the name of the version folder the mailbox sits in.
    EXPECT_EQ(category.items[0].detail, "V10");
    EXPECT_EQ(category.items[0].url, mail / "V10/MailData/Trash.mbox");
    EXPECT_EQ(category.items[1].name, "Deleted Messages");
    EXPECT_EQ(category.items[1].detail, "V9");
    EXPECT_EQ(std::set<std::string>({category.items[2].name, category.items[3].name}),
              (std::set<std::string>{"Junk", "Deleted Items"}));
    for (const auto& item : category.items) {
        EXPECT_EQ(item.safety, Safety::review);
        EXPECT_FALSE(item.isSelected);
        // Each item's size must equal a measurement on its own, with a fresh seen set, so no two
        // mailboxes share counted bytes.
        FS::SeenSet fresh;
        EXPECT_EQ(item.size, FS::size(item.url, fresh));
    }
}

// Only the folders named for uid 501 are read, on both the root and the data volume; 502's content
// is absent.
TEST_F(TrashScan, SystemTrashReadsTheUsersFoldersAndNotesRefusals) {
    allocateFile(sys("/.Trashes/501/installer.pkg"), 8192);
    allocateFile(sys("/.Trashes/502/not-mine.pkg"), 8192);
    allocateFile(sys("/System/Volumes/Data/.Trashes/501/notes.txt"), 4096);

    auto category = Scanner::systemTrash();
    EXPECT_EQ(names(category), (std::vector<std::string>{"installer.pkg", "notes.txt"}));
    EXPECT_EQ(category.detail, "Items moved to the Trash from outside your home folder.");
    for (const auto& item : category.items) {
        // These items are for review only: the detail says removing them needs administrator
        // rights.
        EXPECT_EQ(item.detail, "System Trash \u00B7 needs administrator rights");
        EXPECT_EQ(item.safety, Safety::review);
        EXPECT_FALSE(item.isSelected);
    }

    // /.Trashes/<uid> missing and the data volume's refused: empty, with the note.
    fs::remove_all(sys("/.Trashes"));
    // Switching the uid makes systemTrash look for the folder named by the unprivileged id, which
    // the child cannot open.
    User::setUidForTesting(testing_support::kUnprivilegedId);
    fs::path refused = sys("/System/Volumes/Data/.Trashes") / std::to_string(testing_support::kUnprivilegedId);
    allocateFile(refused / "secret.txt", 4096);
    ::chmod(refused.c_str(), 0700);
    // Inside the child the read is refused. The category stays empty, and its detail gains the
    // Full Disk Access note instead of failing.
    std::string failure = inUnprivilegedChild([]() -> std::string {
        auto c = Scanner::systemTrash();
        if (!c.items.empty()) return "expected no items";
        if (c.detail != "Items moved to the Trash from outside your home folder. \u00B7 some locations need Full Disk Access")
            return "detail was: " + c.detail;
        return "";
    });
    EXPECT_EQ(failure, "");
}

// A refused Trash yields a permission line, no items and an "unreadable" coverage entry. An absent
// Trash yields only a "missing" entry.
TEST_F(TrashScan, UnreadableUserTrashIsReportedInWords) {
    fs::path trash = home() / ".Trash";
    allocateFile(trash / "kept.bin", 4096);
    ::chmod(trash.c_str(), 0700);  // owned by root: the unprivileged child cannot list it
    std::string failure = inUnprivilegedChild([&]() -> std::string {
        ScanToken token;
        auto r = Scanner::scanTrash(token, nullptr);
        if (r.permissionBlocked != std::vector<std::string>{"~/.Trash \u2014 grant Full Disk Access to see it"})
            return "permission line missing";
        if (!r.categories[0].items.empty()) return "items listed";
        if (r.coverage[0].status != Status::unreadable) return "coverage not unreadable";
        return "";
    });
    EXPECT_EQ(failure, "");

    // With the folder gone there is nothing to grant access to, so no permission line appears.
    fs::remove_all(trash);
    auto report = scan();
    EXPECT_TRUE(report.permissionBlocked.empty());
    EXPECT_EQ(report.coverage[0].status, Status::missing);
    EXPECT_TRUE(report.categories[0].items.empty());
}

// Unlike the catalog rules, where an ignored place gives no items, an ignored Trash is marked
// "ignored" in coverage but still lists its contents.
TEST_F(TrashScan, IgnoredTrashStillListsItsItems) {
    allocateFile(home() / ".Trash/draft.doc", 4096);
    ASSERT_EQ(Ignores::add((home() / ".Trash").string()), Ignores::Edit::changed);
    auto report = scan();
    EXPECT_EQ(report.coverage[0].status, Status::ignored);
    EXPECT_EQ(names(report.categories[0]), std::vector<std::string>{"draft.doc"});
}

// Two providers have trash content. The hidden one, the one without a .Trash and the one reached
// through a link are all left out.
TEST_F(TrashScan, CloudTrashes) {
    fs::path cloud = home() / "Library/CloudStorage";
    allocateFile(cloud / "Dropbox/.Trash/plan.key", 8192);
    allocateFile(cloud / "OneDrive-Work/.Trash/old.xlsx", 16384);
    allocateFile(cloud / ".Hidden/.Trash/skipped", 4096);
    makeFolders(cloud / "Box");  // no .Trash
    allocateFile(tmp() / "Provider/.Trash/linked.txt", 4096);
    makeSymlink(tmp() / "Provider", cloud / "Linked");  // a provider reached through a link is not read
    allocateFile(home() / "Library/Mobile Documents/.Trash/essay.pages/Data/index", 4096);
    allocateFile(home() / "Library/Mobile Documents/.Trash/photo.heic", 12288);

    auto providers = Scanner::cloudStorageTrashes();
    EXPECT_EQ(providers.id, "cloud-trash");
    ASSERT_EQ(providers.items.size(), 2u) << ::testing::PrintToString(names(providers));
    // old.xlsx (16 KiB) sorts before plan.key (8 KiB).
    EXPECT_EQ(providers.items[0].name, "old.xlsx");
    EXPECT_EQ(providers.items[0].detail, "OneDrive-Work \u00B7 cloud trash");
    EXPECT_EQ(providers.items[1].detail, "Dropbox \u00B7 cloud trash");
    // The file behind the link exists, so its absence from the items comes from the link not being
    // followed.
    EXPECT_TRUE(existsItself(tmp() / "Provider/.Trash/linked.txt"));

    auto icloud = Scanner::icloudTrash();
    EXPECT_EQ(icloud.id, "icloud-trash");
    ASSERT_EQ(icloud.items.size(), 2u);
    EXPECT_EQ(icloud.items[0].name, "photo.heic");
    EXPECT_EQ(icloud.items[1].name, "essay.pages");
    EXPECT_EQ(icloud.items[1].size, 4096 + 4096);  // its file plus the folder inside it
    for (const auto* c : {&providers, &icloud})
        for (const auto& item : c->items) {
            EXPECT_EQ(item.safety, Safety::review);
            EXPECT_FALSE(item.isSelected);
        }
    // iCloud items warn that removal is synced.
    EXPECT_EQ(icloud.items[0].detail, "iCloud Drive \u00B7 synced, so removing it deletes it everywhere");
}

// A library counts only if it has database/Photos.sqlite, the exact lowercase extension and a name
// before it.
TEST_F(TrashScan, PhotosLibrariesAreProtectedPlaceholders) {
    fs::path pictures = home() / "Pictures";
    allocateFile(pictures / "Photos Library.photoslibrary/database/Photos.sqlite", 64 * 1024);
    allocateFile(pictures / "Old.photoslibrary/originals/a.jpg", 4096);         // no database
    allocateFile(pictures / "Other.PHOTOSLIBRARY/database/Photos.sqlite", 4096);  // extension compared exactly
    allocateFile(pictures / ".photoslibrary/database/Photos.sqlite", 4096);     // no name before the extension

    auto category = Scanner::photosTrash();
    EXPECT_EQ(category.id, "photos-trash");
    ASSERT_EQ(category.items.size(), 1u);
    const auto& item = category.items[0];
    // The item is named after the library without its extension.
    EXPECT_EQ(item.name, "Photos Library");
    EXPECT_EQ(item.url, pictures / "Photos Library.photoslibrary");
    EXPECT_EQ(item.detail, "Photos keeps deleted items for 30 days \u2014 empty it in Photos");
    // A zero-size protected placeholder: Photos alone empties its Recently Deleted.
    EXPECT_EQ(item.size, 0);
    EXPECT_EQ(item.safety, Safety::protected_);
    EXPECT_FALSE(item.isSelected);
}

TEST_F(TrashScan, AStopKeepsEveryTrashItemMeasuredBeforeIt) {
    // Folders in the Trash, each with a file and a folder of its own; the
    // stop comes once the first six (in the order the Trash lists them) were
    // measured, while the others are being measured.
    const fs::path trash = home() / ".Trash";
    // The folders past the first six number as many as the pool's width.
    const size_t count = 6 + WorkPool::width();
    for (size_t i = 0; i < count; ++i) {
        // Each folder's file size grows with i, so every folder's total is distinct and a wrong
        // pairing of name and size would show.
        allocateFile(trash / ("folder" + std::to_string(i)) / "file", 4096 * (i + 1));
        allocateFile(trash / ("folder" + std::to_string(i)) / "inner/file", 4096);
    }
    // This listing order decides which six folders count as measured before the stop.
    const std::vector<fs::path> listed = ScanSupport::children(trash);
    ASSERT_EQ(listed.size(), count);
    const std::vector<fs::path> measuredFirst(listed.begin(), listed.begin() + 6);
    const std::vector<fs::path> stoppedIn(listed.begin() + 6, listed.end());

    ScanToken token;
    HeldMeasurement hold(stoppedIn, token);
    const ScanReport report = Scanner::scanTrash(token, nullptr);
    ASSERT_TRUE(hold.stopped());

    ASSERT_EQ(report.categories.size(), 7u);
    const ScanCategory& user = byId(report, "user-trash");
    std::map<std::string, int64_t> found;
    for (const ScanItem& item : user.items) found[item.name] = item.size;
    std::map<std::string, int64_t> expected;
    // Each expected size is measured on its own. Equality means the kept items are exactly the
    // first six, with no partly measured folder among them.
    for (const fs::path& folder : measuredFirst) expected[folder.filename()] = FS::measureAlone(folder).size;
    EXPECT_EQ(found, expected);
    for (const ScanItem& item : user.items) EXPECT_TRUE(item.measured) << item.name;
    // After the stop, the volume trashes are not looked at.
    EXPECT_TRUE(byId(report, "volume-trash").items.empty());
    // The list is not taken for the whole: the report says how much it lacks.
    const std::string missing = "User Trash: " + std::to_string(count - found.size()) +
                                " entries were not measured, the scan was stopped";
    EXPECT_NE(std::find(report.errors.begin(), report.errors.end(), missing), report.errors.end());
}

TEST_F(TrashScan, CancellationKeepsEverythingAfterTheUsersTrash) {
    Volumes::setForTesting(std::vector<fs::path>{tmp() / "Volumes/Backup"});
    allocateFile(tmp() / "Volumes/Backup/.Trashes/501/x", 4096);
    allocateFile(home() / ".Trash/a", 4096);
    allocateFile(home() / "Library/Mail/V10/MailData/Trash.mbox/x", 4096);
    allocateFile(home() / "Library/Mobile Documents/.Trash/y", 4096);
    allocateFile(home() / "Pictures/P.photoslibrary/database/Photos.sqlite", 4096);

    ScanToken token;
    int calls = 0;
    // Cancelling at the first progress call drops the user's Trash and the volumes. The later
    // calls still come, and Mail, iCloud and Photos still report their items.
    auto report = Scanner::scanTrash(token, [&](double, const std::string&) {
        ++calls;
        token.cancel();
    });
    ASSERT_EQ(report.categories.size(), 7u);
    EXPECT_TRUE(report.categories[0].items.empty());
    EXPECT_TRUE(report.categories[1].items.empty());
    // Index 2 is Mail, 4 is iCloud and 6 is Photos, in the fixed category order.
    EXPECT_EQ(report.categories[2].items.size(), 1u);
    EXPECT_EQ(report.categories[4].items.size(), 1u);
    EXPECT_EQ(report.categories[6].items.size(), 1u);
    for (const auto& e : report.coverage) EXPECT_NE(e.label, "Trash on Backup");
    // The Backup volume, never looked at, has no coverage entry.
    EXPECT_EQ(report.coverage.size(), 5u);  // the user's Trash, Mail, system, iCloud and data volume
    EXPECT_EQ(calls, 3);
    // What the stop left out is named.
    EXPECT_EQ(report.errors, (std::vector<std::string>{"User Trash: 1 entry was not measured, the scan was stopped",
                                                       "Trash on Backup: not looked at, the scan was stopped"}));
}
