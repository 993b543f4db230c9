/*
 * Checks on the disk that an item in one of SystemPlaces' places, and the folders above it down to
 * a depth the place sets, belong to that place's owner. refusal() finds the place and compares the
 * item's owner. It then checks the given parent with fstat and reaches each higher folder through
 * Reach::folder before comparing its owner. The first failing check's text is returned.
 */
#include "engine/root/place_owners.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/root/system_places.h"
#include "platform/locations.h"
#include "platform/reach.h"
#include "platform/removal_failure.h"

namespace PlaceOwners {

std::optional<std::string> refusal(const std::string& path, int parentFd, uid_t itemOwner, uid_t asker) {
    const auto k = SystemPlaces::placeOf(Locations::systemView(path), asker);
    if (!k) return std::nullopt;
    const SystemPlaces::Place& place = SystemPlaces::table()[*k];
    const uid_t owner = place.owner == SystemPlaces::Owner::root ? uid_t(0) : asker;
    if (itemOwner != owner) return std::string(kAnotherUsers);
    // owned counts levels: below 2 only the item is checked, 2 adds its parent, and each further
    // level adds one folder higher. For example, owned 4 checks the item, its parent and two
    // folders above the parent.
    if (place.owned < 2) return std::nullopt;

    struct stat folder{};
    if (::fstat(parentFd, &folder) != 0) return std::string(std::strerror(errno));
    if (folder.st_uid != owner) return std::string(kAnotherUsers);
    // The folders above the one holding the item, up to the place's root.
    std::filesystem::path above = std::filesystem::path(path).parent_path();
    for (size_t level = 2; level < place.owned; ++level) {
        above = above.parent_path();
        const Reach::Folder reached = Reach::folder(above, Reach::Use::entries);
        // A folder that cannot be reached refuses with the blocked reason, or failing that with
        // the errno text.
        if (!reached.reached())
            return reached.blocked != Reach::Blocked::none ? RemovalFailure::blockedText(reached.blocked)
                                                           : std::string(std::strerror(reached.error));
        if (::fstat(reached.fd.get(), &folder) != 0) return std::string(std::strerror(errno));
        if (folder.st_uid != owner) return std::string(kAnotherUsers);
    }
    return std::nullopt;
}

}  // namespace PlaceOwners
