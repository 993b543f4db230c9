#pragma once
// What one look at a place found: a catalog rule's place, a volume's trash
// folders, one of the program's fixed places (the user's Trash, Mail's
// folder, a browser's, a cloud drive's). The same reading fills it in place
// and in a helper on the place's own volume (see VolumeLook), so a scan makes
// the same items of it either way.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_model.h"
#include "platform/file_facts.h"

struct PlaceLook {
    // A folder looked at, with what its coverage entry says of it.
    struct Place {
        std::filesystem::path path;
        CoverageEntry::Status status = CoverageEntry::Status::missing;
        int count = 0;         // its entries, when it could be checked
        bool blocked = false;  // it is there but cannot be listed, and not because a link leads to it
    };
    // An entry found, measured, and what the reading says of it (which of
    // the places it lies in, which kind of entry it is); and, where the
    // reading looked into it, why it is the user's to remove although its
    // place deems it safe (something in it does not rebuild itself), or
    // nothing.
    struct Entry {
        std::filesystem::path url;
        int64_t size = 0;
        std::optional<MeasuredObject> measured;
        int group = 0;
        std::string review{};
    };
    std::vector<Place> places;
    std::vector<Entry> entries;
    // Other volumes met mounted inside the places (never looked into).
    std::vector<std::filesystem::path> mountPoints;
    // What the look has to say for the report's errors (a volume at the
    // place that could not be read, and why).
    std::vector<std::string> errors;
    // Entries listed but left unmeasured because the run was stopped.
    size_t unmeasured = 0;
};
