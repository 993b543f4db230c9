// Two removals at once over the same items (two `clean --apply`, or one and
// the daily job): whatever the timing, each item that went is counted by the
// one run that took it, and an item or folder the other run took first is
// neither counted again nor a failure.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/removal/cleaning.h"
#include "engine/fs.h"
#include "platform/emptying_walk.h"
#include "platform/file_facts.h"
#include "platform/remove_tree.h"
#include "platform/work_pool.h"
#include "safety/removal_safety.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr int kItems = 120;
constexpr int kRuns = 3;
constexpr int64_t kSize = 4096;

// Cache folders each a few levels deep, so two walks meet inside them.
std::vector<fs::path> buildCaches(const fs::path& caches) {
    std::vector<fs::path> tops;
    for (int i = 0; i < kItems; ++i) {
        const fs::path top = caches / ("com.example.app" + std::to_string(i));
        for (const char* folder : {"", "a", "a/b", "a/b/c", "d"})
            for (int f = 0; f < 3; ++f) writeFile(top / folder / ("f" + std::to_string(f)), "x");
        tops.push_back(top);
    }
    return tops;
}

// The items in an order of the run's own, so the runs meet everywhere.
std::vector<ScanItem> inOrder(std::vector<ScanItem> items, int run) {
    if (run == 1) std::reverse(items.begin(), items.end());
    if (run >= 2) std::shuffle(items.begin(), items.end(), std::mt19937(unsigned(run)));
    return items;
}

class RunsAtOnce : public RemovalSafety, public testing::WithParamInterface<bool> {};

}  // namespace

TEST_P(RunsAtOnce, WhatTheyRemoveIsCountedOnceAndNothingTheOtherTookFails) {
    const bool toTrash = GetParam();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<fs::path> tops = buildCaches(home() / "Library/Caches");
        std::vector<ScanItem> items;
        for (const fs::path& top : tops) items.push_back(item(top, Safety::safe, kSize));

        std::vector<Cleaning::Outcome> outcomes(kRuns);
        std::atomic<int> ready{0};
        std::vector<std::thread> runs;
        for (int r = 0; r < kRuns; ++r)
            runs.emplace_back([&, r] {
                Cleaning::Request request;
                (toTrash ? request.toTrash : request.forGood) = inOrder(items, r);
                ++ready;
                while (ready.load() < kRuns) std::this_thread::yield();
                outcomes[size_t(r)] = Cleaning::run(request);
            });
        for (auto& t : runs) t.join();

        int64_t removed = 0, reclaimed = 0;
        for (const auto& out : outcomes) {
            for (const auto& f : out.failures) ADD_FAILURE() << RemovalPlan::failureLine(f);
            removed += out.removedCount;
            reclaimed += out.reclaimed;
        }
        for (const fs::path& top : tops) EXPECT_FALSE(existsItself(top)) << top;
        EXPECT_EQ(removed, kItems);
        EXPECT_EQ(reclaimed, kItems * kSize);
        if (toTrash) {
            int64_t trashed = 0;
            for (const auto& out : outcomes) trashed += int64_t(out.trashedTo.size());
            EXPECT_EQ(trashed, kItems);
            fs::remove_all(home() / ".Trash");
        }
        ASSERT_EQ(canaryDamage(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, RunsAtOnce, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "toTrash" : "forGood"; });

// The same race between processes, as two commands run it: one folder tree
// emptied by several removals at once is removed by exactly one of them, and
// the others find it gone, not failed.
TEST_F(RemovalSafety, ProcessesEmptyingOneTreeAtOnceTakeItOnce) {
    for (int round = 0; round < 20; ++round) {
        const fs::path top = home() / "Library/Caches/com.example.shared";
        for (int i = 0; i < 40; ++i)
            for (const char* folder : {"a", "a/b", "c"}) writeFile(top / folder / ("f" + std::to_string(i)), "x");
        const MeasuredObject measured = *measureObject(top);
        constexpr int kProcesses = 4;
        // A pool thread still letting go of memory would leave the allocator locked in a child.
        WorkPool::waitUntilIdle();
        int pipes[kProcesses][2];
        pid_t children[kProcesses];
        for (int p = 0; p < kProcesses; ++p) {
            ASSERT_EQ(::pipe(pipes[p]), 0);
            children[p] = ::fork();
            ASSERT_GE(children[p], 0);
            if (children[p] == 0) {
                const RemoveTree::Result r = RemoveTree::remove(top, &measured);
                const char said = char('0' + int(r.status));
                (void)!::write(pipes[p][1], &said, 1);
                ::_exit(0);
            }
            ::close(pipes[p][1]);
        }
        int removed = 0, gone = 0;
        for (int p = 0; p < kProcesses; ++p) {
            char said = 0;
            ASSERT_EQ(::read(pipes[p][0], &said, 1), 1);
            ::close(pipes[p][0]);
            ::waitpid(children[p], nullptr, 0);
            const auto status = RemoveTree::Status(said - '0');
            EXPECT_TRUE(status == RemoveTree::Status::removed || status == RemoveTree::Status::alreadyGone)
                << "round " << round << ": process " << p << " said " << int(status);
            removed += status == RemoveTree::Status::removed;
            gone += status == RemoveTree::Status::alreadyGone;
        }
        EXPECT_EQ(removed, 1) << "round " << round;
        EXPECT_EQ(gone, kProcesses - 1) << "round " << round;
        ASSERT_FALSE(existsItself(top));
    }
}
