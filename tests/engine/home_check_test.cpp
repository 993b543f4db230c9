// Which HOME start-up takes for a home folder, and that a home spelled with
// "." or ".." or a final "/" is the home its plain spelling names.
#include "engine/home_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "engine/fs.h"
#include "engine/scanners/scanner.h"
#include "engine/catalog.h"
#include "platform/locations.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class HomeFolder : public TestEnv {
protected:
    // The refusal's reason for that HOME, or "" when it is taken.
    static std::string judged(const std::string& home) {
        ::setenv("HOME", home.c_str(), 1);
        auto refusal = HomeCheck::refusal();
        return refusal ? refusal->reason : "";
    }
};

}  // namespace

TEST_F(HomeFolder, TheWholeDiskASystemFolderOrAFolderHoldingOneIsNoHome) {
    makeFolders(sys("/Library/Caches/com.example.app"));
    makeFolders(tmp() / "elsewhere");
    makeSymlink("/", tmp() / "to-root");
    makeSymlink(sys("/Library"), tmp() / "to-library");
    makeSymlink(home(), tmp() / "to-home");
    struct Case {
        std::string home;
        std::string reason;
    } cases[] = {
        {"/", "whole_disk"},
        {"//", "whole_disk"},
        {"/.", "whole_disk"},
        {"/tmp/..", "whole_disk"},
        {(tmp() / "to-root").native(), "whole_disk"},  // its real path is "/"
        // The system's own folders, as the system has them and under the test root.
        {"/Library", "system_folder"},
        {"/Users", "system_folder"},
        {"/Users/", "system_folder"},
        {"/private/var", "system_folder"},
        {"/System", "system_folder"},
        {sys("/Library").native(), "system_folder"},
        {sys("/Library/Caches").native(), "system_folder"},
        {sys("/Library/LaunchAgents").native(), "system_folder"},
        {sys("/Volumes").native(), "system_folder"},
        {(tmp() / "to-library").native(), "system_folder"},
        // Folders holding one: the test root, and what holds it.
        {sys("/private").native(), "system_folder"},
        {root().native(), "system_folder"},
        {tmp().native(), "system_folder"},
        // Homes.
        {home().native(), ""},
        {(tmp() / "to-home").native(), ""},
        {(tmp() / "elsewhere").native(), ""},
        {sys("/Library/Caches/com.example.app").native(), ""},
        {"/usr/local", ""},
        {"home", "relative"},
        {"./home", "relative"},
    };
    for (const auto& c : cases) EXPECT_EQ(judged(c.home), c.reason) << c.home;

    ::setenv("HOME", "/", 1);
    EXPECT_EQ(HomeCheck::refusal()->line, "vessiltane: HOME is \"/\", the whole disk, not a home folder");
    EXPECT_FALSE(HomeCheck::refusal()->usage);
    ::setenv("HOME", (tmp() / "to-library").c_str(), 1);
    EXPECT_EQ(HomeCheck::refusal()->line, "vessiltane: HOME is \"" + (tmp() / "to-library").native() + "\" (really \"" +
                                              sys("/Library").native() + "\"), a system folder, not a home folder");
    ::setenv("HOME", tmp().c_str(), 1);
    EXPECT_EQ(HomeCheck::refusal()->line.rfind("vessiltane: HOME is \"" + tmp().native() + "\", which holds the system folder \"", 0), 0u);
    ::setenv("HOME", "home", 1);
    EXPECT_TRUE(HomeCheck::refusal()->usage);
}

TEST_F(HomeFolder, EveryFixedSystemPlaceTheCodeNamesIsRefusedAsAHome) {
    // A system folder named anywhere in the code, as the test root places it
    // or as the system has it, is no home: the list the check reads cannot
    // fall behind the places the system reads and removes in.
    std::set<std::string> named;
    const std::regex literal(R"re(Locations::system\("(/[^"]*)"\))re");
    for (const char* layer : {"platform", "engine", "modules", "cli", "app", "screens", "diagnostics"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESSILTANE_SOURCE_DIR) / layer)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
                named.insert((*it)[1]);
        }
    }
    for (const auto& list : {Catalog::systemJunk(), Catalog::mail(), Catalog::privacy(), Catalog::photos(), Catalog::music()})
        for (const auto& category : list)
            for (const auto& rule : category.rules)
                if (rule.pattern.front() == '/') named.insert(FS::patternBase("/", rule.pattern.substr(1)));
    ASSERT_GT(named.size(), 10u);
    for (const std::string& place : named) {
        EXPECT_NE(judged(place), "") << place;
        EXPECT_NE(judged(sys(place).native()), "") << place;
    }
}

TEST_F(HomeFolder, ADotDotAfterALinkLeadsElsewhereAndIsRefused) {
    // tmp/link leads to tmp/deep/inner, so the system reads tmp/link/../home as
    // tmp/deep/home while the text says tmp/home: both exist, and which is meant
    // is not guessed.
    makeFolders(tmp() / "deep/inner");
    makeFolders(tmp() / "deep/home");
    makeFolders(tmp() / "plain");
    makeSymlink(tmp() / "deep/inner", tmp() / "link");
    EXPECT_EQ(judged((tmp() / "link/../home").native()), "ambiguous");
    EXPECT_EQ(judged((tmp() / "plain/../home").native()), "");
    EXPECT_EQ(Locations::home(), home());
}

TEST_F(HomeFolder, ASpellingWithDotsOrAFinalSlashIsThePlainHome) {
    const fs::path cacheFolder = home() / "Library/Caches/com.example.app";
    auto makeCache = [&] {
        writeFile(cacheFolder / "cache.db", "cached");
        setTimes(cacheFolder, std::chrono::system_clock::now() - std::chrono::hours(24 * 30));
    };
    makeCache();
    for (const std::string& spelling : {home().native() + "/", home().native() + "/./", home().native() + "//",
                                        home().native() + "/Library/..", home().native() + "/./Library/../"}) {
        SCOPED_TRACE(spelling);
        ::setenv("HOME", spelling.c_str(), 1);
        EXPECT_FALSE(HomeCheck::refusal());
        EXPECT_EQ(Locations::home(), home());
        EXPECT_EQ(Locations::abbreviateTilde((home() / "Library").native()), "~/Library");
        ScanToken token;
        ScanReport report = Scanner::scan(Catalog::systemJunk(), token, nullptr);
        std::optional<ScanItem> cache;
        for (const auto& c : report.categories)
            for (const auto& item : c.items)
                if (item.url == cacheFolder) cache = item;
        ASSERT_TRUE(cache);
        bool covered = false;
        for (const auto& entry : report.coverage)
            if (entry.path == (home() / "Library/Caches").native()) {
                covered = true;
                EXPECT_EQ(entry.status, CoverageEntry::Status::checked);
            }
        EXPECT_TRUE(covered);
        auto outcome = FS::remove({*cache}, false);
        EXPECT_EQ(outcome.removed.size(), 1u);
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_FALSE(fs::exists(cacheFolder));
        makeCache();
    }
}
