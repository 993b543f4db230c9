#pragma once
// The item at a path, measured now as a scan would, is refused both when it
// is deleted for good and when it is moved to the Trash, each time with the
// given text, and nothing is removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/fs.h"
#include "platform/file_facts.h"

namespace testing_support {

inline void expectRemovalRefused(const std::filesystem::path& path, const std::string& reason) {
    ScanItem item;
    item.url = path;
    item.name = path.filename().string();
    item.safety = Safety::safe;
    item.measured = measureObject(path);
    for (bool toTrash : {false, true}) {
        auto outcome = FS::remove({item}, toTrash);
        EXPECT_TRUE(outcome.removed.empty()) << (toTrash ? "to the Trash" : "for good");
        ASSERT_EQ(outcome.failures.size(), 1u) << (toTrash ? "to the Trash" : "for good");
        EXPECT_EQ(outcome.failures[0].second, reason) << (toTrash ? "to the Trash" : "for good");
    }
}

}  // namespace testing_support
