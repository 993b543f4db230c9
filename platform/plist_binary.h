#pragma once
// The binary form of a property list ("bplist00"), read into a value tree.
//
// The file is a header, its objects, a table of where each object starts and
// a 32-byte trailer naming the table, the top object and how wide offsets and
// object references are. Arrays and dictionaries hold references to other
// objects, so a hostile file can nest deeply, refer to an object from inside
// itself, or refer to one object from many places. The reader walks from the
// top object on a stack of its own: a container inside itself is refused, and
// so is a list nested deeper than Plist::kMaxDepth or holding, once every
// reference is read as a copy, more than Plist's limits allow. Every offset,
// count and length is checked against the bytes there are before it is used.
//
// A string stops at its first NUL character, as C readers of the format have
// always seen it; a null object is left out of its container; a UID (an
// archive's object reference) reads as a dictionary of the one key "CF$UID",
// as it is written in XML.
#include <optional>
#include <string_view>

#include "platform/plist.h"

namespace PlistBinary {

// The list, or nothing when the bytes are not one or go past Plist's limits.
std::optional<Plist::Value> read(std::string_view bytes);

}  // namespace PlistBinary
