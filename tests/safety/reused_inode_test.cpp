// A cache folder measured by a scan, removed afterwards by its application
// and made anew: on a file system that keeps no birth time (ext4 made with
// 128-byte inodes, ext2) the new folder is given the old one's inode number,
// and the user moves a thesis into it. No road takes the new folder for the
// one measured: the inode's generation tells them apart, and where a file
// system keeps no generation either, what the folder holds must still be what
// was measured.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/removal/cleaning.h"
#include "engine/fs.h"
#include "engine/scanners/scan_support.h"
#include "modules/system/shredder.h"
#include "platform/file_facts.h"
#include "platform/remove_tree.h"
#include "platform/trash.h"
#include "support/loop_file_system.h"
#include "support/mount_namespace.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class ReusedInodeNumber : public TestEnv {
protected:
    void TearDown() override {
        setNumbersOnlyForTesting(false);
        TestEnv::TearDown();
    }
};

struct Made {
    const char* name;
    std::vector<std::string> mkfs;
    const char* type;
};

const std::vector<Made> kFileSystems = {
    {"ext4 with 128-byte inodes", {"-t", "ext4", "-I", "128"}, "ext4"},
    {"ext2", {"-t", "ext2", "-I", "128"}, "ext2"},
};

ScanItem measuredItem(const fs::path& path) {
    ScanItem item;
    item.url = path;
    item.name = path.filename().native();
    FS::Measured measured = ScanSupport::measureAlone(path);
    item.size = measured.size;
    item.measured = std::move(measured.object);
    item.safety = Safety::safe;
    item.isSelected = true;
    return item;
}

// Every road that removes a scan item, each asked to remove the item once:
// the failure text it gives, or "" when it removed it.
struct Road {
    const char* name;
    std::function<std::string(const ScanItem&)> remove;
};

std::string cleaned(const ScanItem& item, bool toTrash, bool apply) {
    Cleaning::Request request;
    (toTrash ? request.toTrash : request.forGood).push_back(item);
    request.apply = apply;
    const Cleaning::Outcome out = Cleaning::run(request);
    if (!out.failures.empty()) return out.failures.front().reason;
    return out.removedCount == 1 ? "" : "nothing removed, nothing refused";
}

const std::vector<Road> kRoads = {
    {"the cleaning", [](const ScanItem& i) { return cleaned(i, false, true); }},
    {"the cleaning to the Trash", [](const ScanItem& i) { return cleaned(i, true, true); }},
    {"the dry run", [](const ScanItem& i) { return cleaned(i, false, false); }},
    {"the removal walk itself",
     [](const ScanItem& i) {
         const RemoveTree::Result r = RemoveTree::remove(i.url, &*i.measured);
         return r.status == RemoveTree::Status::changed ? std::string(FS::kChangedText)
                : r.status == RemoveTree::Status::removed ? std::string()
                                                          : "status " + std::to_string(int(r.status));
     }},
    {"the shredder",
     [](const ScanItem& i) {
         ScanToken token;
         const Shredder::Outcome out = Shredder::shred({i}, 1, token, nullptr);
         if (!out.failures.empty()) {
             const std::string& line = out.failures.front();
             return line.substr(line.rfind(": ") + 2);
         }
         return out.shreddedCount == 1 ? std::string() : std::string("nothing shredded, nothing refused");
     }},
    {"the Trash itself",
     [](const ScanItem& i) {
         const Trash::Moved m = Trash::move(i.url, &*i.measured);
         return m.status == RemoveTree::Status::changed ? std::string(FS::kChangedText)
                : m.status == RemoveTree::Status::removed ? std::string()
                                                          : "status " + std::to_string(int(m.status));
     }},
};

// Removes the folder and makes it anew until it has the number it had (the
// allocator hands out the lowest free number near its parent's); false when
// it never does.
bool madeAnewWithItsNumber(const fs::path& folder, uint64_t inode) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        if (lstatFacts(folder)->identity.inode == inode) return true;
    }
    return false;
}

}  // namespace

