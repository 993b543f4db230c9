#pragma once
// The traversal core. Every walk below a folder the system was given (a scan,
// a measurement, a removal, the shredder, the Trash, the root side's pinned
// roots) goes down and back up through its two parts: Beneath (here), which
// opens a path below a folder held open one name at a time, and FolderStack
// (folder_stack.h), the folders a walk is inside, a window of them held open.
// No other code opens folders itself. What the core promises:
// - No link is followed. Every name is opened with O_NOFOLLOW (O_NOFOLLOW_ANY
//   too on macOS; a whole path with openat2's RESOLVE_NO_SYMLINKS where the
//   kernel has it), and a link where the path goes on is refused.
// - No mount is crossed by a walk that keeps to one: each folder opened is
//   held to the mount of the folder the walk started in, a bind mount
//   included (RESOLVE_NO_XDEV for a whole path).
// - The same object is re-checked after every open: a handle is kept only
//   when its device and inode are those of what was looked at, or met on the
//   way down; after going back up through ".." too. Nothing swapped in
//   between a look and an open is ever acted on.
// - Depth is bounded by memory, not by the thread's stack nor the process's
//   handles: nothing recurses per level, only a window of folders keeps its
//   handles open, and one let go is found again through "..", or down by name
//   from the nearest open folder, under the same checks.
// The rules only some callers have (the root side's owner and write-permission
// checks) are a judge each folder on the way is put to. None of this costs a
// system call a plain walk would not make: a folder is opened once and known
// by a stat of its handle, going back up is one open of ".." (several levels
// joined), and a path below a held folder is one openat2 where the kernel has it.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/file_handle.h"
#include "platform/mounts.h"
#include "platform/race_seam.h"
#include "platform/test_seams.h"

namespace Beneath {

// Opened only to look names up in and to read its status (O_PATH where the
// system has it): what folders on the way to the last name are opened with.
#ifdef O_PATH
inline constexpr int kLookUp = O_PATH;
#else
inline constexpr int kLookUp = O_RDONLY;
#endif

// What an open came to.
enum class Outcome {
    opened,
    link,        // a symbolic link where the path goes on (error ELOOP)
    changed,     // another object than the one looked at or expected (error 0), or the open met a
                 // link or no folder where a folder was looked at (error ELOOP or ENOTDIR)
    otherMount,  // on another mount than the walk keeps to (error EXDEV)
    refused,     // the judge refused a folder on the way (error EPERM)
    failed,      // a call failed (error: its errno)
};

struct Opened {
    FileHandle fd;
    // Of the object opened, read on its handle: filled in where it was compared
    // or judged, or asked for; with its birth time where the file system keeps one.
    struct stat facts{};
    BirthTime born;
    std::optional<uint64_t> mountId;  // where the facts were read and the kernel told it
    Outcome outcome = Outcome::failed;
    int error = 0;

    bool opened() const { return outcome == Outcome::opened; }
    FileIdentity identity() const { return status().identity(); }
    FileStatus status() const { return FileStatus{facts, born, mountId}; }
};

// How one name is opened.
struct Step {
    int flags = O_RDONLY;  // O_RDONLY, kLookUp, O_WRONLY | O_NONBLOCK, ...
    bool folder = true;    // it must be a folder (O_DIRECTORY)
    // The object it must be, as looked at or met before; nothing: what is
    // opened is taken as what is there.
    const FileIdentity* expected = nullptr;
    bool facts = false;  // read its facts even when nothing is compared
    // The mount it must lie on, and its real path (read only where the mount
    // is told by the mount table); nothing: any mount.
    const Mounts::Boundary* mount = nullptr;
    std::string_view realPath;
    // Where tests change the disk between the look and the open.
    std::optional<RaceSeam::Site> seam;
};

// The name `name` of the folder open at dirfd, opened as the step says.
Opened child(int dirfd, const char* name, const Step& step);

// Whether what is open at fd lies on another mount than the boundary's: the
// mount check every open under a boundary passes, for walks that look at a
// handle they opened before they knew whether they would go in. The real path
// is read only where the boundary asks for it.
bool onOtherMount(const Mounts::Boundary& mount, int fd, std::string_view realPath);

// Judges one folder on the way, by its handle's facts: the held folder first,
// then each folder opened, each with the facts of the next folder on the way
// (none for the last) and its path below the held folder ("" for the held one).
using Judge = std::function<bool(const struct stat& folder, const struct stat* next, std::string_view below)>;

struct Rules {
    int flags = O_RDONLY;  // how the last name is opened; the folders on the way are opened kLookUp
    bool folder = true;    // the last name must be a folder
    // Keep to the mount of the held folder (a boundary given, or made from the held folder).
    bool stayOnMount = false;
    const Mounts::Boundary* mount = nullptr;
    // What the last name must be, where the caller looked at it before.
    const FileIdentity* last = nullptr;
    // What every name must be, one identity a name, where the walk met them before.
    std::span<const FileIdentity> each;
    // Where tests change the disk between each look and its open.
    std::optional<RaceSeam::Site> seam;
    Judge judge;
};

// The path `relative` (names separated by "/", none of them "." or "..") below
// the folder open at dirfd, whose real path is realPath. A name the caller has
// no identity for is looked at first without following a link, and a link
// there is refused; it is opened, held to what was looked at (looked at again,
// three times at most, when it changed in between), to the held folder's
// mount where asked, and judged. With no name, the held folder itself is
// opened again through its handle. Where the kernel has openat2 and neither
// a judge nor the identities of every name are given, the kernel walks the
// whole path in one call under the same rules.
Opened open(int dirfd, std::string_view realPath, std::string_view relative, const Rules& rules);

// Tests force the walk one name at a time, which the kernel otherwise spares.
enum class Method { automatic, componentWalk };
#if VESSILTANE_TEST_SEAMS
void setMethodForTesting(Method method);
#endif

}  // namespace Beneath
