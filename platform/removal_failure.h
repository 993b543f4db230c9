#pragma once
// The failure texts every removal gives, the user's own and the root side's
// alike, so the same failure reads the same whichever road met it.
#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/reach.h"

namespace RemovalFailure {

// The failure text of an item whose path holds another object than the one
// its scan measured (moved away and something else put in its place, or a
// file rewritten), and of an item no scan measured.
inline constexpr std::string_view kChangedText = "Changed since the scan";
inline constexpr std::string_view kNotMeasuredText = "Not measured by a scan";

// The failure text of an item that a link or a mount stood in the way of.
std::string blockedText(Reach::Blocked blocked);

// The failure text of an item whose removal failed with an errno: what stood
// in the way (blockedText), "Locked file" or "Locked folder" for a lock,
// "Needs administrator access" when removing the item as this user cannot
// work (needsElevation), "Needs Full Disk Access" for a refusal that neither
// a lock nor the permissions explain (the system's privacy protection), and
// otherwise the system's own text ("Permission denied", ...).
std::string failureText(int error, Reach::Blocked blocked, Refusal refusal, bool needsElevation);

}  // namespace RemovalFailure
