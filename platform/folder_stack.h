#pragma once
// The folders a walk is inside, deepest last: the handle window of the
// traversal core (beneath.h says what the core promises). Every walk below a
// folder keeps its folders here, the scan walker as well as the walks that act
// on a folder only after what it holds (deleting, shredding) and so come back
// up to every folder they entered. No such walk recurses per folder level: its
// depth is bounded by memory, not by the thread's stack (512 KB on macOS
// worker threads) nor by the process's handles.
//
// A folder is entered by its handle, opened relative to the folder holding it
// without following a link and kept only when it is the object that was looked
// at (see Beneath). Only the deepest few keep their handles open; one let go is
// found again when the walk comes back up to it: through ".." from the folder
// below (several levels in one open), kept only when it is still the very
// folder (its identity) the walk left, or else down by name from the
// nearest open folder above, each folder on the way held to the one met on the
// way down.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beneath.h"
#include "platform/file_facts.h"
#include "platform/mounts.h"
#include "platform/race_seam.h"
#include "platform/test_seams.h"

class FolderStack {
public:
    // A walk that enters its folders by name (removing, shredding): it keeps
    // to the mount of the folder open at base, whose real path is given, with
    // the usual window of handles. The site names it for the test seam
    // between the look and the open. The base handle stays the caller's and
    // must outlive the stack.
    FolderStack(int base, const std::string& realPath, RaceSeam::Site site);
    // A walk that opens its folders itself and pushes their handles (the scan
    // walker, which minds mounts itself), with at most `window` handles open
    // beyond the base. The walk keeps the path of its current folder itself,
    // in callerPath (which may run on past it), and the stack reads the names
    // of the folders to find again there rather than keeping a copy.
    FolderStack(int base, const std::string* callerPath, size_t window);
    // Lets go of every folder entered and starts again from the folder open at
    // base (-1: none), whose path is the caller's path as it stands now.
    void reset(int base);
    ~FolderStack();
    FolderStack(const FolderStack&) = delete;
    FolderStack& operator=(const FolderStack&) = delete;

    enum class Entered {
        entered,     // the folder is the current one now
        changed,     // a link, no folder, or another object than the one looked at: look again
        otherMount,  // a mount point (a bind mount too): never entered
        failed,      // could not be opened: the errno value is in error
    };
    struct Entry {
        Entered result = Entered::failed;
        int error = 0;
    };

    // Enters the folder `name` of the current folder, which the caller has
    // just looked at (without following a link) and found to be `looked`.
    Entry enter(const std::string& name, const FileIdentity& looked);

    // Enters a folder of the current folder that the caller opened itself
    // (through Beneath), named `name`, whose handle the stack takes. With
    // holderDone, the folder holding it lets its handle go at once: the walk
    // comes back to it only to leave it.
    void push(int fd, const FileIdentity& identity, std::string_view name, bool holderDone = false);

    // Leaves the current folder for the one holding it, and tells the name of
    // the folder left there. Nothing entered: nothing happens. Its handle, if
    // open, is kept as the way back up until a folder is current again.
    std::string leave();
    void pop();

    // The current folder's handle (the base with nothing entered), found
    // again if it was let go; -1 when it is no longer where the walk left it,
    // or no longer the same folder.
    int current();

    // The handle of the folder at a level (0: the base, depth(): the current
    // one) as it stands: -1 while let go.
    int handle(size_t level) const;

    // How many folders are entered.
    size_t depth() const { return frames_.size(); }
    // The path of the current folder, as the walk came down to it.
    const std::string& path() const { return *path_; }

    // The entry `name` of the current folder, no folder, opened with flags
    // as Beneath opens a name: held to what the caller looked at and, with
    // onMount, to the mount the walk keeps to (a file mounted over the name,
    // a bind mount of one file, shows an outside file there).
    Beneath::Opened openEntry(const std::string& name, int flags, const FileIdentity& looked, bool onMount) const;

#if VESSILTANE_TEST_SEAMS
    // Caps the handles kept open by the walks that enter by name (0 goes
    // back to the usual number), so tests see folders let go and found again
    // on shallow trees.
    static void setWindowForTesting(size_t handles);
#endif

private:
    struct Frame {
        int fd;                 // -1 while let go
        FileIdentity identity;  // of the folder, as opened on the way down
        size_t pathLength;      // path_ up to the folder itself
    };

    void pushFrame(int fd, const FileIdentity& identity, size_t pathLength);
    void letGo(Frame& frame);
    void letGoBeyondWindow();
    void dropWayUp();
    int reachFromBelow(size_t index) const;
    int reachFromAbove(size_t index) const;

    int base_;
    size_t baseLength_;
    const std::optional<RaceSeam::Site> site_;
    const size_t window_;  // handles kept open beyond the base
    std::optional<Mounts::Boundary> boundary_;
    std::string ownPath_;        // the path, for a walk that enters by name
    const std::string* path_;    // the path kept: ownPath_ or the caller's
    std::vector<Frame> frames_;
    size_t open_ = 0;        // frames whose handle is open
    size_t lowestOpen_ = 0;  // no frame below it has an open handle
    int wayUp_ = -1;         // the handle of the last folder left, while no folder is current
    size_t wayUpLevel_ = 0;  // the frame it was
};
