#pragma once
// What the system knows about one file, read without following symbolic
// links (statx where there is one, else lstat/fstatat). Allocated size is
// st_blocks * 512: the space the file really occupies (a sparse file measures
// what it has allocated).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <compare>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/test_seams.h"

enum class FileType { regular, directory, symlink, other };

// When the file system made the object, where it keeps that time (statx's
// btime on Linux, st_birthtimespec on macOS). ext4 and exFAT give a freed
// inode number to the next file made: only the birth time tells that newcomer
// from the object that had the number before.
struct BirthTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool known = false;  // the file system keeps no birth time: the numbers above mean nothing
    auto operator<=>(const BirthTime&) const = default;
};

// The file object itself: every hard link to one file has the same identity.
// Two identities are the same object when device, inode and birth time are
// the same. A file system that keeps no birth time gives none to either side,
// and then device and inode decide; a birth time known to one side and
// unknown to the other is never the same object, since every look here asks
// for it and so a file system gives it to every look or to none.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    BirthTime born;
    auto operator<=>(const FileIdentity&) const = default;
};

// Hard links and birth times agree, so hashing device and inode is enough.
template <>
struct std::hash<FileIdentity> {
    size_t operator()(const FileIdentity& id) const noexcept {
        uint64_t h = id.inode * 0x9E3779B97F4A7C15ull;
        h ^= id.device + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

struct FileStatus;

struct FileFacts {
    FileType type = FileType::other;
    int64_t allocatedSize = 0;  // st_blocks * 512
    int64_t logicalSize = 0;    // st_size
    FileIdentity identity;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    // The platform marks the item hidden (on macOS the UF_HIDDEN flag), which
    // is more than a name starting with ".".
    bool hidden = false;
    timespec modified{};
    timespec accessed{};
    timespec changed{};

    bool isDirectory() const { return type == FileType::directory; }
    bool isSymlink() const { return type == FileType::symlink; }
    bool isRegular() const { return type == FileType::regular; }

    static FileFacts from(const FileStatus& status);
#ifdef __linux__
    // From statx, asked for kStatxFields (what FileFacts holds).
    static FileFacts from(const struct statx& sx);
    static constexpr unsigned kStatxFields = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID |
                                             STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME | STATX_ATIME |
                                             STATX_CTIME | STATX_BTIME;
#endif
};

// What stat tells of one object and, where the file system keeps it, its
// birth time, read in one system call. Every identity the system compares is
// read through here (or the walker's own statx), so both sides of a compare
// know the birth time or neither does.
struct FileStatus {
    struct stat st{};
    BirthTime born;
    // The id of the mount it lies on, read in the same call where the kernel
    // tells it (statx on Linux): a mount test then costs no call of its own.
    std::optional<uint64_t> mountId;
    FileIdentity identity() const { return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), born}; }
};

// The status of the entry `name` of the folder open at dirfd, with flags as
// fstatat takes them (AT_SYMLINK_NOFOLLOW: a link is described, not followed).
// False, with errno set, when it cannot be read.
bool statusAt(int dirfd, const char* name, int flags, FileStatus& out);
// The status of what the handle is open on.
bool statusOf(int fd, FileStatus& out);

// The number a file system gives an inode each time it hands the inode's
// number out again (ext2, ext3 and ext4, XFS, Btrfs keep one): what tells a
// file made anew under a freed number from the one that had it, where no birth
// time is kept (ext4 with 128-byte inodes, ext2). Read on a handle open for
// reading (FS_IOC_GETVERSION); unknown where the file system keeps none or the
// object cannot be opened.
struct Generation {
    uint32_t value = 0;
    bool known = false;
    auto operator<=>(const Generation&) const = default;
};

// What a folder holds, summed up in one number: the name, inode number and
// type of each of its entries. Where nothing else tells a folder made anew
// under a freed number from the one measured, the folder is held to it.
struct Contents {
    uint64_t digest = 0;
    bool known = false;
    auto operator<=>(const Contents&) const = default;
};

// The generation of the object open at fd.
Generation generationOf(int fd);
// What the folder open at fd holds (read through a handle of its own, so the
// caller's place in the folder does not move).
Contents contentsOf(int fd);

