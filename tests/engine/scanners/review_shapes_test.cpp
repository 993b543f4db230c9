/*
 * Checks that ReviewShapes recognises three folder shapes (a runnable environment, a package
 * library and an editor's local history) and reports where each sits relative to the folder
 * scanned. Each layout is checked by two routes that must agree: ReviewShapes::inside walking the
 * folder itself, and a Finder fed from FS::measure's entry callbacks. The cases build files and
 * links under the fixture's home, emptying it before each one. They cover depth limits, exact
 * names, links that are not followed, and items whose folders an earlier item in the same
 * measurement already walked.
 */
#include "engine/scanners/review_shapes.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/fs.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

class ReviewShapesTest : public TestEnv {};

namespace {

// Found::what is compared as text against these, so any change of wording in ReviewShapes has to
// be made here too.
const char* const kEnvironment = "a runnable environment";
const char* const kLibrary = "a package library that projects link into";
const char* const kHistory = "an editor's local history";

// The expected shape: its description and its path relative to the scanned folder, where "." means
// the folder itself.
struct Expected {
    const char* what;
    const char* at;
};

// The shapes of the folders as the scan finds them: among the entries the
// measurement walks, each folder read once.
std::vector<std::optional<ReviewShapes::Found>> throughMeasurement(const std::vector<fs::path>& folders) {
    // The Finder gets the full list up front, so the item index FS::measure passes to each
    // callback is that folder's position in the list.
    ReviewShapes::Finder finder(folders);
    FS::EntryLook look;
    // Both callbacks are forwarded, so the Finder hears both of entries the walk descends into and
    // of those it reports without entering; the third argument is dropped.
    look.entry = [&](size_t item, const WalkEntry& e, unsigned) { finder.entry(item, e); };
    look.notEntered = [&](size_t item, const WalkEntry& e, unsigned) { finder.notEntered(item, e); };
    // The seen set spans every item of this call; the second test relies on a later item not
    // walking again what an earlier one measured.
    FS::SeenSet seen;
    const std::vector<FS::Measured> measured = FS::measure(folders, seen, nullptr, &look);
    std::vector<std::optional<ReviewShapes::Found>> out;
    for (size_t i = 0; i < measured.size(); ++i)
        out.push_back(finder.found(i, measured[i].object && measured[i].object->type == FileType::directory));
    return out;
}

std::optional<ReviewShapes::Found> throughMeasurement(const fs::path& folder) {
    // With one folder there is one result; at(0) throws rather than reading past an empty vector.
    return throughMeasurement(std::vector<fs::path>{folder}).at(0);
}

}  // namespace

