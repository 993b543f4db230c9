#pragma once
// Small steps the scanners share: listing a folder's direct children the way
// every scanner does, ordering items largest first, and reporting progress.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs.h"
#include "engine/scan_model.h"
#include "engine/volume_look/asking.h"
#include "platform/plist.h"

namespace ScanSupport {

// The direct children of a folder, hidden ones included, in the file system's
// order. Nothing when the folder is missing, cannot be listed, or is reached
// only through a symbolic link or across a mount (see Walker::list). Another
// volume mounted in the folder is no child of it (see Walker::listOwn). A
// folder on another volume than the startup volume and the home's gives
// nothing: what a caller would read of its entries would be read in place,
// where a share whose server went away holds the run (see VolumeLook).
std::vector<std::filesystem::path> children(const std::filesystem::path& folder);

// Largest first; items of equal size keep their order.
void sortLargestFirst(std::vector<ScanItem>& items);

// Measures the items with one seen set, a batch at a time, each batch on every
// thread at once: each item gets the figure that measuring the items one after
// the other in this order gives. The token is read before each batch, as it
// would be before each item; once it is set the rest are left unmeasured, so
// the result is shorter than the list: it holds every item measured whole
// before the cut, from the first on.
// Each figure comes with the object it measured, for the item to keep. With
// look, the caller is shown the entries walked, each with its item's index in
// paths (see FS::EntryLook).
std::vector<FS::Measured> measureInOrder(const std::vector<std::filesystem::path>& paths, FS::SeenSet& seen,
                                         const ScanToken& token, const FS::EntryLook* look = nullptr);

// The size of one item measured on its own, with a fresh seen set, and the
// object measured.
FS::Measured measureAlone(const std::filesystem::path& path);

// A review item, unselected, measured on its own.
ScanItem reviewItem(const std::filesystem::path& url, std::string name, std::string detail);

// The program a launchd job starts: "Program" when it is a string, else the
// first element of "ProgramArguments" when that is a non-empty array of
// strings; nothing otherwise.
std::optional<std::string> launchProgram(const Plist::Value& job);

// The program of the launchd property list at a path; nothing when it cannot
// be read or names none.
std::optional<std::string> launchProgramAt(const std::filesystem::path& plist);

// Whether a file is there (links followed) at the program a launch item
// names: an absolute path where the system would find it
// (Locations::fromSystemView), a relative one from the current folder, an
// empty one being that folder. A path holding NUL names no file.
bool programExists(std::string_view program);

// The folders launchd reads jobs from: the user's agents, the system's agents
// and the system's daemons.
std::vector<std::filesystem::path> jobFolders();

// Whether the program a job starts is there: the file, or the application
// bundle it lies in (the application is installed even when an update renamed
// the program). Looked at in place, never through a link; where a link or a
// mount stands on the way, or the program lies on another volume than the
// startup volume and the home's (which may hold the run for good), it counts
// as there without a look. A relative path, or none, tells nothing: false.
bool jobProgramIsThere(const std::optional<std::string>& program);

// The identifiers of the jobs in jobFolders() whose program is there: each
// job's label and the name of its property list without ".plist", and the
// program's own file name, each when it has three dot-separated parts or more
// (fewer name a vendor, not what runs). What is named after them belongs to
// software that runs, whichever application put it there.
std::set<std::string> liveJobIdentifiers();

// The other volumes a scan met mounted inside the places it scanned (and so
// never looked into): each one is asked, all side by side and bounded by one
// silence, whether it answers (unless the run knows already), and every
// volume the run left out is named in the errors ("<mount point>: not
// responding", "<mount point>: too slow, left out"), once. The token stops
// the asking.
void nameSilentVolumes(const std::vector<std::filesystem::path>& mountPoints, const ScanToken& token,
                       std::vector<std::string>& errors);

// A place read with `read` where it lies on the startup volume or the
// home's, else by a helper on its own volume that reads it with the reading
// of the ask's kind (see VolumeLook), bounded as every look at another
// volume is. Nothing when that volume did not answer (its line joins the
// errors, once), or the token stopped the look. What the look has to say
// joins the errors too.
std::optional<PlaceLook> readPlace(const VolumeLook::Ask& ask, const ScanToken* token, std::vector<std::string>& errors,
                                   const std::function<PlaceLook()>& read);

// Whether a fixed place of a check that reads no other volume (the adware
// check's, the extensions inventory's) is read in place; one that is not is
// left out, and noted in `leftOut` for the scan to name with
// nameSilentVolumes should its volume not answer.
bool readInPlace(const std::filesystem::path& place, std::vector<std::filesystem::path>& leftOut);

// Why a place that lies on a volume of its own (one mounted at the place or
// on the way to it: a disk, a share, a tmpfs, a folder bound there) could not
// be read, naming the volume: "<mount point>: could not be read (<why>)".
// Nothing for a place on the file system of the home or of the system root,
// whose unreadable folders the coverage shows as they always have.
std::optional<std::string> whyVolumeUnreadable(const std::filesystem::path& place);

// Adds a line to a report's lines unless it is there already.
void addOnce(std::vector<std::string>& lines, std::string line);

// Calls the callback when there is one.
void report(const ProgressCallback& progress, double fraction, const std::string& message);

}  // namespace ScanSupport
