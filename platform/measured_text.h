#pragma once
// The object a measurement looked at (see MeasuredObject), written as one
// line of text wherever it leaves the process that measured it: to the root
// side of the privileged batch, and back from a helper that read another
// volume. One form for both, read back field by field: a text of any other
// shape gives no object, and a removal then refuses the item as not measured
// rather than guess.
//
// "<type> <device> <inode> <size> <seconds> <nanoseconds> <birth>", the type
// one of d (folder), f (file), l (link), o (anything else); where the
// generation or what a folder holds was read too, " <generation> <contents>"
// follows, each "-" when unknown.
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_facts.h"

namespace MeasuredText {

std::string text(const MeasuredObject& object);
std::optional<MeasuredObject> parse(std::string_view text);

// A birth time as one word: "-" where the file system keeps none, else
// "<seconds>.<nanoseconds>", the nanoseconds always nine digits.
std::string birth(const BirthTime& born);
std::optional<BirthTime> parseBirth(std::string_view text);

// A file object as "<device> <inode> <birth>".
std::string identity(const FileIdentity& id);
std::optional<FileIdentity> parseIdentity(std::string_view text);

}  // namespace MeasuredText