// Each case lays out one folder among the caches; the shape found in it, if any.
TEST_F(ReviewShapesTest, ShapesAreFoundByWhatTheFolderHolds) {
    struct Case {
        const char* what;
        const char* folder;  // below ~/Library/Caches
        std::vector<const char*> files;  // inside the folder
        std::vector<std::pair<const char*, const char*>> links;  // link inside the folder, target
        std::optional<Expected> found;
    };
    // Depth counts from the scanned folder: "virtualenvs/demo-py3.12" holds its pyvenv.cfg two
    // levels down and is found, while "a/b/c/env" is four levels down and is not. Names match
    // exactly, so "pyvenv.cfg.bak" and "bin/pythonic-tool" don't count. A history name matches
    // without regard to case. A dangling interpreter link still marks an environment, since its
    // target need not exist.
    const std::vector<Case> cases = {
        {"a packaging tool's project environment", "tool", {"virtualenvs/demo-py3.12/pyvenv.cfg", "cache/repo/x"}, {},
         Expected{kEnvironment, "virtualenvs/demo-py3.12"}},
        {"the folder is an environment", "tool", {"pyvenv.cfg", "lib/python3.12/site-packages/x.py"}, {},
         Expected{kEnvironment, "."}},
        {"an interpreter link under bin", "tool", {"envs/tools/lib/x"}, {{"envs/tools/bin/python3.12", "/usr/bin/python3"}},
         Expected{kEnvironment, "envs/tools"}},
        {"a runtime under bin", "tool", {"versions/20/bin/node"}, {}, Expected{kEnvironment, "versions/20"}},
        {"a dangling interpreter link still names one", "tool", {}, {{"bin/python", "/nonexistent/python"}},
         Expected{kEnvironment, "."}},
        {"R's package cache, which projects' libraries link into", "org.R-project.R",
         {"R/renv/cache/v5/R-4.3/aarch64-apple-darwin20/jsonlite/1.8.8/0a1b2c/jsonlite/DESCRIPTION",
          "R/renv/sandbox/R-4.3/aarch64-apple-darwin20/9f8e/base"},
         {}, Expected{kLibrary, "R/renv"}},
        {"renv's root without a cache folder yet", "org.R-project.R",
         {"R/renv/library/R-4.3/aarch64-apple-darwin20/jsonlite/DESCRIPTION"}, {}, Expected{kLibrary, "R/renv"}},
        {"the folder is renv's root", "renv", {"cache/v5/R-4.3/x/DESCRIPTION"}, {}, Expected{kLibrary, "."}},
        {"PDM's cached packages", "pdm", {"packages/requests-2.31.0-py3-none-any/lib/requests/__init__.py", "http/x"},
         {}, Expected{kLibrary, "packages"}},
        {"the folder is renv's package cache", "renv/cache", {"v5/R-4.3/x/DESCRIPTION"}, {}, Expected{kLibrary, "."}},
        {"an IDE's local history beside its caches", "JetBrains",
         {"IntelliJIdea2024.1/caches/content.dat", "IntelliJIdea2024.1/LocalHistory/changes.storageData"}, {},
         Expected{kHistory, "IntelliJIdea2024.1/LocalHistory"}},
        {"Android Studio's local history", "Google", {"AndroidStudio2024.1/LocalHistory/changes.storageData"}, {},
         Expected{kHistory, "AndroidStudio2024.1/LocalHistory"}},
        {"a name the disk compares without case", "JetBrains", {"PyCharm2024.1/localhistory/changes.storageData"}, {},
         Expected{kHistory, "PyCharm2024.1/localhistory"}},
        {"tools under bin that are no interpreter", "tool", {"bin/tsc", "bin/pythonic-tool", "bin/nodemon"}, {},
         std::nullopt},
        {"a plain cache", "tool", {"fsCachedData/A1B2", "Cache.db"}, {}, std::nullopt},
        {"an IDE's caches without a history", "JetBrains", {"IntelliJIdea2024.1/caches/content.dat",
                                                             "IntelliJIdea2024.1/index/x"}, {}, std::nullopt},
        {"a download cache that rebuilds itself", "org.R-project.R", {"R/pak/cache/pkg/x.tgz"}, {}, std::nullopt},
        {"a packages folder of another tool", "com.example.editor", {"packages/x"}, {}, std::nullopt},
        {"a file named as a history", "JetBrains", {"IntelliJIdea2024.1/LocalHistory"}, {}, std::nullopt},
        {"an environment too deep to be this folder's", "tool", {"a/b/c/env/pyvenv.cfg"}, {}, std::nullopt},
        {"a history too deep to be this folder's", "tool", {"a/b/c/LocalHistory/x"}, {}, std::nullopt},
        {"a configuration of another name", "tool", {"envs/x/pyvenv.cfg.bak", "envs/x/venv.cfg"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path folder = home() / "Library/Caches" / c.folder;
        // Emptying the home first keeps each case from seeing the files and links of the one
        // before.
        emptyFolder(home());
        makeFolders(folder);
        for (const char* file : c.files) writeFile(folder / file, "x");
        for (const auto& [link, target] : c.links) {
            makeFolders((folder / link).parent_path());
            // makeSymlink takes the target first and the link second; the parent is made first so
            // a nested link such as "envs/tools/bin/python3.12" has a folder to live in.
            makeSymlink(target, folder / link);
        }
        // Looked for by a walk of their own, and in the measurement's walk.
        for (const auto& found : {ReviewShapes::inside(folder), throughMeasurement(folder)}) {
            // ASSERT ends the test on a mismatch, so the dereferences below run only when both
            // sides hold a shape.
            ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
            if (!found) continue;
            EXPECT_EQ(found->what, c.found->what) << c.what;
            EXPECT_EQ(found->at, c.found->at) << c.what;
        }
    }
    // What is reached only through a link is not this folder's: the link
    // goes, what it leads to stays.
    emptyFolder(home());
    // Both shapes exist for real under Projects, so only the two links make them reachable from
    // tool.
    writeFile(home() / "Projects/env/pyvenv.cfg", "home = /usr/bin");
    writeFile(home() / "Projects/ide/LocalHistory/changes.storageData", "x");
    makeFolders(home() / "Library/Caches/tool");
    makeSymlink(home() / "Projects/env", home() / "Library/Caches/tool/env");
    makeSymlink(home() / "Projects/ide/LocalHistory", home() / "Library/Caches/tool/LocalHistory");
    EXPECT_EQ(ReviewShapes::inside(home() / "Library/Caches/tool"), std::nullopt);
    // A file is no folder to hold one, and a link to a folder is no folder.
    writeFile(home() / "Library/Caches/file", "x");
    EXPECT_EQ(ReviewShapes::inside(home() / "Library/Caches/file"), std::nullopt);
    makeSymlink(home() / "Projects/ide", home() / "Library/Caches/ide");
    // ide links to a folder holding LocalHistory, yet nothing is found because the link itself is
    // not a folder.
    EXPECT_EQ(ReviewShapes::inside(home() / "Library/Caches/ide"), std::nullopt);
    // The same three paths go through one measurement together, and every item must come out
    // without a shape.
    for (const auto& found : throughMeasurement({home() / "Library/Caches/tool", home() / "Library/Caches/file",
                                                 home() / "Library/Caches/ide"}))
        EXPECT_EQ(found, std::nullopt);
}

// The measurement does not walk again a folder an earlier item measured; the
// shapes inside it still count for the later item holding it.
TEST_F(ReviewShapesTest, AFolderAnEarlierItemMeasuredStillCountsForTheItemHoldingIt) {
    const fs::path tool = home() / "Library/Caches/tool";
    writeFile(tool / "virtualenvs/demo-py3.12/pyvenv.cfg", "home = /usr/bin");
    writeFile(tool / "virtualenvs/demo-py3.12/lib/x.py", "x");
    writeFile(tool / "cache/a/b/c/env/pyvenv.cfg", "home = /usr/bin");
    writeFile(tool / "cache/repo/x", "x");
    // The nested items come first, so by the time tool is measured its virtualenvs and cache/a/b
    // folders have already been walked, and the last item must still find its environment.
    const auto found = throughMeasurement({tool / "virtualenvs", tool / "cache/a/b", tool});
    ASSERT_EQ(found.size(), 3u);
    ASSERT_TRUE(found[0].has_value());
    EXPECT_EQ(found[0]->what, kEnvironment);
    // The path is relative to the item, not to tool.
    EXPECT_EQ(found[0]->at, "demo-py3.12");
    // Near enough the top of this item to count for it, too deep in the last.
    ASSERT_TRUE(found[1].has_value());
    // cache/a/b/c/env is two levels below this item but five below tool, which is why found[2]
    // names the virtualenvs environment instead.
    EXPECT_EQ(found[1]->at, "c/env");
    ASSERT_TRUE(found[2].has_value());
    EXPECT_EQ(found[2]->what, kEnvironment);
    EXPECT_EQ(found[2]->at, "virtualenvs/demo-py3.12");
    // Agreement with a fresh walk of tool shows the folders skipped by the measurement made no
    // difference.
    EXPECT_EQ(found[2], ReviewShapes::inside(tool));
}