TEST_F(ReusedInodeNumber, TheThesisInAFolderMadeAnewIsNeverRemoved) {
    for (const Made& made : kFileSystems) {
        SCOPED_TRACE(made.name);
        NamespaceRun run = inOwnMountNamespace([&]() -> std::string {
            LoopFileSystem fileSystem(tmp(), made.mkfs, made.type, home());
            if (!fileSystem.unavailable().empty()) return "U" + fileSystem.unavailable();
            std::string problems;
            auto expect = [&](bool ok, const std::string& what) {
                if (!ok) problems += what + "\n";
            };
            const fs::path caches = home() / "Library/Caches";
            const fs::path thesis = home() / "Documents/thesis.pdf";
            // Where the file system keeps neither birth time nor generation, a
            // folder is held to what it holds.
            for (bool numbersOnly : {false, true}) {
                setNumbersOnlyForTesting(numbersOnly);
                const std::string how = numbersOnly ? " (what it holds)" : " (its generation)";
                for (const Road& road : kRoads) {
                    const std::string where = std::string(road.name) + how;
                    const fs::path folder = caches / "com.example.cache";
                    writeFile(folder / "cache.db", std::string(5000, 'c'));
                    writeFile(thesis, "four years of work");
                    const ScanItem item = measuredItem(folder);
                    if (!item.measured) return "nothing measured";
                    if (item.measured->identity.born.known) return "U" + std::string(made.name) + " kept a birth time here";
                    expect(item.measured->generation.known != numbersOnly, where + ": the generation read");
                    expect(item.measured->contents.known == numbersOnly, where + ": what the folder holds read");

                    if (!madeAnewWithItsNumber(folder, item.measured->identity.inode))
                        return "U" + std::string(made.name) + " never handed the number out again";
                    fs::rename(thesis, folder / "thesis.pdf");
                    const std::string failure = road.remove(item);
                    expect(failure == FS::kChangedText, where + ": " + (failure.empty() ? "removed" : failure));
                    expect(fs::exists(folder / "thesis.pdf"), where + ": the thesis is gone");
                    fs::remove_all(caches);
                    fs::remove_all(home() / ".Trash");

                    // The folder measured, still there, is removed as ever.
                    writeFile(folder / "cache.db", std::string(5000, 'c'));
                    const ScanItem same = measuredItem(folder);
                    const std::string kept = road.name == std::string("the dry run") ? "" : road.remove(same);
                    expect(kept.empty(), where + ": the folder measured was refused: " + kept);
                    fs::remove_all(caches);
                    fs::remove_all(home() / ".Trash");
                }
            }
            setNumbersOnlyForTesting(false);
            return problems;
        });
        if (!run.unavailable.empty()) GTEST_SKIP() << "no mount namespace here: " << run.unavailable;
        if (run.failure.rfind("U", 0) == 0) GTEST_SKIP() << run.failure.substr(1);
        EXPECT_EQ(run.failure, "");
    }
}

// A folder of which nothing but its number could be read (its contents could
// not be listed where the file system keeps neither birth time nor
// generation) is never taken for the folder measured.
TEST_F(ReusedInodeNumber, AFolderKnownByItsNumberAloneIsRefused) {
    setNumbersOnlyForTesting(true);
    const fs::path folder = home() / "Library/Caches/com.example.cache";
    writeFile(folder / "cache.db", "c");
    ScanItem item;
    item.url = folder;
    item.name = folder.filename().native();
    item.measured = MeasuredObject::of(*lstatFacts(folder));
    item.safety = Safety::safe;
    EXPECT_EQ(cleaned(item, false, true), FS::kChangedText);
    EXPECT_TRUE(fs::exists(folder / "cache.db"));
    item.measured = measureObject(folder);
    ASSERT_TRUE(item.measured->contents.known);
    EXPECT_EQ(cleaned(item, false, true), "");
    EXPECT_FALSE(fs::exists(folder));
}