// The object a scan measured at a path, which a removal compares with what is
// there when it acts: the same identity (device, inode, birth time), the same
// generation where the file system keeps one, and for anything but a folder
// also the same size and modification time (a file rewritten in place differs
// there). A folder's own size and date change as its entries come and go, so
// they are not compared: a folder made anew with a freed inode number is told
// apart by its birth time or its generation; where the file system keeps
// neither, by what it holds, which must then be what was measured; and where
// not even that was read, it is never taken for the folder measured on its
// number alone.
struct MeasuredObject {
    FileType type = FileType::other;
    FileIdentity identity;
    int64_t size = 0;  // st_size
    timespec modified{};
    Generation generation;
    Contents contents;  // read only for a folder that nothing else tells apart

    // What a stat tells (no generation, no contents).
    static MeasuredObject of(const FileFacts& facts);
    // Whether what a stat tells of the object there now is what was measured:
    // every check but those that need the object open (see matchesAt).
    bool matches(const FileFacts& now) const;
    // Whether the object open at fd, already found to be the one looked at
    // (its identity), is the object measured: its generation and, for a
    // folder told apart by nothing else, what it holds.
    bool matchesOpen(int fd) const;
    // Both: the entry `name` of the folder open at dirfd, whose facts were
    // just read as `now`, is the object measured. It is opened to be compared
    // where a stat cannot tell (never a link, never anything but a file or
    // folder).
    bool matchesAt(int dirfd, const char* name, const FileFacts& now) const;
    bool operator==(const MeasuredObject& other) const;
};

// The object at the path itself (a link is measured, not followed), as a
// removal will be held to it: what a stat tells, its generation, and what a
// folder holds where nothing else tells it apart. Nothing when nothing is
// there.
std::optional<MeasuredObject> measureObject(const std::filesystem::path& path);
// The same, from the facts just read at the path (without following a link).
MeasuredObject measureObject(const std::filesystem::path& path, const FileFacts& facts);

#if VESSILTANE_TEST_SEAMS
// Tests stand for a file system that keeps neither birth times nor
// generations (where only the inode number and what a folder holds are left).
void setNumbersOnlyForTesting(bool numbersOnly);
#endif

// Whether the platform marks the item hidden; every FileFacts reads the flag
// here. A test may decide in the platform's place (by file identity) until
// reset with an empty function, on systems without the flag too.
bool isMarkedHidden(const FileStatus& status);
// Whether any item can be marked hidden here: always on macOS, elsewhere only
// while a test decides. A walk that leaves hidden items out must read the facts
// of every entry then, links included.
bool mayMarkHidden();
#if VESSILTANE_TEST_SEAMS
void setMarkedHiddenForTesting(std::function<bool(const FileIdentity&)> decide);
#endif

// The facts of the item itself (a symbolic link is described, not followed).
std::optional<FileFacts> lstatFacts(const std::filesystem::path& path);
// The facts of what the path leads to (links followed).
std::optional<FileFacts> statFacts(const std::filesystem::path& path);
// The facts of an entry of an open folder, not following a link.
std::optional<FileFacts> factsAt(int dirfd, const char* name);

// Why the system refused (EPERM or EACCES) to remove, or move, an entry of an
// open folder, as far as the entry and the folder tell.
enum class Refusal {
    unexplained,   // neither a lock nor the permissions explain it
    lockedFile,    // the entry is locked (immutable or append-only)
    lockedFolder,  // the entry is a locked folder, or the folder holding it is locked
    permissions,   // the mode bits, or a sticky folder's rule on ownership
};
// The entry is name in the folder open at dirfd; an empty name stands for the
// folder itself (one that could not be listed).
Refusal refusalAt(int error, int dirfd, const char* name);

// Whether this process may take the entry `name` out of the folder open at
// dirfd, deleting it or moving it to another folder, as far as the two of
// them tell before it tries: 0, or the errno the system would answer. The
// folder must let it write there (its mode bits, a lock, a read-only file
// system) and, when sticky, own the entry or the folder; the entry must not
// be locked; a folder entry must let it change what it holds, since it is
// emptied first, or its ".." changes when it moves. What lies deeper inside
// a folder is met only by trying.
int takingOutRefusedAt(int dirfd, const char* name);

// Whether anything is at the path, following symbolic links (a dangling link is nothing).
bool existsFollowingLinks(const std::filesystem::path& path);
// Whether the item itself exists (a dangling link exists).
bool existsItself(const std::filesystem::path& path);

// Seconds since the epoch of a timespec, as a double.
inline double seconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }
