/*
 * Checks that RunnableEnvironment::inside returns the path, relative to the given folder, of the
 * environment that folder holds, or nullopt when it holds none. Every case rebuilds the same
 * folder under an emptied home. Two further checks cover an environment reachable only through a
 * link and a path that is a plain file.
 */
#include "engine/scanners/runnable_environment.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

class RunnableEnvironmentTest : public TestEnv {};

// Each case lays out one folder; the environment found in it, if any.
TEST_F(RunnableEnvironmentTest, EnvironmentsAreFoundByTheirShape) {
    struct Case {
        const char* what;
        std::vector<const char*> files;  // inside the folder
        std::vector<std::pair<const char*, const char*>> links = {};  // link inside the folder, target
        // A relative path, "." for the folder itself, or nullopt when no environment may be
        // reported.
        std::optional<std::string> found;
    };
    // An interpreter is recognised by its exact name under bin: "python3.12" and "node" count,
    // while "pythonic-tool" and "nodemon" don't. A link counts even when its target is gone.
    const std::vector<Case> cases = {
        {"a packaging tool's project environment", {"virtualenvs/demo-py3.12/pyvenv.cfg", "cache/repo/x"}, {},
         "virtualenvs/demo-py3.12"},
        {"the folder is an environment", {"pyvenv.cfg", "lib/python3.12/site-packages/x.py"}, {}, "."},
        {"an interpreter link under bin", {"envs/tools/lib/x"}, {{"envs/tools/bin/python3.12", "/usr/bin/python3"}},
         "envs/tools"},
        {"a runtime under bin", {"versions/20/bin/node"}, {}, "versions/20"},
        {"a dangling interpreter link still names one", {}, {{"bin/python", "/nonexistent/python"}}, "."},
        {"tools under bin that are no interpreter", {"bin/tsc", "bin/pythonic-tool", "bin/nodemon"}, {}, std::nullopt},
        {"a plain cache", {"fsCachedData/A1B2", "Cache.db"}, {}, std::nullopt},
        {"an environment too deep to be this folder's", {"a/b/c/env/pyvenv.cfg"}, {}, std::nullopt},
        {"a configuration of another name", {"envs/x/pyvenv.cfg.bak", "envs/x/venv.cfg"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Every case reuses this one folder, so emptying the home before each case is what keeps
        // the layouts apart.
        const fs::path folder = home() / "Library/Caches/tool";
        emptyFolder(home());
        makeFolders(folder);
        for (const char* file : c.files) writeFile(folder / file, "x");
        for (const auto& [link, target] : c.links) {
            makeFolders((folder / link).parent_path());
            makeSymlink(target, folder / link);
        }
        // Optional comparison: a found path must match exactly, and nullopt equals only nullopt.
        EXPECT_EQ(RunnableEnvironment::inside(folder), c.found) << c.what;
    }
    // An environment reached only through a link is not this folder's: the
    // link goes, the environment stays.
    emptyFolder(home());
    writeFile(home() / "Projects/env/pyvenv.cfg", "home = /usr/bin");
    makeFolders(home() / "Library/Caches/tool");
    makeSymlink(home() / "Projects/env", home() / "Library/Caches/tool/env");
    // The environment really exists under Projects, so any result here would mean inside followed
    // the link.
    EXPECT_EQ(RunnableEnvironment::inside(home() / "Library/Caches/tool"), std::nullopt);
    // A file is no folder to hold one.
    writeFile(home() / "Library/Caches/file", "x");
    EXPECT_EQ(RunnableEnvironment::inside(home() / "Library/Caches/file"), std::nullopt);
}
