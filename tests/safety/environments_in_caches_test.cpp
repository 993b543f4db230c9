// A packaging tool keeps its project environments in the user's cache folder;
// a scan offers such a folder for review with the reason, and the command
// line's clean leaves it where it is unless the user asks for it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "engine/catalog.h"
#include "engine/scanners/scanner.h"
#include "platform/authorization.h"
#include "platform/clock.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Backdates the path's times by 24 × 30 = 720 hours, thirty days, so each item counts as old
// enough for the scan's age limits.
void makeOld(const fs::path& path) { setTimes(path, Clock::now() - std::chrono::hours(24 * 30)); }

// Searches every category in turn and returns the first item whose url equals the path exactly, or
// null if none does; the pointer is only valid while the report lives.
const ScanItem* itemAt(const ScanReport& report, const fs::path& path) {
    for (const auto& category : report.categories)
        for (const auto& item : category.items)
            if (item.url == path) return &item;
    return nullptr;
}

}  // namespace

class EnvironmentsInCaches : public TestEnv {};

TEST_F(EnvironmentsInCaches, AreOfferedForReviewAndNeverCleanedUnasked) {
    const fs::path poetry = home() / "Library/Caches/pypoetry";
    writeFile(poetry / "virtualenvs/demo-py3.12/pyvenv.cfg", "home = /usr/bin\n");
    // Together with pyvenv.cfg, this interpreter link lays out the environment folder that the
    // expected detail names.
    makeSymlink("/usr/bin/python3", poetry / "virtualenvs/demo-py3.12/bin/python");
    writeFile(poetry / "cache/repositories/PyPI/_http/0/1/2", "cached");
    const fs::path plain = home() / "Library/Caches/com.example.editor";
    writeFile(plain / "Cache.db", "cached");
    const fs::path toolchains = sys("/Library/Caches/com.example.toolchains");
    writeFile(toolchains / "node/20.1/bin/node", "binary");
    // Runs after all the writes, because each write into a folder refreshes that folder's times.
    for (const fs::path& item : {poetry, plain, toolchains}) makeOld(item);

    ScanToken token;
    const ScanReport report = Scanner::scan(Catalog::systemJunk(), token, nullptr);
    const ScanItem* environment = itemAt(report, poetry);
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->safety, Safety::review);
    // A review item is not preselected, so a default clean passes it by.
    EXPECT_FALSE(environment->isSelected);
    // The detail is the home-relative path, a middle dot, then the reason.
    EXPECT_EQ(environment->detail, "~/Library/Caches/pypoetry \u00B7 Holds a runnable environment at "
                                   "virtualenvs/demo-py3.12: what runs from it stops working once it is removed");
    const ScanItem* shared = itemAt(report, toolchains);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->safety, Safety::review);
    // Everything else keeps the catalog's rating.
    const ScanItem* cache = itemAt(report, plain);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->safety, Safety::safe);
    EXPECT_EQ(cache->detail, "~/Library/Caches/com.example.editor");

    Authorization::setToolForTesting(Authorization::Tool::none);
    // The clean names no item, so only selected items qualify; the JSON result is dumped if the
    // environment is gone.
    const auto invocation = CLI::invoke({"vessiltane", "clean", "--apply", "--json"});
    ASSERT_TRUE(invocation && invocation->result.json);
    EXPECT_TRUE(fs::exists(poetry / "virtualenvs/demo-py3.12/pyvenv.cfg")) << invocation->result.json->dump();
    EXPECT_TRUE(fs::exists(toolchains / "node/20.1/bin/node"));
    // The plain cache, rated safe and selected, goes whole.
    EXPECT_FALSE(fs::exists(plain));
}
