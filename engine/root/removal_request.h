#pragma once
// The privileged batch's one exchange across the boundary: what the user's
// side asks of the root side (the request, on the root side's standard input)
// and what the root side answers (one line per path, on its standard output).
// Both sides read and write it here, so neither can drift from the other.
//
// Nothing in it widens what the root side removes: it decides the places,
// the user (from the authorization tool), the rating and the way to each item
// for itself. What the request says can only narrow it: the user who asks
// must be the one the tool names, a location must still be the folder the
// user's side saw, the never-touch entries keep what they name, the object at
// each path must be the one measured.
//
// The request, one line each, every line beginning with its keyword:
//   vessiltane-removal 5
//   uid <the real uid of the user who asks>
//   location <device> <inode> <birth> <real path>   (any number: what the user's side saw;
//                                        a birth as MeasuredText writes one)
//   never-path <path>                   (any number: the never-touch entries, as
//                                        written and where they really are)
//   never-object <device> <inode> <birth>   (any number: the objects they name)
//   never-holder <device> <inode> <birth>   (any number: every folder holding one)
//   confirm                             (optional: wait for the word to remove)
//   then for each path, in order:
//   rating <safe|review|protected>
//   measured <what the user's side measured there, as MeasuredText writes it>
//   unload <label>                      (optional: a system daemon switched off first)
//   path <absolute path, written from its location's real path>
//   and last:
//   end
// The answer, one line per path by its place in the request: "removed N",
// "gone N" or "failed N <why>"; or one line "refused <why>" for every path
// not answered otherwise, when the batch was refused before it began. With
// confirm, the root side first says "accepted N" for each path it would
// remove and then "ready", and removes them only once it has read "go" on its
// standard input; anything else, or the end of the stream, calls the removal
// off.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_facts.h"

namespace RemovalRequest {

inline constexpr std::string_view kHeader = "vessiltane-removal 5";
inline constexpr std::string_view kEnd = "end";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kGo = "go";
inline constexpr std::string_view kWithhold = "withhold";

// The rating the scan gave an item, as the request carries it: what it rated
// Protected the root side refuses, whatever its own rules say.
enum class Rating { safe, review, protected_ };
std::string_view ratingText(Rating rating);  // "safe", "review", "protected"

// A location root as the user's side saw it: its real path and the file
// object that was there.
struct Location {
    std::string real;
    FileIdentity identity;
};

// The user's never-touch entries as the user's side looked them up: the
// root side reads no list of the user's, and opens nothing in the home.
struct NeverTouch {
    std::vector<std::string> paths;
    std::vector<FileIdentity> objects;
    std::vector<FileIdentity> holders;
};

struct Item {
    std::string path;  // written from its location's real path
    MeasuredObject measured;
    Rating rating = Rating::review;
    std::string unload;  // a system daemon's label, switched off before its file goes; empty for none
};

struct Request {
    uid_t uid = 0;                     // the real uid of the process that asked
    std::vector<Location> locations;   // the roots the paths lie in, as seen before the prompt
    NeverTouch neverTouch;
    bool confirm = false;              // remove only once told to
    std::vector<Item> items;
};

// The request as text; every field must fit on its line (no line feed or NUL).
std::string text(const Request& request);
// The request a text holds; nothing for a text that is not one.
std::optional<Request> parse(std::string_view text);

// Whether a text can be written as one field of a request: no line feed, no NUL.
bool fitsOnALine(std::string_view text);

// What the root side said of one path.
struct Reported {
    enum class Kind { none, removed, failed } kind = Kind::none;
    std::string reason;
    bool gone = false;  // removed: nothing was there when its turn came
};

// What the root side said of each of count paths, by place. The authorization
// tool may have turned line feeds into carriage returns.
std::vector<Reported> parseAnswer(std::string output, size_t count);

// The paths (by place) the root side accepted, once it has said it is ready;
// nothing while it has not.
std::optional<std::vector<size_t>> acceptedOnceReady(std::string_view output, size_t count);

// The word to go on with every accepted path but the withheld ones.
std::string goText(const std::vector<size_t>& withheld);

// One line of the word to go, as the root side reads it (without its line
// feed): "go", or "withhold N" with N a path's place in the request;
// anything else is neither.
struct WordLine {
    enum class Kind { go, withhold, other } kind = Kind::other;
    size_t index = 0;  // withhold: the path's place in the request
};
WordLine parseWordLine(std::string_view line);
// The longest line of the word: "withhold" and any place a request can hold.
inline constexpr size_t kLongestWordLine = 32;

}  // namespace RemovalRequest
