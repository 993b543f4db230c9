// An exception in one measurement or one removal (memory that runs out, the
// most likely) ends neither the process nor the run: the part it hit says it
// failed, offers or counts nothing it cannot vouch for, and the rest goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "cli/cli.h"
#include "engine/removal/admin.h"
#include "engine/clean_history.h"
#include "engine/fs.h"
#include "platform/authorization.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/race_seam.h"
#include "platform/work_pool.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::optional<CLI::Invocation> invoke(std::vector<std::string> words) {
    words.insert(words.begin(), "vessiltane");
    return CLI::invoke(words);
}

bool lists(const nlohmann::json& doc, const fs::path& path) {
    for (const auto& category : doc.at("categories"))
        for (const auto& item : category.at("items"))
            if (item.at("path") == path.string()) return true;
    return false;
}

}  // namespace

class ThrownFailures : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        cache = home() / "Library/Caches/com.example.cache";
        log = home() / "Library/Logs/com.example.log";
        Authorization::setToolForTesting(Authorization::Tool::none);
        const auto old = Clock::now() - std::chrono::hours(24 * 30);
        writeFile(cache / "inner/data", "bytes to reclaim");
        writeFile(log / "other/data", "bytes to reclaim");
        for (const fs::path& folder : {cache, log}) setTimes(folder, old);
    }
    void TearDown() override {
        FS::setEntryHookForTesting({});
        RaceSeam::setForTesting(nullptr);
        Admin::setRunnerForTesting(nullptr);
        TestEnv::TearDown();
    }

    fs::path cache;
    fs::path log;
};

// The first entry measured (under the user's caches, the first rule of System
// Junk) throws on whichever thread measures it: that rule offers nothing and
// is reported unreadable, the logs are still found, the scan succeeds.
TEST_F(ThrownFailures, AMeasurementThatThrowsLeavesItsRuleOutAndTheScanGoesOn) {
    std::atomic<bool> thrown{false};
    FS::setEntryHookForTesting([&](std::string_view) {
        if (!thrown.exchange(true)) throw std::bad_alloc();
    });
    auto scan = invoke({"scan", "--json", "--modules", "systemJunk"});
    WorkPool::waitUntilIdle();
    FS::setEntryHookForTesting({});
    ASSERT_TRUE(scan && scan->result.json);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(scan->result.exitCode, ExitCode::success);
    const nlohmann::json& doc = *scan->result.json;
    EXPECT_FALSE(lists(doc, cache));
    EXPECT_TRUE(lists(doc, log));
    ASSERT_EQ(doc.at("errors").size(), 1u) << doc.at("errors");
    EXPECT_NE(doc.at("errors")[0].get<std::string>().find("Library/Caches could not be scanned: out of memory"),
              std::string::npos)
        << doc.at("errors");
    int unreadable = 0;
    for (const auto& entry : doc.at("coverage"))
        if (entry.at("status") == "unreadable") {
            ++unreadable;
            EXPECT_EQ(entry.at("path"), (home() / "Library/Caches").string());
        }
    EXPECT_EQ(unreadable, 1);
}

// A removal that throws part-way fails its item with the reason; the next
// item is removed, and the run is recorded with its failure.
TEST_F(ThrownFailures, ARemovalThatThrowsFailsItsItemAndTheCleanGoesOn) {
    RaceSeam::setForTesting([](RaceSeam::Site site, int, const std::string& name) {
        if (site == RaceSeam::Site::removal && name == "inner") throw std::bad_alloc();
    });
    // Of the two items, only the cache holds a folder named "inner".
    auto clean = invoke({"clean", "--apply", "--json", "--modules", "systemJunk"});
    RaceSeam::setForTesting(nullptr);
    ASSERT_TRUE(clean && clean->result.json);
    EXPECT_EQ(clean->result.exitCode, ExitCode::partial) << clean->result.human;
    EXPECT_TRUE(existsItself(cache / "inner/data"));
    EXPECT_FALSE(existsItself(log));
    EXPECT_NE(clean->result.human.find("out of memory"), std::string::npos) << clean->result.human;
    const auto runs = CleanHistory::recent(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].failureCount, 1);
    EXPECT_EQ(runs[0].removedCount, 1);
}

// What a verb lets out still ends the process with a line and exit code 1,
// not the runtime's abort.
TEST_F(ThrownFailures, AVerbThatThrowsEndsWithALineThatSaysWhy) {
    Admin::setRunnerForTesting([](const std::string&, bool) -> Admin::Result {
        throw std::runtime_error("the tool vanished");
    });
    auto install = invoke({"schedule", "--install", "--json"});
    ASSERT_TRUE(install);
    EXPECT_EQ(install->result.exitCode, ExitCode::error);
    EXPECT_EQ(install->result.human, "The schedule command failed: the tool vanished");
    EXPECT_EQ(install->result.json->at("reason"), "the tool vanished");
}
