// One cleaning run as both faces use it: each path removed and counted once,
// the figures and the history what really happened, a stop between items.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/clean_history.h"
#include "engine/fs.h"
#include "engine/removal/admin.h"
#include "engine/removal/cleaning.h"
#include "platform/file_facts.h"
#include "platform/trash.h"
#include "platform/user.h"
#include "support/measured.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

ScanItem item(const fs::path& path, int64_t size, Safety safety = Safety::safe) {
    return scannedItem(path, size, safety);
}

Cleaning::Request request(std::vector<ScanItem> forGood, std::vector<ScanItem> toTrash = {}) {
    Cleaning::Request r;
    r.forGood = std::move(forGood);
    r.toTrash = std::move(toTrash);
    r.source = "cli";
    r.modules = {"systemJunk"};
    return r;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class CleaningRun : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        // A cache two modules both list, a folder and a file inside it, a
        // log whose parent folder a later item holds.
        cache = home() / "Library/Caches/com.apple.Music";
        writeFile(cache / "a", std::string(4000, 'a'));
        logs = home() / "Library/Logs/old";
        writeFile(logs / "one.log", std::string(3000, 'l'));
        inner = logs / "one.log";
    }

    const CleanupRecord& lastRecord() {
        history = CleanHistory::recent(10);
        EXPECT_FALSE(history.empty());
        static CleanupRecord none;
        return history.empty() ? none : history.front();
    }

    // A cache of root's in the system's caches folder, for a user who is not
    // root: only the administrator batch may remove it.
    fs::path sharedSystemCache() {
        const fs::path caches = sys("/Library/Caches");
        const fs::path shared = caches / "com.example.shared";
        writeFile(shared / "blob", "b");
        EXPECT_EQ(::chmod(caches.c_str(), 01777), 0);
        User::setUidForTesting(kUnprivilegedId);
        return shared;
    }

    fs::path cache, logs, inner;
    std::vector<CleanupRecord> history;
};

