#pragma once
// What a cache folder may hold that does not rebuild itself. A folder lying
// among the caches is safe to remove only when everything in it comes back on
// its own; a few shapes of folder say otherwise, whatever the folder is
// called:
// - a runnable environment (a Python virtual environment's pyvenv.cfg, or an
//   interpreter under a bin folder): packaging tools keep project
//   environments among the caches (~/Library/Caches/<tool>/virtualenvs), and
//   what runs from them breaks when they go;
// - a package library that projects link into: R's renv keeps its root at
//   ~/Library/Caches/org.R-project.R/R/renv, its package cache inside it, and
//   every project's library entries are links into that cache, as PDM's
//   cached packages are for its projects;
// - an editor's local history (the JetBrains IDEs' LocalHistory): the only
//   record of edits not yet committed, which the IDE's own cache reset keeps.
// An item holding one is rated review with the reason in its detail; it is
// the user's to remove.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/walker.h"

namespace ReviewShapes {

// How deep below the folder a shape is looked for
// (pypoetry/virtualenvs/<project>/pyvenv.cfg lies three levels down).
inline constexpr int kDepth = 3;

// One shape found in a folder.
struct Found {
    std::string what;  // "a runnable environment"
    std::string at;    // the shape's folder relative to the one looked in; "." for that folder
    std::string loss;  // what removing it costs
    bool operator==(const Found&) const = default;
};

// The first shape the folder is or holds within kDepth levels; nothing when
// it holds none, or is no folder. Never follows a link (an environment
// reached through one is not this folder's); an interpreter link counts by
// its name, as environments make them. Packages are not entered.
std::optional<Found> inside(const std::filesystem::path& folder);

// Why an item holding it is rated review, for its detail.
std::string reason(const Found& found);

// The shapes in several folders, looked for among the entries another walk
// of them visits (a measurement's), so that no folder is read twice for
// them: for each folder, what inside() would find. Of several shapes in one
// folder, the one nearest its top is named (and of those at one depth, the
// first by path), whatever order the walk met them in. A folder whose walk
// left out a part inside() would have looked into (a folder an earlier item
// measured, or the folder itself when the walk could not open it) is looked
// into by inside() itself.
class Finder {
public:
    explicit Finder(const std::vector<std::filesystem::path>& folders);

    // An entry below folder number `folder`, as the walk met it. Safe to call
    // from several threads at once.
    void entry(size_t folder, const WalkEntry& e);
    // A folder below it whose contents the walk did not visit.
    void notEntered(size_t folder, const WalkEntry& e);
    // The folder itself, which the walk could not open.
    void notOpened(size_t folder);

    // Once the walk is over: the shape of folder number `folder`, which was
    // measured as a folder (isFolder) or as something else.
    std::optional<Found> found(size_t folder, bool isFolder) const;

private:
    struct Folder {
        std::string path;  // without a trailing "/"
        std::optional<Found> found;
        int depth = 0;          // of the entry it was found at
        std::string entryPath;  // and that entry's path below the folder
        bool partly = false;    // the walk left out a part the shapes look into
    };
    mutable std::mutex mutex_;
    std::vector<Folder> folders_;
};

}  // namespace ReviewShapes
