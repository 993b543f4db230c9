// The removal half of FS: deciding which items need administrator rights, and
// deleting or trashing items as the user through the one removal plan.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/fs.h"
#include "engine/removal/removal_plan.h"
#include "platform/locations.h"
#include "platform/file_facts.h"
#include "platform/user.h"

namespace FS {

bool requiresElevation(const std::filesystem::path& path) {
    std::filesystem::path item = Locations::withoutTrailingSlash(path.native());
    std::filesystem::path parent = item.parent_path();
    // What another run takes away meanwhile needs no one: only a refusal
    // says an administrator is needed.
    auto refused = [](const std::filesystem::path& p) { return ::access(p.c_str(), W_OK) != 0 && errno != ENOENT; };
    if (!existsFollowingLinks(parent)) return false;
    if (refused(parent)) return true;
    auto facts = lstatFacts(item);
    // A folder the user may not write can be neither emptied nor moved to
    // another folder (its ".." changes): an application a package installed
    // in a folder its user may write in is still root's to remove.
    if (facts && facts->type == FileType::directory && refused(item)) return true;
    auto folder = statFacts(parent);
    if (!folder) return false;
    if ((folder->mode & S_ISVTX) == 0) return false;
    // A sticky folder lets only an entry's owner remove it, and the entry is
    // the item itself: a link is judged by its own owner, not its target's.
    if (!facts) return true;
    return facts->owner != User::uid();
}

RemovalOutcome remove(const std::vector<ScanItem>& items, bool toTrash) {
    RemovalPlan::Plan plan;
    plan.reserve(items.size());
    for (const auto& item : items)
        plan.push_back({item, toTrash ? RemovalPlan::Road::toTrash : RemovalPlan::Road::forGood,
                        toTrash ? "handed to the Trash" : "handed to be deleted"});
    RemovalPlan::Outcome done = RemovalPlan::execute(plan);
    RemovalOutcome out;
    out.removed = std::move(done.removed);
    out.bytes = done.reclaimed;
    out.trashedTo = std::move(done.trashedTo);
    for (auto& f : done.failures) out.failures.emplace_back(std::move(f.item), std::move(f.reason));
    return out;
}

}  // namespace FS