TEST_F(CleaningRun, EachPathIsRemovedAndCountedOnceWhateverListsIt) {
    // Sizes as scans report them: the folder's own bytes include its file's.
    struct Case {
        const char* name;
        std::vector<ScanItem> forGood;
        std::vector<ScanItem> toTrash;
        int64_t reclaimed;
        int64_t removed;
    };
    const ScanItem music = item(cache, 8192), musicAgain = item(cache, 8192);
    const ScanItem folder = item(logs, 8192), file = item(inner, 4096);
    const ScanItem gone = item(home() / "Library/Caches/never-there", 1 << 20);
    // Neighbours whose names begin with the folder's name lie beside it, not in it.
    const fs::path neighbourX = home() / "Library/Caches/com.x", neighbourXY = home() / "Library/Caches/com.xy",
                   neighbourOld = home() / "Library/Caches/com.x-old";
    const Case cases[] = {
        // Listed by System Junk and by Music: removed once, counted once.
        {"same path twice", {music, musicAgain}, {}, 8192, 1},
        // The same path once with a trailing slash.
        {"spelled with a slash", {music, item(cache.string() + "/", 8192)}, {}, 8192, 1},
        // The file went with its folder before its own turn.
        {"folder then its file", {folder, file}, {}, 8192, 1},
        // The file first, then the folder: the folder's bytes leave out the file's.
        {"file then its folder", {file, folder}, {}, 8192, 2},
        // A folder's bytes leave out only what lies inside it.
        {"neighbours first", {item(neighbourXY, 100), item(neighbourOld, 50), item(neighbourX, 300)}, {}, 450, 3},
        // Gone before the run: reclaimed by whoever removed it.
        {"already gone", {gone, music}, {}, 8192, 1},
        // Listed for both roads: it goes once, to the Trash.
        {"both roads", {music}, {musicAgain}, 8192, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(cache / "a", std::string(4000, 'a'));
        writeFile(inner, std::string(3000, 'l'));
        fs::remove_all(home() / ".Trash");
        for (const fs::path& n : {neighbourX, neighbourXY, neighbourOld}) writeFile(n / "blob", "b");

        // The tree is made again for each case: the scan's look is now.
        auto measuredNow = [](std::vector<ScanItem> items) {
            for (auto& i : items) i.measured = measureObject(i.url);
            return items;
        };
        const Cleaning::Outcome out = Cleaning::run(request(measuredNow(c.forGood), measuredNow(c.toTrash)));
        EXPECT_EQ(out.reclaimed, c.reclaimed);
        EXPECT_EQ(out.removedCount, c.removed);
        EXPECT_TRUE(out.failures.empty());
        for (const auto& i : c.forGood) EXPECT_FALSE(existsItself(i.url)) << i.url;
        const CleanupRecord& record = lastRecord();
        EXPECT_EQ(record.reclaimedBytes, c.reclaimed);
        EXPECT_EQ(record.removedCount, c.removed);
        EXPECT_EQ(record.failureCount, 0);
    }
    // "both roads" left exactly one entry in the Trash.
    EXPECT_EQ(entries(home() / ".Trash"), std::vector<std::string>{"com.apple.Music"});
}

TEST_F(CleaningRun, AnItemInsideTheTrashIsDeletedForGoodNotRenamedInPlace) {
    const fs::path big = home() / ".Trash/big.bin";
    writeFile(big, std::string(5000, 'b'));
    const Cleaning::Outcome out = Cleaning::run(request({}, {item(big, 8192, Safety::review)}));
    EXPECT_EQ(out.removedCount, 1);
    EXPECT_EQ(out.reclaimed, 8192);
    EXPECT_EQ(out.trashedBytes, 0);  // nothing was moved anywhere
    EXPECT_TRUE(entries(home() / ".Trash").empty());
}

TEST_F(CleaningRun, ADryRunRemovesNothingAndCountsEachPathOnce) {
    Cleaning::Request r = request({item(cache, 8192), item(cache, 8192), item(logs, 8192), item(inner, 4096)});
    r.apply = false;
    const Cleaning::Outcome out = Cleaning::run(r);
    EXPECT_EQ(out.reclaimed, 16384);
    EXPECT_EQ(out.removedCount, 2);
    EXPECT_TRUE(fs::exists(cache / "a"));
    EXPECT_TRUE(fs::exists(inner));
    EXPECT_TRUE(lastRecord().dryRun);
    EXPECT_EQ(lastRecord().reclaimedBytes, 16384);
}

TEST_F(CleaningRun, AStopComesBetweenItemsAndTheRecordSaysWhatWent) {
    std::vector<ScanItem> items;
    for (int i = 0; i < 5; ++i) {
        const fs::path p = home() / "Library/Caches" / ("c" + std::to_string(i));
        writeFile(p / "x", "x");
        items.push_back(item(p, 4096));
    }
    auto stop = std::make_shared<ScanToken>();
    std::vector<Cleaning::Step> steps;
    const Cleaning::Outcome out = Cleaning::run(request(items), stop.get(), [&](const Cleaning::Step& s) {
        steps.push_back(s);
        if (s.done == 2) stop->cancel();  // the user presses Stop while the third item is due
    });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.removedCount, 2);
    EXPECT_EQ(out.notTried, 3);
    EXPECT_EQ(out.reclaimed, 2 * 4096);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(items[size_t(i)].url), i >= 2) << i;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps.front().total, 5u);
    EXPECT_EQ(steps.back().done, 2u);
    // One record, with what really went.
    ASSERT_EQ(CleanHistory::recent(10).size(), 1u);
    EXPECT_EQ(lastRecord().removedCount, 2);
    EXPECT_EQ(lastRecord().reclaimedBytes, 2 * 4096);
}

TEST_F(CleaningRun, TheSameSystemPathGoesOnceInOneBatch) {
    const fs::path shared = sharedSystemCache();
    auto prompts = installPlainShellBackend();

    const Cleaning::Outcome out = Cleaning::run(request({item(shared, 8192), item(shared, 8192)}));
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_NE(prompts->prompts[0]->find("remove 1 system item from"), std::string::npos) << *prompts->prompts[0];
    EXPECT_EQ(out.removedCount, 1);
    EXPECT_EQ(out.removedAsRoot, 1);
    EXPECT_EQ(out.reclaimed, 8192);
    EXPECT_FALSE(existsItself(shared));

    // Without leave to ask, it is skipped, counted as denied, and stays.
    writeFile(shared / "blob", "b");
    Cleaning::Request noAdmin = request({item(shared, 8192), item(shared, 8192)});
    noAdmin.allowAdmin = false;
    const Cleaning::Outcome skipped = Cleaning::run(noAdmin);
    EXPECT_EQ(skipped.skippedForAdmin.size(), 1u);
    EXPECT_EQ(skipped.removedCount, 0);
    EXPECT_EQ(lastRecord().permissionDeniedCount, 1);
    EXPECT_TRUE(fs::exists(shared / "blob"));
    EXPECT_EQ(prompts->prompts.size(), 1u);
}

// An application makes its cache again the moment its folder is removed: the
// files inside that folder that were listed on their own, due after it, were
// taken with it and counted there. What was made anew at their paths is left
// alone, counts nothing, is no failure, and asks for no administrator, the
// file only root may remove (another user's, in a sticky folder) included.
TEST_F(CleaningRun, WhatIsMadeAgainInsideAFolderTheRunRemovedIsLeftAndCountsNothing) {
    const fs::path folder = home() / "Library/Caches/com.example.app";
    const fs::path index = folder / "index.db";
    const fs::path blob = folder / "shared/blob";
    auto make = [&](const std::string& text) {
        writeFile(index, text);
        writeFile(blob, text);
        ASSERT_EQ(::chmod(blob.parent_path().c_str(), 01777), 0);
        ASSERT_EQ(::chown(blob.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    };
    make("old");
    ASSERT_TRUE(FS::requiresElevation(blob));
    auto prompts = installPlainShellBackend();
    Cleaning::setAfterItemHookForTesting([&](const Cleaning::Step& step) {
        if (step.done == 1) make("new");
    });
    const Cleaning::Outcome out = Cleaning::run(request({item(folder, 16384), item(index, 4096), item(blob, 4096)}));
    Cleaning::setAfterItemHookForTesting({});
    for (const auto& f : out.failures) ADD_FAILURE() << f.item.url << ": " << f.reason;
    EXPECT_TRUE(prompts->prompts.empty());
    EXPECT_EQ(out.removedCount, 1);
    EXPECT_EQ(out.reclaimed, 16384);
    EXPECT_EQ(readFile(index), "new");
    EXPECT_EQ(readFile(blob), "new");
    EXPECT_EQ(lastRecord().failureCount, 0);
}

// Stop pressed while the last of the user's own items is removed: the
// administrator is never asked, and the system item stays, not tried.
TEST_F(CleaningRun, AStopBeforeTheAdministratorBatchAsksNothing) {
    const fs::path shared = sharedSystemCache();
    auto prompts = installPlainShellBackend();
    auto stop = std::make_shared<ScanToken>();
    Cleaning::setAfterItemHookForTesting([&](const Cleaning::Step& step) {
        if (step.done == 1) stop->cancel();
    });
    const Cleaning::Outcome out = Cleaning::run(request({item(cache, 4096), item(shared, 8192)}), stop.get());
    Cleaning::setAfterItemHookForTesting({});
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.removedCount, 1);
    EXPECT_EQ(out.notTried, 1);
    EXPECT_TRUE(prompts->prompts.empty());
    EXPECT_TRUE(fs::exists(shared / "blob"));
    EXPECT_FALSE(existsItself(cache));
    EXPECT_TRUE(lastRecord().stopped);
}

// A system item removed by someone else after the prompt was answered and
// before the root side reached it: the batch says it was gone, and the run
// counts nothing for it, as it counts nothing for the user's own items gone
// before their turn.
TEST_F(CleaningRun, ASystemItemGoneBeforeTheBatchReachedItCountsNothing) {
    const fs::path shared = sharedSystemCache();
    Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>&) {
        fs::remove_all(shared);
        return runLikeTheAuthorizationTool(command);
    });
    const Cleaning::Outcome out = Cleaning::run(request({item(cache, 4096), item(shared, 8192)}));
    EXPECT_TRUE(out.failures.empty());
    EXPECT_EQ(out.removedCount, 1);
    EXPECT_EQ(out.removedAsRoot, 0);
    EXPECT_EQ(out.reclaimed, 4096);
    EXPECT_EQ(out.gone, (std::vector<fs::path>{cache, shared}));
    EXPECT_EQ(lastRecord().removedCount, 1);
    EXPECT_EQ(lastRecord().reclaimedBytes, 4096);
}

