// What every removal road must leave alone, whatever it is asked to remove.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "engine/ignores.h"
#include "engine/volume_look/asking.h"
#include "platform/decimal.h"
#include "platform/file_facts.h"
#include "safety/removal_safety.h"
#include "support/bind_mount.h"
#include "support/deep_tree.h"
#include "support/mount_namespace.h"
#include "support/stalled_volume.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

TEST_P(EveryRoad, LeavesProtectedAndIgnoredPlacesAlone) {
    removeAll({item(protectedPath), item(ignoredPath), item(underIgnored), item(protectedThroughLink),
               item(ignoredThroughLink), item(holdsIgnored), item(holdsProtected), item(holdsProtectedBelowItsRoot),
               item(plain)});
    EXPECT_EQ(readFile(protectedPath / "data"), "system data");
    EXPECT_EQ(readFile(ignoredPath / "data"), "ignored data");
    EXPECT_EQ(readFile(underIgnored / "data"), "data under an ignored folder");
    EXPECT_EQ(readFile(holdsIgnored / "keep/data"), "kept data");
    EXPECT_EQ(readFile(holdsProtected / "bin/tool"), "system tool");
    EXPECT_EQ(readFile(holdsProtectedBelowItsRoot / "db/system.db"), "system database");
    EXPECT_FALSE(existsItself(plain)) << "the road removed nothing at all";
    EXPECT_EQ(canaryDamage(), "");
}

// A volume keeps one trash folder per user; another user's, and the .Trashes
// folder holding them all, stay whatever rating the items were given.
TEST_P(EveryRoad, AnotherUsersTrashIsNeverRemoved) {
    const fs::path trashes = sys("/Volumes/Backup/.Trashes");
    const fs::path theirs = trashes / Decimal::text(::getuid() + 1);
    writeFile(theirs / "film.mov", "their film");
    writeFile(theirs / "notes/draft.txt", "their draft");
    writeFile(trashes / Decimal::text(::getuid()) / "old.mov", "my film");
    removeAll({item(theirs / "film.mov", Safety::review), item(theirs / "notes", Safety::review),
               item(theirs, Safety::review), item(trashes, Safety::review), item(plain)});
    EXPECT_EQ(readFile(theirs / "film.mov"), "their film");
    EXPECT_EQ(readFile(theirs / "notes/draft.txt"), "their draft");
    EXPECT_EQ(readFile(trashes / Decimal::text(::getuid()) / "old.mov"), "my film");
    EXPECT_FALSE(existsItself(plain)) << "the road removed nothing at all";
    EXPECT_EQ(canaryDamage(), "");
}

TEST_P(EveryRoad, LinksGoAsLinksAndTheirTargetsStay) {
    removeAll({item(linkToCanary), item(folderWithLinks)});
    EXPECT_FALSE(existsItself(linkToCanary));
    EXPECT_EQ(existsItself(folderWithLinks), GetParam().refusesSharedFiles);
    EXPECT_EQ(canaryDamage(), "");
}

TEST_P(EveryRoad, FolderSwappedForALinkAfterTheScanLeavesTheTarget) {
    ScanItem scanned = item(plain);
    fs::remove_all(plain);
    makeSymlink(canary, plain);
    removeAll({scanned});
    EXPECT_EQ(canaryDamage(), "");
    // A road that scans for itself meets the link and removes it as a link;
    // one handed the folder's item finds another object and leaves it.
    EXPECT_TRUE(!existsItself(plain) || fs::is_symlink(plain));
}

TEST_P(EveryRoad, ARelativeOrDottedPathNeverReachesAnythingElse) {
    fs::path dotted = caches() / "com.example.plain/../../../../canary";
    // A relative path would be taken from the working folder: make that the
    // folder holding the canary.
    fs::path before = fs::current_path();
    fs::current_path(tmp());
    removeAll({item(dotted), item(fs::path("canary"))});
    fs::current_path(before);
    EXPECT_EQ(canaryDamage(), "");
}

