#pragma once
// The XML form of a property list, read through expat's events into a value
// tree, one element at a time on a stack of our own.
//
// The document must be well-formed XML. It may hold a document type
// declaration naming the usual external one, but no internal subset: real
// property lists have none, and it is where entities would be declared,
// which this reader never expands. Expat itself says whether a declaration
// has an internal subset, so no second reader has to agree with it on where
// one ends. An entity the document uses without declaring it is refused too.
//
// The first value is the list (inside <plist> or alone); what follows it is
// not read, as other readers of the format do. Within it: <dict> holds <key>
// and value pairs (a later key replaces an earlier one of the same name),
// <array> holds values, and <string>, <key>, <integer>, <real>, <date>,
// <data>, <true/> and <false/> are the leaves. A leaf's text is read as
// leniently as the format's other readers read it, so an odd number never
// makes the whole list unreadable: an integer or a real is its leading
// number (0 when there is none), a date that cannot be read is the
// reference date, and data skips what is not base 64. An element of another
// name, text between the elements of a container, or an element inside a
// leaf makes the document no property list.
#include <optional>
#include <string_view>

#include "platform/plist.h"

namespace PlistXml {

// The list, or nothing when the bytes are not one or go past Plist's limits.
std::optional<Plist::Value> read(std::string_view bytes);

}  // namespace PlistXml