// An application's executable listed to be thinned never enters the plan, on
// either road, applied or previewed, whatever else the request holds; a plan
// built by hand around one refuses it too.
TEST_F(CleaningRun, AnItemToThinIsNeverRemovedAndTheRunSaysSo) {
    const fs::path executable = sys("/Applications/Editor.app/Contents/MacOS/Editor");
    writeFile(executable, std::string(5000, 'x'));
    ScanItem binary = item(executable, 3000, Safety::review);
    binary.purpose = Purpose::thinning;
    for (const bool apply : {false, true})
        for (const bool toTrash : {false, true}) {
            SCOPED_TRACE(std::string(apply ? "apply" : "preview") + (toTrash ? ", to the Trash" : ", for good"));
            writeFile(cache / "a", std::string(4000, 'a'));
            std::vector<ScanItem> items{binary, item(cache, 8192), binary};
            Cleaning::Request r = toTrash ? request({}, items) : request(items);
            r.apply = apply;
            const Cleaning::Outcome out = Cleaning::run(r);
            EXPECT_EQ(out.removedCount, 1);
            EXPECT_EQ(out.reclaimed, 8192);
            EXPECT_TRUE(out.failures.empty());
            ASSERT_EQ(out.thinned.size(), 1u);
            EXPECT_EQ(out.thinned.front().url, executable);
            EXPECT_EQ(lastRecord().removedCount, 1);
            EXPECT_EQ(readFile(executable), std::string(5000, 'x'));
            EXPECT_EQ(fs::exists(cache / "a"), !apply);
        }
    EXPECT_EQ(Cleaning::thinnedLine(2), "2 universal binaries are thinned, not removed: use Thin in System Junk");
    EXPECT_EQ(Cleaning::thinnedLine(1), "1 universal binary is thinned, not removed: use Thin in System Junk");

    for (const RemovalPlan::Road road : {RemovalPlan::Road::forGood, RemovalPlan::Road::toTrash}) {
        const RemovalPlan::Plan plan{{binary, road, "planned by hand"}};
        const RemovalPlan::Outcome out = RemovalPlan::execute(plan);
        ASSERT_EQ(out.failures.size(), 1u);
        EXPECT_EQ(out.failures.front().reason, "Thinned, not removed: use Thin in System Junk");
        EXPECT_EQ(out.removedCount, 0);
        EXPECT_EQ(readFile(executable), std::string(5000, 'x'));
    }
}

// Another process takes the item while it is being moved to the Trash: the
// run reclaimed nothing (whoever took it did) and says nothing failed.
TEST_F(CleaningRun, AnItemTakenByAnotherProcessDuringItsMoveToTheTrashCountsNothing) {
    const fs::path elsewhere = tmp() / "taken";
    Trash::setFolderForTesting([&](const fs::path& item) -> std::optional<fs::path> {
        fs::rename(item, elsewhere);  // the other process's move
        return home() / ".Trash";
    });
    makeFolders(home() / ".Trash");
    const Cleaning::Outcome out = Cleaning::run(request({}, {item(cache, 8192)}));
    Trash::setFolderForTesting(nullptr);
    EXPECT_EQ(out.removedCount, 0);
    EXPECT_EQ(out.reclaimed, 0);
    EXPECT_TRUE(out.failures.empty());
    EXPECT_TRUE(entries(home() / ".Trash").empty());
    EXPECT_TRUE(existsItself(elsewhere / "a"));
    EXPECT_EQ(lastRecord().reclaimedBytes, 0);
}
