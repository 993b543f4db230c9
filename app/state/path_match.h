#pragma once
// A set of paths, asked about every item of every list the window keeps: one
// path (a single tick) is compared from its end, where paths differ, after its
// length; many are hashed.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/scan_model.h"

class PathMatch {
public:
    explicit PathMatch(const std::vector<std::string>& paths);

    bool contains(std::string_view path) const;
    // The path itself or a folder it lies in.
    bool holds(std::string_view path) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<bool> lengths_;
    std::optional<std::string> single_;
    std::unordered_set<std::string, Hash, std::equal_to<>> many_;
};

// Drops the items the match holds; a category emptied by it goes. True when
// anything went.
bool dropHeld(std::vector<ScanCategory>& categories, const PathMatch& gone);
