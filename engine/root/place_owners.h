#pragma once
// Whose an item in one of the root side's places is, read on the disk. A name
// proves nothing: another user can make a folder called
// "vessiltane-elevation-probe" in the temporary folder, or put a file of
// theirs in the asker's volume trash. So the place's root, every folder below
// it down to the item and the item itself must belong to the place's owner
// (see SystemPlaces::Place): root in the system's places, the asker in their
// own. Both sides of the privileged batch ask it, the user's before the
// prompt and the root side just before it says what it accepts.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace PlaceOwners {

// Why the item at the path (written from its location's real path) is not
// one root may take, or nothing. parentFd is the folder holding the item,
// reached as the removal reaches it, and itemOwner the owner of the object
// at the path now; the folders above the parent, up to the place's root, are
// reached the same way. Nothing for a path in no place (SystemPlaces refuses
// it).
std::optional<std::string> refusal(const std::string& path, int parentFd, uid_t itemOwner, uid_t asker);

inline constexpr std::string_view kAnotherUsers = "It belongs to another user";

}  // namespace PlaceOwners
