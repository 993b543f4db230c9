#pragma once
// Items and batch targets as a scan would hand them on: each holding the
// object at its path when it is made (nothing when nothing is there).
#include <filesystem>
#include <vector>

#include "engine/removal/admin.h"
#include "engine/removal/privileged_batch.h"
#include "engine/scan_model.h"
#include "platform/file_facts.h"

namespace testing_support {

inline std::vector<Admin::Target> measuredNow(const std::vector<std::filesystem::path>& paths) {
    std::vector<Admin::Target> out;
    for (const auto& p : paths) out.push_back({p, measureObject(p)});
    return out;
}

inline ScanItem& measuredNow(ScanItem& item) {
    item.measured = measureObject(item.url);
    return item;
}

// A selected item of a scan for the path, with its recorded size and rating.
inline ScanItem scannedItem(const std::filesystem::path& path, int64_t size, Safety safety = Safety::safe) {
    ScanItem i;
    i.url = path;
    i.name = path.filename().string();
    i.size = size;
    i.safety = safety;
    i.isSelected = true;
    return measuredNow(i);
}

}  // namespace testing_support