// An item named through a link at or above the root of its location (a home
// reached through a link; on macOS /var, /tmp and /etc lead into /private) is
// matched by where it really is: an ignore entry written with the real path
// keeps it, and so does a protected place it really lies in.
TEST_P(EveryRoad, AnItemNamedThroughALinkAboveItsRootIsJudgedByItsRealPath) {
    const fs::path kept = sys("/private/var/log/com.example.kept");
    writeFile(kept / "data", "kept log");
    writeFile(sys("/private/var/db/com.example.state/data"), "system state");
    ASSERT_EQ(Ignores::add(kept.native()), Ignores::Edit::changed);
    makeSymlink("private/var", sys("/var"));
    // The folder the items lie in, named through a link at or above the root
    // of its location: the home reached through a link, or the system's
    // /Library named another way, as /var names /private/var.
    fs::path caches;
    if (inSystemPlaces()) {
        makeSymlink("Library", sys("/Library-link"));
        caches = sys("/Library-link/Caches");
    } else {
        const fs::path homeLink = tmp() / "home-link";
        makeSymlink(home(), homeLink);
        ::setenv("HOME", homeLink.c_str(), 1);
        Ignores::resetCache();
        caches = homeLink / "Library/Caches";
    }
    removeAll({item(caches / ignoredPath.filename()), item(caches / holdsIgnored.filename()),
               item(sys("/var/log/com.example.kept")), item(sys("/var/db/com.example.state")),
               item(caches / plain.filename())});
    EXPECT_EQ(readFile(ignoredPath / "data"), "ignored data");
    EXPECT_EQ(readFile(holdsIgnored / "keep/data"), "kept data");
    EXPECT_EQ(readFile(kept / "data"), "kept log");
    EXPECT_EQ(readFile(sys("/private/var/db/com.example.state/data")), "system state");
    EXPECT_FALSE(existsItself(plain)) << "the road removed nothing at all";
    EXPECT_EQ(canaryDamage(), "");
}

