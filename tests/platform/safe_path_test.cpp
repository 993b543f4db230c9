// A program is run with administrator rights only where no one but root can
// change it: the file, and every folder on the way to it from "/".
#include "platform/safe_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

TEST(SafePathFacts, OnlyARegularFileOfRootsThatNoOneElseMayWrite) {
    const struct {
        mode_t mode;
        uid_t owner;
        bool safe;
    } cases[] = {
        {S_IFREG | 0755, 0, true},    {S_IFREG | 0700, 0, true},   {S_IFREG | 04755, 0, true},
        {S_IFREG | 0775, 0, false},   {S_IFREG | 0757, 0, false},  {S_IFREG | 0755, 501, false},
        {S_IFREG | 0555, 501, false}, {S_IFDIR | 0755, 0, false},  {S_IFLNK | 0755, 0, false},
        {S_IFIFO | 0755, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePath::isSafeFile(c.mode, c.owner), c.safe) << std::oct << c.mode << " " << std::dec << c.owner;
}

class SafePathTest : public TestEnv {};

// Each layout below the test's own folder (root's, in /tmp, whose sticky bit
// keeps others from renaming it): the program at base/bin/program.
TEST_F(SafePathTest, JudgesTheFileAndEveryFolderOnTheWay) {
    constexpr uid_t other = kUnprivilegedId;
    struct Case {
        const char* what;
        std::function<void(const fs::path& base)> arrange;
        SafePath::Problem problem;
        const char* atFault;  // below base; "" for none
    } cases[] = {
        {"root's file in root's folders", [](const fs::path&) {}, SafePath::Problem::none, ""},
        {"a file of another user's", [](const fs::path& b) { ::chown((b / "bin/program").c_str(), other, other); },
         SafePath::Problem::changeable, "bin/program"},
        {"a file its group may write", [](const fs::path& b) { ::chmod((b / "bin/program").c_str(), 0775); },
         SafePath::Problem::changeable, "bin/program"},
        {"a file anyone may write", [](const fs::path& b) { ::chmod((b / "bin/program").c_str(), 0757); },
         SafePath::Problem::changeable, "bin/program"},
        {"a folder of another user's", [](const fs::path& b) { ::chown((b / "bin").c_str(), other, other); },
         SafePath::Problem::changeable, "bin"},
        {"a folder above it anyone may write", [](const fs::path& b) { ::chmod(b.c_str(), 0777); },
         SafePath::Problem::changeable, ""},
        {"a sticky folder holding root's file", [](const fs::path& b) { ::chmod((b / "bin").c_str(), 01777); },
         SafePath::Problem::none, ""},
        {"a sticky folder holding another user's folder on the way",
         [](const fs::path& b) {
             ::chmod(b.c_str(), 01777);
             ::chown((b / "bin").c_str(), other, other);
         },
         SafePath::Problem::changeable, ""},
        {"a link on the way",
         [](const fs::path& b) {
             fs::rename(b / "bin", b / "real-bin");
             fs::create_directory_symlink(b / "real-bin", b / "bin");
         },
         SafePath::Problem::unreachable, "bin/program"},
        {"a link in the file's place",
         [](const fs::path& b) {
             fs::rename(b / "bin/program", b / "bin/real-program");
             fs::create_symlink(b / "bin/real-program", b / "bin/program");
         },
         SafePath::Problem::unreachable, "bin/program"},
        {"a pipe in the file's place",
         [](const fs::path& b) {
             fs::remove(b / "bin/program");
             ::mkfifo((b / "bin/program").c_str(), 0755);
         },
         SafePath::Problem::unreachable, "bin/program"},
        {"a folder in the file's place",
         [](const fs::path& b) {
             fs::remove(b / "bin/program");
             fs::create_directory(b / "bin/program");
         },
         SafePath::Problem::unreachable, "bin/program"},
        {"nothing there", [](const fs::path& b) { fs::remove(b / "bin/program"); }, SafePath::Problem::unreachable,
         "bin/program"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = tmp() / ("case" + std::to_string(index++));
        writeFile(base / "bin/program", "#!/bin/sh\n");
        ::chmod((base / "bin/program").c_str(), 0755);
        c.arrange(base);
        const SafePath::Verdict v = SafePath::judge((base / "bin/program").native());
        EXPECT_EQ(v.problem, c.problem);
        EXPECT_EQ(v.path, (base / "bin/program").native());
        if (c.problem != SafePath::Problem::none) {
            EXPECT_EQ(v.atFault, std::string(c.atFault).empty() ? base.native() : (base / c.atFault).native());
        }
    }
}

// The path must lead to the very program that runs, and be a plain absolute
// path to one.
TEST_F(SafePathTest, AnotherFileOrABadPathIsNoProgramToTrust) {
    const fs::path program = tmp() / "bin/program";
    writeFile(program, "#!/bin/sh\n");
    const SafePath::Verdict plain = SafePath::judge(program.native());
    ASSERT_TRUE(plain.safe());
    EXPECT_TRUE(SafePath::judge(program.native(), plain.identity).safe());
    FileIdentity other = plain.identity;
    ++other.inode;
    EXPECT_EQ(SafePath::judge(program.native(), other).problem, SafePath::Problem::unreachable);

    for (const std::string& bad : {std::string(), std::string("/"), std::string("bin/program"),
                                   (tmp() / "bin/../bin/program").native(), (tmp() / "./bin/program").native()})
        EXPECT_EQ(SafePath::judge(bad).problem, SafePath::Problem::unreachable) << bad;
}
