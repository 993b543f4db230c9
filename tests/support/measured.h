#pragma once
// Items and batch targets as a scan would hand them on: each holding the
// object at its path when it is made (nothing when nothing is there).
#include <sys/stat.h>

#include <cstdint>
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

// What a scan should measure at the path, read here by the standard library
// rather than by the program's own walk: what a file takes on the disk, or
// for a folder a block's worth for each folder below it and what each file
// below it takes. A link counts nothing.
inline int64_t sizeAsMeasured(const std::filesystem::path& path) {
    auto taken = [](const std::filesystem::path& p, bool& folder) -> int64_t {
        struct stat st{};
        folder = false;
        if (::lstat(p.c_str(), &st) != 0) return 0;
        folder = S_ISDIR(st.st_mode);
        return S_ISREG(st.st_mode) ? int64_t(st.st_blocks) * 512 : 0;
    };
    bool folder = false;
    int64_t total = taken(path, folder);
    if (!folder) return total;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        total += taken(entry.path(), folder);
        if (folder) total += 4096;
    }
    return total;
}

}  // namespace testing_support
