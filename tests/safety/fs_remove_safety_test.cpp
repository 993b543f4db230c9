// Removal as the user, for good and to the Trash.
#include <sys/stat.h>
#include <unistd.h>

#include "engine/removal/admin.h"
#include "engine/removal/privileged_batch.h"
#include "engine/fs.h"
#include "platform/file_facts.h"
#include "safety/removal_safety.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

// Runs the shared EveryRoad checks on FS::remove twice, with false to delete for good and true to
// move to the Trash; roadName names each instance after the road's first field.
INSTANTIATE_TEST_SUITE_P(
    FSRemove, EveryRoad,
    testing::Values(RemovalRoad{"delete",
                                [](const std::vector<ScanItem>& items) {
                                    // Called right before each removal, so the removal works on
                                    // the disk as this step leaves it and not as the scan saw it.
                                    betweenScanAndRemoval();
                                    FS::remove(items, false);
                                }},
                    RemovalRoad{"trash",
                                [](const std::vector<ScanItem>& items) {
                                    betweenScanAndRemoval();
                                    FS::remove(items, true);
                                }}),
    roadName);

// The bool parameter is FS::remove's toTrash argument, so every test below runs once each way.
class FSRemoveSafety : public RemovalSafety, public testing::WithParamInterface<bool> {};

TEST_P(FSRemoveSafety, RefusalsNameTheirReason) {
    fs::path vanishedIgnored = home() / "Library/Caches/com.example.ignored-folder/never-existed";
    // The ignore-list check comes before any check that the item is there: vanishedIgnored never
    // existed, yet it is refused rather than taken as gone. The last item is a plain folder
    // refused only for its Protected rating.
    auto out = FS::remove({item(ignoredPath), item(vanishedIgnored), item(underIgnored), item(protectedPath),
                           item(plain, Safety::protected_)},
                          GetParam());
    EXPECT_TRUE(out.removed.empty());
    EXPECT_EQ(out.bytes, 0);
    ASSERT_EQ(out.failures.size(), 5u);
    const char* expected[] = {"On the ignore list", "On the ignore list", "On the ignore list", "Protected item",
                              "Protected item"};
    // Failures keep the input order, so index i holds the reason for the i-th item.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out.failures[i].second, expected[i]) << i;
    EXPECT_TRUE(existsItself(plain));
    EXPECT_FALSE(existsItself(vanishedIgnored));
}

// Only what the removal removed itself is reclaimed: an item gone before its
// turn was reclaimed by whoever removed it.
TEST_P(FSRemoveSafety, VanishedItemsCountNothingAndDanglingLinksAreRemoved) {
    fs::path dangling = home() / "Library/Caches/dangling";
    // A link whose target is missing still exists itself; existsItself tests the link, not what it
    // leads to.
    makeSymlink(tmp() / "nowhere", dangling);
    // Sizes 1000, 10 and 100: the missing first item reclaims nothing, so bytes come to 10 + 100 =
    // 110, and removed holds only the two that were there, in input order.
    auto out = FS::remove({item(home() / "Library/Caches/long-gone", Safety::safe, 1000),
                           item(dangling, Safety::safe, 10), item(plain, Safety::safe, 100)},
                          GetParam());
    EXPECT_TRUE(out.failures.empty());
    ASSERT_EQ(out.removed.size(), 2u);
    EXPECT_EQ(out.removed[0].url, dangling);
    EXPECT_EQ(out.removed[1].url, plain);
    EXPECT_EQ(out.bytes, 110);
    EXPECT_FALSE(existsItself(dangling));
    // trashedTo gets one entry per item moved to the Trash and stays empty when deleting for good.
    EXPECT_EQ(out.trashedTo.size(), GetParam() ? 2u : 0u);
}

TEST_P(FSRemoveSafety, UnprivilegedUserMeetsAFolderOnlyRootMayWrite) {
    fs::path rootOwned = sys("/Library/Caches/com.apple.root-owned");
    writeFile(rootOwned / "entry", "root's");
    ::chmod(rootOwned.c_str(), 0755);
    const bool toTrash = GetParam();
    // The checks run in the child and come back as a string: empty means all passed, anything else
    // says which one failed.
    std::string failure = inUnprivilegedChild([&]() -> std::string {
        auto out = FS::remove({item(rootOwned / "entry")}, toTrash);
        if (out.failures.size() != 1) return "expected one failure";
        if (out.failures[0].second != "Needs administrator access") return "got: " + out.failures[0].second;
        if (out.bytes != 0) return "a failed item added bytes";
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(rootOwned / "entry"), "root's");
}

INSTANTIATE_TEST_SUITE_P(DeleteAndTrash, FSRemoveSafety, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "trash" : "delete"; });

// An item no scan measured cannot be told from whatever is at its path now:
// as the user and as root it is refused while something is there, and only
// taken as gone (counting nothing) when nothing is.
class FSRemoveUnmeasured : public RemovalSafety {};

TEST_F(FSRemoveUnmeasured, IsRefusedWhileSomethingIsThere) {
    ScanItem unmeasured = item(plain);
    // Without a measurement this is an item no scan measured; vanished keeps a measured size of 7
    // but is not on disk.
    unmeasured.measured.reset();
    ScanItem vanished = item(home() / "Library/Caches/never-there", Safety::safe, 7);
    for (bool toTrash : {false, true}) {
        auto out = FS::remove({unmeasured, vanished}, toTrash);
        // Only the unmeasured item fails; vanished counts as gone and adds nothing, so bytes stay
        // 0 despite its 7.
        ASSERT_EQ(out.failures.size(), 1u);
        EXPECT_EQ(out.failures[0].second, "Not measured by a scan");
        EXPECT_EQ(out.bytes, 0);
        EXPECT_TRUE(existsItself(plain / "a/b/c.cache"));
    }
    installBatchBackend();
    // Both batch entries carry no measurement: the path still holding a folder is refused for
    // that, the empty path is reported removed.
    auto batch = Admin::removeAsRoot({{plain, std::nullopt}, {home() / "Library/Caches/never-there", std::nullopt}});
    EXPECT_EQ(batch.failed, std::vector<std::string>{plain.native()});
    EXPECT_EQ(batch.reasons, std::vector<std::string>{"Not measured by a scan"});
    EXPECT_EQ(batch.removed, std::vector<std::string>{(home() / "Library/Caches/never-there").native()});
    EXPECT_TRUE(existsItself(plain / "a/b/c.cache"));
}
