// Safe means it rebuilds itself. Among the caches lie folders that do not: a
// packaging tool's project environments, R's package cache that every
// project's library links into, an IDE's local history. A scan offers each
// for review with its reason, and the command line's clean (the daily job's
// road) leaves it where it is unless the user asks for it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "engine/catalog.h"
#include "engine/scanners/scanner.h"
#include "platform/authorization.h"
#include "platform/clock.h"
#include "platform/locations.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

void makeOld(const fs::path& path) { setTimes(path, Clock::now() - std::chrono::hours(24 * 30)); }

const ScanItem* itemAt(const ScanReport& report, const fs::path& path) {
    for (const auto& category : report.categories)
        for (const auto& item : category.items)
            if (item.url == path) return &item;
    return nullptr;
}

}  // namespace

class WhatDoesNotRebuildItself : public TestEnv {};

TEST_F(WhatDoesNotRebuildItself, IsOfferedForReviewWithItsReasonAndNeverCleanedUnasked) {
    const fs::path caches = home() / "Library/Caches";
    writeFile(caches / "pypoetry/virtualenvs/demo-py3.12/pyvenv.cfg", "home = /usr/bin\n");
    makeSymlink("/usr/bin/python3", caches / "pypoetry/virtualenvs/demo-py3.12/bin/python");
    writeFile(caches / "pypoetry/cache/repositories/PyPI/_http/0/1/2", "cached");

    // renv's package cache, and a project whose library links into it.
    const fs::path package = caches / "org.R-project.R/R/renv/cache/v5/R-4.3/aarch64-apple-darwin20/jsonlite/1.8.8/"
                                      "0a1b2c3d/jsonlite";
    writeFile(package / "DESCRIPTION", "Package: jsonlite\n");
    writeFile(caches / "org.R-project.R/R/pak/cache/x.tgz", "downloaded");
    const fs::path projectLibrary = home() / "Projects/analysis/renv/library/R-4.3/aarch64-apple-darwin20";
    makeFolders(projectLibrary);
    makeSymlink(package, projectLibrary / "jsonlite");

    writeFile(caches / "JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData", "edits");
    writeFile(caches / "JetBrains/IntelliJIdea2024.1/caches/content.dat", "index");

    writeFile(caches / "com.example.editor/Cache.db", "cached");
    writeFile(sys("/Library/Caches/com.example.toolchains/node/20.1/bin/node"), "binary");

    struct Row {
        fs::path item;
        std::string reason;  // after the path in the detail; empty: keeps its safe rating
    };
    const std::vector<Row> rows = {
        {caches / "pypoetry",
         "Holds a runnable environment at virtualenvs/demo-py3.12: what runs from it stops working once it is "
         "removed"},
        {caches / "org.R-project.R",
         "Holds a package library that projects link into at R/renv: every project linked to it loses its "
         "packages once it is removed"},
        {caches / "JetBrains",
         "Holds an editor's local history at IntelliJIdea2024.1/LocalHistory: the only record of edits not yet "
         "committed, lost once it is removed"},
        {sys("/Library/Caches/com.example.toolchains"),
         "Holds a runnable environment at node/20.1: what runs from it stops working once it is removed"},
        {caches / "com.example.editor", ""},
    };
    for (const auto& row : rows) makeOld(row.item);

    ScanToken token;
    const ScanReport report = Scanner::scan(Catalog::systemJunk(), token, nullptr);
    for (const auto& row : rows) {
        const ScanItem* item = itemAt(report, row.item);
        ASSERT_TRUE(item) << row.item;
        const std::string path = Locations::abbreviateTilde(row.item.string());
        if (row.reason.empty()) {
            EXPECT_EQ(item->safety, Safety::safe) << row.item;
            EXPECT_EQ(item->detail, path);
        } else {
            EXPECT_EQ(item->safety, Safety::review) << row.item;
            EXPECT_FALSE(item->isSelected) << row.item;
            EXPECT_EQ(item->detail, path + " \u00B7 " + row.reason);
        }
    }

    Authorization::setToolForTesting(Authorization::Tool::none);
    const auto invocation = CLI::invoke({"vessiltane", "clean", "--apply", "--json"});
    ASSERT_TRUE(invocation && invocation->result.json);
    const std::string said = invocation->result.json->dump();
    EXPECT_TRUE(fs::exists(caches / "pypoetry/virtualenvs/demo-py3.12/pyvenv.cfg")) << said;
    EXPECT_TRUE(fs::exists(caches / "JetBrains/IntelliJIdea2024.1/LocalHistory/changes.storageData")) << said;
    EXPECT_TRUE(fs::exists(sys("/Library/Caches/com.example.toolchains/node/20.1/bin/node"))) << said;
    // The project's library still leads to its package.
    EXPECT_EQ(readFile(projectLibrary / "jsonlite/DESCRIPTION"), "Package: jsonlite\n") << said;
    EXPECT_FALSE(fs::exists(caches / "com.example.editor")) << said;
}
