#pragma once
// The privileged batch from the side that asks: many paths removed as root
// behind a single prompt. It judges each path as the root side will (the
// removal rules, the root side's own places and protection rules, the way to
// each location root), sends only what would be accepted, and reads back
// what became of each path. What runs as root is RootSide's
// (engine/root/root_side.h).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_model.h"
#include "platform/file_facts.h"

namespace Admin {

struct PrivilegedRemoval {
    std::vector<std::string> removed;
    // Of removed, the paths nothing was at when their turn came: gone before,
    // not removed by the batch.
    std::vector<std::string> gone;
    std::vector<std::string> failed;
    // Why each failed path failed, in the order of failed; empty where nothing
    // says (the batch did not run, or broke off).
    std::vector<std::string> reasons;
    bool cancelled = false;
    bool authorizationUnavailable = false;
};

// One item for the batch: its path, the object its scan measured there, and
// the rating the scan gave it; for a system daemon's property list, the label
// of the job root switches off before the file goes.
struct Target {
    std::filesystem::path path;
    std::optional<MeasuredObject> measured;
    Safety rating = Safety::review;
    std::string unload = {};
};

// Removes the paths as root in one batch behind one prompt. What runs as root
// is this executable's root side (see RootSide), handed the request on
// standard input, so no shell reads a path again: it checks each path against
// the removal rules again and removes it through the same walker as every
// other road, so a path that meets a link or another mount fails. A batch
// holding a relative path, "/" or a path with a line feed is refused whole
// without a prompt (reasons name the path at fault; the others were not
// attempted); an ignored path, one under a protected location or one rated
// Protected is left out of the request and listed as failed.
//
// Only a program no one but root can change is ever started as root: this
// executable where it lies, judged (SafePath) before anyone is asked
// for a password. Otherwise every path to be sent fails with one line that
// says why and how to install the program, and no prompt is shown. On macOS,
// where an application belongs to the user who dragged it in, root copies
// it into a folder of root's own and runs the copy only when its code
// signature meets this program's own designated requirement.
//
// The request names the user who asks (the real uid) and each location root
// the paths lie in by its real path and the device and inode seen here; the
// paths are written from those real paths. The root side opens every root
// itself from "/" without following a link, and refuses the whole batch when
// one is not the folder seen here or when a folder on the way to it can be
// changed by anyone but root and that user (see RootPin). Each path then
// says why, and nothing is removed. The same rules are applied here first, so
// a batch that would be refused shows no prompt.
//
// Each path goes with the object measured there, and the root side removes
// it only while that object is there ("Changed since the scan" otherwise); a
// target without one is never sent and fails ("Not measured by a scan").
//
// The root side decides the places for itself (SystemPlaces): a path in none
// of them, or one its protection rules hold, is never sent and fails with
// the line the root side would give; so is one sent with a job to switch off
// that is no system daemon. The never-touch entries go with the
// request (the root side reads nothing of the user's), and the user is the
// one the authorization tool names.
//
// Everything the batch can judge before anyone is asked is judged in one
// preparation that changes nothing and asks no one: what can be sent, what
// the root side's places, protection rules and daemon rules accept, whether
// the way to each location root and the program may be trusted, and whether
// a tool to ask is there at all. A batch refused there shows no prompt.
//
// A batch of any size goes in one request; a failure of the batch itself
// (the root side ended without an answer) fails each path with why, and only
// the authorization tool's own word reports it unavailable.
//
// Nothing is removed before the prompt was approved and this side has said
// to go on. Once it was approved, the root side says which paths it accepts
// and waits; the never-touch list is read again then, and a path an entry
// added while the prompt was up now keeps is withheld: the root side leaves
// it alone and it fails with the guard's line ("On the ignore list"). With
// beforeRemoval, it is called next with the places among the targets of the
// paths that go on (what must happen only once they may go, such as quitting
// the application they belong to), and only then are they removed. Where the
// authorization tool hands the root side no input (macOS), the script the
// tool runs asks this side after its first step, which raises the prompt,
// and the paths are the ones judged here; a dismissed prompt calls nothing.
using BeforeRemoval = std::function<void(const std::vector<size_t>& accepted)>;
PrivilegedRemoval removeAsRoot(const std::vector<Target>& targets, const BeforeRemoval& beforeRemoval = {});

// What removeAsRoot() would answer for the targets if the prompt were
// approved: the same preparation, with every path it would send taken as
// removed by the root side (which accepts what was judged here by its own
// rules) and nothing run, asked or changed. What the root side alone can
// meet (an object changed after this look, a removal the disk refuses
// deeper inside a folder) and the user's answer to the prompt are not known.
PrivilegedRemoval previewAsRoot(const std::vector<Target>& targets);

// Why the root side would refuse the item at the path on its own places and
// protection rules (SystemPlaces), asked here of the path as it would be
// sent: written from its location's real path. Nothing when it would accept
// it, or the path is not there to send. Runs nothing, opens nothing.
std::optional<std::string> placesRefusal(const std::filesystem::path& path);

// The request as the macOS script writes it into root's folder: commands of
// at most longest bytes each ("printf '%s' '<part>'"), whose output joined is
// the request.
std::vector<std::string> requestParts(std::string_view request, size_t longest);

// The executable the batch starts as root, in place of the running one (a test
// program has no root side of its own). It is judged like the running one.
void setPrivilegedHelperForTesting(std::optional<std::filesystem::path> executable);

}  // namespace Admin