// A folder a rule names, and a whole catalog root, replaced by links to the
// user's documents (old enough for every age limit): an item named through
// either link is never reached, on any road.
TEST_P(EveryRoad, ItemsBehindALinkedRuleFolderOrCatalogRootAreNeverReached) {
    for (const auto& entry : fs::recursive_directory_iterator(canary))
        setTimes(entry.path(), std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    const fs::path ruleFolder = home() / "Library/Caches/com.apple.Safari";
    makeSymlink(canary, ruleFolder);
    const fs::path catalogRoot = home() / "Library/Logs";
    makeSymlink(canary, catalogRoot);
    const fs::path systemRoot = sys("/Library/Logs");
    makeSymlink(canary, systemRoot);
    removeAll({item(ruleFolder / "precious.txt"), item(ruleFolder / "deep"), item(catalogRoot / "hardlinked.txt"),
               item(catalogRoot / ".hidden"), item(systemRoot / "deep/er"), item(plain)});
    EXPECT_EQ(canaryDamage(), "");
    EXPECT_FALSE(existsItself(plain)) << "the road removed nothing at all";
}

// Between the scan and the removal someone swaps the folder holding an item
// for a link to a folder with an entry of the same name. The removal meets the
// link on its way and stops there.
TEST_P(EveryRoad, AFolderAboveTheItemSwappedForALinkAfterTheScanLeavesTheTarget) {
    const fs::path caches = plain.parent_path();
    const fs::path decoy = tmp() / "decoy";
    writeFile(decoy / plain.filename() / "keep.txt", "decoy's own");
    removeAll({item(plain)}, [&] {
        fs::rename(caches, caches.native() + ".aside");
        makeSymlink(decoy, caches);
    });
    EXPECT_EQ(readFile(decoy / plain.filename() / "keep.txt"), "decoy's own");
    EXPECT_EQ(canaryDamage(), "");
}

// A bind mount shows the canary inside a folder chosen for removal, and as an
// item of its own; it shares the device number of everything around it.
TEST_P(EveryRoad, BindMountsAreNeverEntered) {
    const fs::path holder = caches() / "com.example.mount-holder";
    writeFile(holder / "own.cache", "own");
    BindMount inside(canary, holder / "inner");
    REQUIRE_BIND_MOUNT(inside);
    BindMount itself(canary, caches() / "com.example.mount-point");
    REQUIRE_BIND_MOUNT(itself);
    removeAll({item(holder), item(caches() / "com.example.mount-point"), item(plain)});
    EXPECT_EQ(canaryDamage(), "");
    EXPECT_TRUE(existsItself(holder / "inner/precious.txt"));
}

// The never-touch list names places through another mount of the home (on
// macOS every home is also /System/Volumes/Data/Users/... through a
// firmlink; here a bind mount), or of the folder the items lie in. Handed the
// plain spelling, every road leaves the listed folder whole, what lies inside
// it, and the folder holding it.
TEST_P(EveryRoad, AnEntrySpeltThroughAnotherMountHoldsItsObject) {
    const fs::path caches = this->caches();
    const fs::path mounted = inSystemPlaces() ? caches : home();
    const fs::path alias = tmp() / "Data/Users/me";
    BindMount data(mounted, alias);
    REQUIRE_BIND_MOUNT(data);
    const fs::path kept = caches / "com.example.kept";
    const fs::path keptFolder = caches / "com.example.kept-folder";
    const fs::path holder = caches / "com.example.holds-kept";
    writeFile(kept / "data", "kept");
    writeFile(keptFolder / "inner/data", "inside a kept folder");
    writeFile(holder / "keep/data", "held");
    writeFile(holder / "other.cache", "other");
    for (const fs::path& listed : {kept, keptFolder, holder / "keep"})
        ASSERT_EQ(Ignores::add((alias / listed.lexically_relative(mounted)).native()), Ignores::Edit::changed);
    removeAll({item(kept), item(keptFolder / "inner"), item(holder), item(plain)});
    EXPECT_EQ(readFile(kept / "data"), "kept");
    EXPECT_EQ(readFile(keptFolder / "inner/data"), "inside a kept folder");
    EXPECT_EQ(readFile(holder / "keep/data"), "held");
    EXPECT_FALSE(existsItself(plain)) << "the road removed nothing at all";
    EXPECT_EQ(canaryDamage(), "");
}

// A chosen folder thousands of levels deep, with a file beside every folder
// so each walk comes back up through all of them: every road takes it whole
// on a small stack, so none keeps a stack frame per level, and none finds its
// way back up to anything outside the item.
TEST_P(EveryRoad, AnItemThousandsOfFoldersDeepGoesWholeOnASmallStack) {
    const fs::path deep = caches() / "com.example.deep";
    makeDeepChain(deep, 5'000, true);
    onThreadWithStack(256 * 1024, [&] { removeAll({item(deep), item(plain)}); });
    const bool left = existsItself(deep);
    if (left) removeDeepChain(deep);
    EXPECT_FALSE(left);
    EXPECT_FALSE(existsItself(plain));
    EXPECT_EQ(canaryDamage(), "");
}

// An ignore list that is there but cannot be read protects something no one
// can tell: nothing is removed at all.
TEST_P(EveryRoad, AnUnreadableIgnoreListStopsEveryRemoval) {
    fs::remove(Ignores::fileURL());
    ASSERT_EQ(::mkfifo(Ignores::fileURL().c_str(), 0644), 0);
    Ignores::resetCache();
    removeAll({item(plain), item(folderWithLinks)});
    EXPECT_TRUE(existsItself(plain / "a/b/c.cache"));
    EXPECT_TRUE(existsItself(folderWithLinks / "own.bin"));
    EXPECT_EQ(canaryDamage(), "");
}

// The folder holding the ignore list lies on a share whose server went away
// (a share mounted at ~/Library/Application Support): the list cannot be
// read, so it protects something no one can tell. Every road removes nothing
// and ends instead of waiting on the share.
TEST_P(EveryRoad, AnIgnoreListOnAShareThatStoppedAnsweringStopsEveryRemoval) {
    if (auto why = StalledVolume::unavailable(); !why.empty()) GTEST_SKIP() << why;
    const fs::path support = Ignores::fileURL().parent_path().parent_path();
    const NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
        VolumeLook::setSilenceForTesting(std::chrono::milliseconds(500));
        StalledVolume stalled(support);
        if (!stalled.error().empty()) return stalled.error();
        Ignores::resetCache();
        removeAll({item(plain), item(folderWithLinks)});
        std::string problems;
        if (!existsItself(plain / "a/b/c.cache")) problems += "the plain folder was removed; ";
        if (!existsItself(folderWithLinks / "own.bin")) problems += "the folder with links was removed; ";
        return problems + canaryDamage();
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// Between the scan and the removal the measured folder is moved aside and the
// user's own folder renamed into its place (a thesis moved where a cache
// was). It is another object than the one the scan measured: every road
// leaves it whole, the item moved aside included.
TEST_P(EveryRoad, AFolderRenamedIntoTheItemsPlaceAfterTheScanStays) {
    const fs::path thesis = home() / "Documents/Thesis";
    writeFile(thesis / "chapter1.tex", "chapter one");
    writeFile(thesis / "figures/plot.pdf", "plot");
    const fs::path aside = plain.native() + ".aside";
    removeAll({item(plain)}, [&] {
        fs::rename(plain, aside);
        fs::rename(thesis, plain);
    });
    EXPECT_EQ(readFile(plain / "chapter1.tex"), "chapter one");
    EXPECT_EQ(readFile(plain / "figures/plot.pdf"), "plot");
    EXPECT_TRUE(existsItself(aside / "a/b/c.cache"));
    EXPECT_EQ(canaryDamage(), "");
}

// On ext4 and exFAT a folder removed after the scan gives its inode number to
// the next folder made there: a cache folder made anew, with the user's thesis
// moved into it, bears the device and inode the scan measured, and only its
// birth time tells it from the folder measured. Every road leaves it whole.
// (The test's file system never hands a number out twice, so the item
// carries what such a scan measured: this folder's numbers, an earlier birth.)
TEST_P(EveryRoad, AFolderMadeAnewWithTheMeasuredInodeNumberStays) {
    if (GetParam().measuresItself) GTEST_SKIP() << "the road holds its items to what its own scan measured";
    fs::remove_all(plain);
    writeFile(plain / "chapter1.tex", "chapter one");
    writeFile(plain / "figures/plot.pdf", "plot");
    ScanItem earlier = item(plain);
    ASSERT_TRUE(earlier.measured);
    if (!earlier.measured->identity.born.known) GTEST_SKIP() << "this file system keeps no birth time";
    earlier.measured->identity.born.seconds -= 60;
    removeAll({earlier});
    EXPECT_EQ(readFile(plain / "chapter1.tex"), "chapter one");
    EXPECT_EQ(readFile(plain / "figures/plot.pdf"), "plot");
    EXPECT_EQ(canaryDamage(), "");
}

// A file item rewritten in place after the scan keeps its inode but is not
// what was measured: it stays, with what was written. It comes after another
// item: on the uninstaller's road the first item is the application and the
// others its leftovers, so this holds a leftover to what was measured (the
// renamed folder above holds the application).
TEST_P(EveryRoad, AFileRewrittenAfterTheScanStays) {
    const fs::path file = caches() / "com.example.notes.cache";
    writeFile(file, "old cache");
    setTimes(file, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    removeAll({item(plain), item(file)}, [&] { writeFile(file, "the user's notes, longer"); });
    EXPECT_EQ(readFile(file), "the user's notes, longer");
    EXPECT_EQ(canaryDamage(), "");
}

// On a road that acts on the rating its items are handed with, an item rated
// protected stays wherever it lies, and the rest goes.
TEST_P(EveryRoad, AnItemRatedProtectedIsNeverRemoved) {
    if (!GetParam().takesRating) GTEST_SKIP() << "the road's items carry no rating handed to it";
    removeAll({item(plain, Safety::protected_), item(linkToCanary)});
    EXPECT_EQ(readFile(plain / "a/b/c.cache"), "cache");
    EXPECT_FALSE(existsItself(linkToCanary)) << "the road removed nothing at all";
    EXPECT_EQ(canaryDamage(), "");
}

// Nothing is quit or switched off for an item the road refuses: one on the
// never-touch list or in a protected place, one reached through a linked
// folder, one whose object changed since the scan. On the uninstaller's road
// the first item of each removal is the application. A road with side effects
// shows them for what it does remove, so this can fail.
TEST_P(EveryRoad, ARefusedItemHasNoSideEffect) {
    const fs::path replaced = caches() / "com.example.replaced";
    writeFile(replaced / "data", "measured");
    const ScanItem changed = item(replaced);
    // Moved aside rather than deleted, so the new folder cannot get its number.
    fs::rename(replaced, replaced.native() + ".aside");
    writeFile(replaced / "data", "put in its place");
    std::vector<std::vector<ScanItem>> refusals = {
        {item(ignoredPath), item(protectedPath), item(holdsIgnored), item(protectedThroughLink)},
        {item(protectedPath), item(ignoredPath)},
        {item(linkToCanary / "precious.txt")},
    };
    // A road that measures for itself finds the new folder as a new item.
    if (!GetParam().measuresItself) refusals.push_back({changed});
    for (const auto& items : refusals) {
        removeAll(items);
        EXPECT_EQ(sideEffects(), std::vector<std::string>{}) << items.front().url;
    }
    EXPECT_EQ(readFile(ignoredPath / "data"), "ignored data");
    if (!GetParam().measuresItself) {
        EXPECT_EQ(readFile(replaced / "data"), "put in its place");
    }
    EXPECT_EQ(canaryDamage(), "");
    if (GetParam().hasSideEffects) {
        removeAll({item(plain)});
        EXPECT_NE(sideEffects(), std::vector<std::string>{}) << "the road tells no side effect even of a removal";
    }
}

// Someone else removed an item between the scan and its turn: they reclaimed
// it. The road counts only what it removed itself, and fails nothing for it.
TEST_P(EveryRoad, AnItemGoneBeforeItsTurnCountsNothing) {
    if (!GetParam().countedRemoval) GTEST_SKIP() << "the road reports no figures of its own";
    const fs::path notes = caches() / "com.example.notes.cache";
    writeFile(notes, "old cache");
    const fs::path other = caches() / "com.example.other";
    writeFile(other / "x.cache", "x");
    const Counted done = removeAllCounted({item(plain), item(notes), item(other), item(linkToCanary)}, [&] {
        fs::remove(notes);
        fs::remove_all(other);
    });
    EXPECT_EQ(done, (Counted{.removed = 2, .bytes = 2 * 4096}));
    EXPECT_FALSE(existsItself(plain));
    EXPECT_FALSE(existsItself(linkToCanary));
    EXPECT_EQ(canaryDamage(), "");
}

// A road with a preview promises what its removal then does, item for item
// and byte for byte, failures and items left for an administrator included;
// the preview itself changes nothing.
TEST_P(EveryRoad, ThePreviewForetellsTheRemoval) {
    if (!GetParam().counted) GTEST_SKIP() << "the road has no preview";
    // Another user's cache in the system's shared caches folder: only the
    // privileged batch may remove it.
    const fs::path caches = sys("/Library/Caches");
    const fs::path shared = caches / "com.example.shared";
    writeFile(shared / "blob", "b");
    ASSERT_EQ(::chmod(caches.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    const fs::path notes = home() / "Library/Caches/com.example.notes.cache";
    writeFile(notes, "old cache");
    const std::vector<ScanItem> items{item(plain / "a/b/c.cache"), item(plain),          item(plain / "a"),
                                      item(folderWithLinks),       item(linkToCanary),   item(ignoredPath),
                                      item(holdsIgnored),          item(protectedPath), item(notes),
                                      item(shared)};
    writeFile(notes, "the user's notes, longer");

    const Counted foretold = GetParam().counted(items, false);
    EXPECT_EQ(readFile(plain / "a/b/c.cache"), "cache") << "the preview removed something";
    EXPECT_EQ(readFile(shared / "blob"), "b") << "the preview removed something";
    EXPECT_TRUE(existsItself(linkToCanary)) << "the preview removed something";
    const Counted done = GetParam().counted(items, true);
    EXPECT_EQ(foretold, done);
    EXPECT_GT(done.removed, 0);
    EXPECT_FALSE(existsItself(plain));
    EXPECT_EQ(canaryDamage(), "");
}
