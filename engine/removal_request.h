#pragma once
// The privileged batch's one exchange across the boundary: what the user's
// side asks of the root side (the request, on the root side's standard input)
// and what the root side answers (one line per path, on its standard output).
// Both sides read and write it here, so neither can drift from the other.
//
// The request, one line each, every line beginning with its keyword:
//   vessiltane-removal 4
//   uid <the real uid of the user who asks>
//   root <the system root's real path, "" for "/">
//   home <device> <inode> <birth> <real path>
//   location <device> <inode> <birth> <real path>      (any number)
//   then for each path, in order:
//   rating <safe|review|protected>
//   measured <what measuredText writes>
//   path <absolute path, written from its location's real path>
// The answer, one line per path by its place in the request: "removed N",
// "gone N" or "failed N <why>"; or one line "refused <why>" for every path
// not answered otherwise, when the batch was refused before it began.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_model.h"
#include "platform/file_facts.h"

namespace RemovalRequest {

inline constexpr std::string_view kHeader = "vessiltane-removal 4";

// A location root as the user's side saw it: its real path and the file
// object that was there.
struct Location {
    std::string real;
    FileIdentity identity;
};

struct Request {
    uid_t uid = 0;                         // the real uid of the process that asked
    std::string root;                      // the system root's real path ("" for "/")
    Location home;                         // the home named: the ignore list's and a location
    std::vector<Location> locations;       // the other roots the paths lie in
    std::vector<std::string> paths;        // each written from its root's real path
    std::vector<MeasuredObject> measured;  // the object measured at each path
    std::vector<Safety> ratings;           // the rating the scan gave each path
};

// The request as text; every field must fit on its line (no line feed or NUL).
std::string text(const Request& request);
// The request a text holds; nothing for a text that is not one.
std::optional<Request> parse(std::string_view text);

// "<type> <device> <inode> <size> <seconds> <nanoseconds> <birth>": what the
// user's side measured at the path that follows. A birth time is "-" where the
// file system keeps none, else "<seconds>.<nanoseconds>" with nine digits of
// nanoseconds. Where the generation or what a folder holds was read too (see
// MeasuredObject), " <generation> <contents>" follows, each "-" when unknown.
std::string measuredText(const MeasuredObject& m);
std::optional<MeasuredObject> parseMeasured(std::string_view text);

// What the root side said of one path.
struct Reported {
    enum class Kind { none, removed, failed } kind = Kind::none;
    std::string reason;
    bool gone = false;  // removed: nothing was there when its turn came
};

// What the root side said of each of count paths, by place. The authorization
// tool may have turned line feeds into carriage returns.
std::vector<Reported> parseAnswer(std::string output, size_t count);

}  // namespace RemovalRequest
