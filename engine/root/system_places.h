#pragma once
// The system places the privileged batch removes in, each with its shape:
// where the catalog's system rules point, the folders an application leaves
// its system files in, the bundles in the applications folders, the volumes'
// trash folders. The root side removes nothing that matches no entry, whatever
// the request it was handed says; the side that asks sends nothing outside
// the table, so the same question gets the same answer on both sides and in
// a preview, without anything being run or opened.
//
// A shape is a path as the system sees it, one component at a time:
//   a name        that name exactly (letter case as written: a path that
//                 spells it otherwise is refused, never matched more widely);
//   *             any one name (not "." or ".."); the name is held to the
//                 protected names and bundle prefixes;
//   *.app, ...    any one name with that ending, held the same way;
//   <uid>         the user who asked, in decimal: their own trash folder;
//   <volume>      any one name: a mounted volume (not held to the names,
//                 which are about what is removed, not where it lies).
//
// A name proves nothing of whose an item is: another user's folder can carry
// the program's own name. So each place also says who owns what lies there:
// its root (the folder the place's open names lie in, or the item itself
// where the place is one object), every folder below it and the item. That
// is root in the system's places, and the asker in the places that are the
// asker's own (their trash folders, their document revisions, the elevation
// probe's folder); PlaceOwners checks it on the disk.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SystemPlaces {

// Who owns a place's root, every folder below it and the items in it.
enum class Owner { root, asker };

struct Place {
    std::string_view shape;
    std::string_view what;  // what lies there, for a reader of the table
    Owner owner = Owner::root;
    // How many of a path's last names the owner is held to: the place's
    // root, the folders below it, the item.
    size_t owned = 2;
    // The system keeps files of its own here, which no road of the program
    // sends: its identifiers and folders are refused by name.
    bool systemKeeps = false;
};

// Every place, in no particular order.
const std::vector<Place>& table();

// What the judgement knows besides the path: the user who asked, their home
// as the password database gives it, and the program's own executable.
struct Facts {
    uid_t uid = 0;
    std::string home;     // empty when unknown
    std::string program;  // the executable's real path; empty when unknown
};

// The facts for a user: their home from the password database, and the
// program at its real path.
Facts factsFor(uid_t uid, const std::string& program);

// Why an item at this path is never removed with administrator rights, on the
// path alone; nothing when it lies in a place of the table and no protection
// rule holds it. The path is absolute and written from its location's real
// path; under a test root (Locations::root()) it lies below that root, and
// the table's shapes are matched below it. Refused:
// - a path that is not absolute, has "." or ".." or an empty name in it, or
//   lies outside the test root;
// - one that matches no entry (kOutside);
// - one under a protected system location or holding one, one a protected
//   name or bundle prefix marks, the asker's home or a folder holding it, and
//   the program's own executable or a folder holding it, however their letters
//   are cased (kProtected);
// - one of the system's own files in a place it shares with applications
//   (kSystemsOwn).
std::optional<std::string> refusal(std::string_view path, const Facts& facts);

// The entry a path matches, by its place in the table; nothing for none. The
// path is as the system sees it (no test root in front).
std::optional<size_t> placeOf(std::string_view systemPath, uid_t uid);

// Whether a name is one the system keeps for itself in the system Library's
// shared folders: an identifier of Apple's own ("com.apple." and on), or a
// folder or file the system keeps there ("Apple", "SystemConfiguration",
// ".GlobalPreferences.plist", ...). Letter case aside, as the system's disk
// folds it: "COM.APPLE.alf.plist" and "\u017FystemConfiguration" (a long s)
// name the same file there.
bool isSystemsOwnName(std::string_view name);

// Whether the path (as the system sees it) is a system launch daemon's
// property list: the only kind of item the root side switches off before it
// removes it.
bool isSystemDaemon(std::string_view systemPath);

inline constexpr std::string_view kOutside = "Not in a system place Vessiltane removes with administrator rights";
inline constexpr std::string_view kProtected = "Protected item";
inline constexpr std::string_view kInvalid = "Not an absolute path to one item";
inline constexpr std::string_view kSystemsOwn = "One of macOS's own files, never removed";

}  // namespace SystemPlaces
