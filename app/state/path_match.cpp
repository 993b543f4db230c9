/*
 * Tests whether a path, or any folder above it, is one of a set, and drops the scan items it
 * holds. The constructor flags each length present, so most lookups end without comparing; a
 * single path is kept alone, several go in a set.
 */
#include "app/state/path_match.h"

#include <algorithm>

PathMatch::PathMatch(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        if (path.size() >= lengths_.size()) lengths_.resize(path.size() + 1);
        lengths_[path.size()] = true;
    }
    if (paths.size() == 1)
        single_ = paths.front();
    else
        many_.insert(paths.begin(), paths.end());
}

bool PathMatch::contains(std::string_view path) const {
    if (path.size() >= lengths_.size() || !lengths_[path.size()]) return false;
    // Lengths already match, so comparing from the end settles soonest, since such paths mostly
    // share their leading folders.
    if (single_) return std::equal(path.rbegin(), path.rend(), single_->rbegin());
    return many_.contains(path);
}

bool PathMatch::holds(std::string_view path) const {
    if (contains(path)) return true;
    // For "/a/b/c" this tries "/a/b" then "/a"; slash 0 ends the walk, so "/" is never tried.
    for (size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        if (contains(path.substr(0, slash))) return true;
    return false;
}

bool dropHeld(std::vector<ScanCategory>& categories, const PathMatch& gone) {
    bool dropped = false;
    std::erase_if(categories, [&](ScanCategory& category) {
        const size_t before = category.items.size();
        std::erase_if(category.items, [&](const ScanItem& item) { return gone.holds(item.url.native()); });
        if (category.items.size() == before) return false;
        dropped = true;
        // A category is dropped only when this call emptied it; one that was already empty stays.
        return category.items.empty();
    });
    return dropped;
}
