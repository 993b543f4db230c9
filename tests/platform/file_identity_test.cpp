// An object's identity is its device, its inode and, where the file system
// keeps one, its birth time. Every look the system makes must read the same
// identity, or a compare between two of them would tell one object from
// itself, or miss a newcomer bearing a freed inode number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/beneath.h"
#include "platform/file_facts.h"
#include "platform/file_handle.h"
#include "platform/walker.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Whether the file system under the path keeps birth times, as the kernel says it.
bool keepsBirthTimes(const fs::path& path) {
#ifdef __linux__
    struct statx sx{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0) return false;
    return (sx.stx_mask & STATX_BTIME) != 0;
#else
    (void)path;
    return true;
#endif
}

}  // namespace

class FileIdentityTest : public TestEnv {};

// A file, a folder and a link, each read by every kind of look: by path, by
// name in an open folder, on a handle, opened by the traversal core, met by
// the walker, measured. Each gives one identity, with the birth time exactly
// when the file system keeps it.
TEST_F(FileIdentityTest, EveryLookReadsTheSameIdentity) {
    const fs::path root = tmp() / "tree";
    writeFile(root / "file", "f");
    makeFolders(root / "folder");
    makeSymlink(root / "file", root / "link");
    const bool births = keepsBirthTimes(root / "file");

    std::map<std::string, FileIdentity> walked;
    Walker::walk(root, [&](const WalkEntry& e) {
        walked[std::string(e.name)] = e.facts.identity;
        return WalkAction::proceed;
    });
    // The walker reads a link's facts only when it must; the other looks do here.
    FileHandle folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());

    for (const std::string name : {"file", "folder", "link"}) {
        SCOPED_TRACE(name);
        const fs::path path = root / name;
        const auto byPath = lstatFacts(path);
        ASSERT_TRUE(byPath);
        const FileIdentity id = byPath->identity;
        EXPECT_EQ(id.born.known, births);

        EXPECT_EQ(factsAt(folder.get(), name.c_str())->identity, id);
        FileStatus status;
        ASSERT_TRUE(statusAt(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, status));
        EXPECT_EQ(status.identity(), id);
        EXPECT_EQ(measureObject(path)->identity, id);
        if (name != "link") {
            EXPECT_EQ(walked.at(name), id);
            EXPECT_EQ(statFacts(path)->identity, id);
        } else {
            EXPECT_EQ(statFacts(path)->identity, lstatFacts(root / "file")->identity);
        }
#ifdef O_PATH
        FileHandle handle(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(handle.valid());
        ASSERT_TRUE(statusOf(handle.get(), status));
        EXPECT_EQ(status.identity(), id);
#endif
    }

    Beneath::Step step;
    step.facts = true;
    Beneath::Opened opened = Beneath::child(folder.get(), "folder", step);
    ASSERT_TRUE(opened.opened());
    EXPECT_EQ(opened.identity(), lstatFacts(root / "folder")->identity);
    const FileIdentity expected = lstatFacts(root / "folder")->identity;
    step.expected = &expected;
    EXPECT_TRUE(Beneath::child(folder.get(), "folder", step).opened());
}

// What the scan measured against what is there now, when both have the same
// device and inode: only a birth time known to both and equal is the same
// object; with none known on either side, device and inode decide.
TEST_F(FileIdentityTest, TheBirthTimeTellsANewcomerFromTheObjectMeasured) {
    makeFolders(tmp() / "cache");
    const FileFacts now = *lstatFacts(tmp() / "cache");
    const FileIdentity here{now.identity.device, now.identity.inode, {}};
    const BirthTime born{1700000000, 5, true};
    struct Case {
        const char* what;
        BirthTime measured;
        BirthTime present;
        bool same;
    } cases[] = {
        {"born at the same moment", born, born, true},
        {"born a second later", born, {born.seconds + 1, born.nanoseconds, true}, false},
        {"born a nanosecond later", born, {born.seconds, born.nanoseconds + 1, true}, false},
        {"measured with a birth time, none now", born, {}, false},
        {"measured with none, one now", {}, born, false},
        {"neither side knows one", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileFacts facts = now;
        facts.identity = here;
        facts.identity.born = c.present;
        MeasuredObject measured = MeasuredObject::of(facts);
        measured.identity.born = c.measured;
        EXPECT_EQ(measured.matches(facts), c.same);
    }
}
