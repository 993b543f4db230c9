#include "platform/file_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/heartbeat.h"

namespace {

std::atomic<bool> hiddenDecided{false};
std::atomic<bool> numbersOnly{false};
std::mutex hiddenLock;
std::function<bool(const FileIdentity&)> hiddenDecider;

}  // namespace

namespace {

// What a test decided of the item, when one decides.
std::optional<bool> decidedByTest(const FileIdentity& id) {
    if (!hiddenDecided.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard guard(hiddenLock);
    if (!hiddenDecider) return std::nullopt;
    return hiddenDecider(id);
}

#ifdef __linux__
BirthTime birthOf(const struct statx& sx) {
    if ((sx.stx_mask & STATX_BTIME) == 0 || numbersOnly.load(std::memory_order_relaxed)) return {};
    return {int64_t(sx.stx_btime.tv_sec), int64_t(sx.stx_btime.tv_nsec), true};
}

// A kernel or sandbox without statx: stat from then on, and no birth times.
std::atomic<bool> statxMissing{false};

// Everything stat gives, from statx: what the system's callers of stat read.
void fill(struct stat& st, const struct statx& sx) {
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = off_t(sx.stx_size);
    st.st_blksize = blksize_t(sx.stx_blksize);
    st.st_blocks = blkcnt_t(sx.stx_blocks);
    st.st_atim = timespec{sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec)};
    st.st_mtim = timespec{sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
    st.st_ctim = timespec{sx.stx_ctime.tv_sec, long(sx.stx_ctime.tv_nsec)};
}
#endif

#ifdef __APPLE__
BirthTime birthOf(const struct stat& st) {
    if (numbersOnly.load(std::memory_order_relaxed)) return {};
    return {int64_t(st.st_birthtimespec.tv_sec), int64_t(st.st_birthtimespec.tv_nsec), true};
}
#endif

}  // namespace

bool statusAt(int dirfd, const char* name, int flags, FileStatus& out) {
    struct Beat {
        ~Beat() { Heartbeat::beat(); }
    } beat;
#ifdef __linux__
    if (!statxMissing.load(std::memory_order_relaxed)) {
        struct statx sx{};
        if (::statx(dirfd, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &sx) == 0) {
            fill(out.st, sx);
            out.born = birthOf(sx);
            out.mountId.reset();
            if (sx.stx_mask & STATX_MNT_ID) out.mountId = uint64_t(sx.stx_mnt_id);
            return true;
        }
        if (errno != ENOSYS) return false;
        statxMissing.store(true, std::memory_order_relaxed);
    }
    if (::fstatat(dirfd, name, &out.st, flags) != 0) return false;
    out.born = {};
    return true;
#else
    if (::fstatat(dirfd, name, &out.st, flags) != 0) return false;
    out.born = birthOf(out.st);
    return true;
#endif
}

bool statusOf(int fd, FileStatus& out) {
#ifdef __linux__
    return statusAt(fd, "", AT_EMPTY_PATH, out);
#else
    if (::fstat(fd, &out.st) != 0) return false;
    out.born = birthOf(out.st);
    return true;
#endif
}

bool isMarkedHidden(const FileStatus& status) {
    if (auto decided = decidedByTest(status.identity())) return *decided;
#ifdef __APPLE__
    return (status.st.st_flags & UF_HIDDEN) != 0;
#else
    return false;
#endif
}

bool mayMarkHidden() {
#ifdef __APPLE__
    return true;
#else
    return hiddenDecided.load(std::memory_order_acquire);
#endif
}

#if VESSILTANE_TEST_SEAMS
void setMarkedHiddenForTesting(std::function<bool(const FileIdentity&)> decide) {
    std::lock_guard guard(hiddenLock);
    hiddenDecider = std::move(decide);
    hiddenDecided.store(bool(hiddenDecider), std::memory_order_release);
}
#endif

FileFacts FileFacts::from(const FileStatus& status) {
    const struct stat& st = status.st;
    FileFacts f;
    if (S_ISREG(st.st_mode)) f.type = FileType::regular;
    else if (S_ISDIR(st.st_mode)) f.type = FileType::directory;
    else if (S_ISLNK(st.st_mode)) f.type = FileType::symlink;
    else f.type = FileType::other;
    f.allocatedSize = int64_t(st.st_blocks) * 512;
    f.logicalSize = int64_t(st.st_size);
    f.identity = status.identity();
    f.mode = st.st_mode;
    f.owner = st.st_uid;
    f.group = st.st_gid;
    f.links = st.st_nlink;
    f.hidden = isMarkedHidden(status);
#ifdef __APPLE__
    f.modified = st.st_mtimespec;
    f.accessed = st.st_atimespec;
    f.changed = st.st_ctimespec;
#else
    f.modified = st.st_mtim;
    f.accessed = st.st_atim;
    f.changed = st.st_ctim;
#endif
    return f;
}

#ifdef __linux__
FileFacts FileFacts::from(const struct statx& sx) {
    FileFacts f;
    const mode_t mode = sx.stx_mode;
    if (S_ISREG(mode)) f.type = FileType::regular;
    else if (S_ISDIR(mode)) f.type = FileType::directory;
    else if (S_ISLNK(mode)) f.type = FileType::symlink;
    else f.type = FileType::other;
    f.allocatedSize = int64_t(sx.stx_blocks) * 512;
    f.logicalSize = int64_t(sx.stx_size);
    // The device number as stat gives it, so identities from both compare equal.
    f.identity = FileIdentity{uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)), uint64_t(sx.stx_ino), birthOf(sx)};
    f.mode = mode;
    f.owner = sx.stx_uid;
    f.group = sx.stx_gid;
    f.links = sx.stx_nlink;
    f.hidden = decidedByTest(f.identity).value_or(false);
    f.modified = timespec{sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)};
    f.accessed = timespec{sx.stx_atime.tv_sec, long(sx.stx_atime.tv_nsec)};
    f.changed = timespec{sx.stx_ctime.tv_sec, long(sx.stx_ctime.tv_nsec)};
    return f;
}
#endif

Generation generationOf(int fd) {
#ifdef FS_IOC_GETVERSION
    if (numbersOnly.load(std::memory_order_relaxed)) return {};
    int value = 0;
    const int rc = ::ioctl(fd, FS_IOC_GETVERSION, &value);
    Heartbeat::beat();
    if (rc != 0) return {};
    return {uint32_t(value), true};
#else
    // Where no call reads it (macOS keeps it from all but root), the birth
    // time, which such systems always keep, tells objects apart.
    (void)fd;
    return {};
#endif
}

Contents contentsOf(int fd) {
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return {};
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return {};
    }
    struct Entry {
        std::string name;
        uint64_t inode;
        unsigned char type;
    };
    std::vector<Entry> entries;
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name != "." && name != "..") entries.push_back({std::string(name), uint64_t(d->d_ino), (unsigned char)d->d_type});
        errno = 0;
    }
    const bool whole = errno == 0;
    ::closedir(dir);
    if (!whole) return {};
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // FNV-1a over every entry: the same on every side of a comparison (the
    // helpers and the root side are this program too).
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](const void* data, size_t length) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < length; ++i) {
            h ^= bytes[i];
            h *= 0x100000001b3ull;
        }
    };
    for (const Entry& e : entries) {
        mix(e.name.data(), e.name.size() + 1);
        for (int shift = 0; shift < 64; shift += 8) {
            const unsigned char byte = static_cast<unsigned char>(e.inode >> shift);
            mix(&byte, 1);
        }
        mix(&e.type, 1);
    }
    return {h, true};
}

namespace {

// Opens the object looked at as `facts` for its generation and contents:
// only a file or a folder, never through a link, and only when it is still
// the object looked at. -1 otherwise.
int openLookedAt(int dirfd, const char* name, const FileFacts& facts) {
    if (!facts.isRegular() && !facts.isDirectory()) return -1;
    const int fd = ::openat(dirfd, name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                (facts.isDirectory() ? O_DIRECTORY : 0));
    if (fd < 0) return -1;
    FileStatus now;
    if (!statusOf(fd, now) || !(now.identity() == facts.identity)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether nothing but the inode number would tell the folder apart.
bool onlyItsNumber(const MeasuredObject& m) {
    return m.type == FileType::directory && !m.identity.born.known && !m.generation.known;
}

}  // namespace

MeasuredObject MeasuredObject::of(const FileFacts& facts) {
    MeasuredObject m;
    m.type = facts.type;
    m.identity = facts.identity;
    if (!facts.isDirectory()) {
        m.size = facts.logicalSize;
        m.modified = facts.modified;
    }
    return m;
}

bool MeasuredObject::matches(const FileFacts& now) const {
    const MeasuredObject other = of(now);
    return type == other.type && identity == other.identity && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool MeasuredObject::matchesOpen(int fd) const {
    if (generation.known && generationOf(fd) != generation) return false;
    if (contents.known && contentsOf(fd) != contents) return false;
    // A folder of which only the number was read is never taken for the
    // folder measured: the number may have been handed out again.
    return !(onlyItsNumber(*this) && !contents.known);
}

bool MeasuredObject::matchesAt(int dirfd, const char* name, const FileFacts& now) const {
    if (!matches(now)) return false;
    if (!generation.known && !contents.known && !onlyItsNumber(*this)) return true;
    const int fd = openLookedAt(dirfd, name, now);
    if (fd < 0) return false;
    const bool same = matchesOpen(fd);
    ::close(fd);
    return same;
}

bool MeasuredObject::operator==(const MeasuredObject& other) const {
    return type == other.type && identity == other.identity && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           generation == other.generation && contents == other.contents;
}

MeasuredObject measureObject(const std::filesystem::path& path, const FileFacts& facts) {
    MeasuredObject m = MeasuredObject::of(facts);
    const int fd = openLookedAt(AT_FDCWD, path.c_str(), facts);
    if (fd < 0) return m;
    m.generation = generationOf(fd);
    if (onlyItsNumber(m)) m.contents = contentsOf(fd);
    ::close(fd);
    return m;
}

std::optional<MeasuredObject> measureObject(const std::filesystem::path& path) {
    auto facts = lstatFacts(path);
    if (!facts) return std::nullopt;
    return measureObject(path, *facts);
}

#if VESSILTANE_TEST_SEAMS
void setNumbersOnlyForTesting(bool only) { numbersOnly.store(only, std::memory_order_relaxed); }
#endif

std::optional<FileFacts> lstatFacts(const std::filesystem::path& path) {
    return factsAt(AT_FDCWD, path.c_str());
}

std::optional<FileFacts> statFacts(const std::filesystem::path& path) {
    FileStatus status;
    if (!statusAt(AT_FDCWD, path.c_str(), 0, status)) return std::nullopt;
    return FileFacts::from(status);
}

std::optional<FileFacts> factsAt(int dirfd, const char* name) {
    FileStatus status;
    if (!statusAt(dirfd, name, AT_SYMLINK_NOFOLLOW, status)) return std::nullopt;
    return FileFacts::from(status);
}

namespace {

// Whether the item is locked: no one may remove or rename it, and nothing in
// it may be removed or renamed either when it is a folder, whatever the
// permissions say.
struct Lock {
    bool locked = false;
    bool folder = false;
};

Lock lockAt(int dirfd, const char* name) {
    const bool itself = name[0] == '\0';
#ifdef __linux__
    struct statx sx{};
    const int flags = itself ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (::statx(dirfd, name, flags, STATX_TYPE, &sx) != 0) return {};
    const uint64_t lockBits = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    return {(sx.stx_attributes & sx.stx_attributes_mask & lockBits) != 0, S_ISDIR(sx.stx_mode)};
#else
    struct stat st{};
    if ((itself ? ::fstat(dirfd, &st) : ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW)) != 0) return {};
    const auto lockBits = UF_IMMUTABLE | SF_IMMUTABLE | UF_APPEND | SF_APPEND;
    return {(st.st_flags & lockBits) != 0, S_ISDIR(st.st_mode)};
#endif
}

}  // namespace

Refusal refusalAt(int error, int dirfd, const char* name) {
    if (name == nullptr) name = "";
    const Lock entry = lockAt(dirfd, name);
    if (entry.locked) return entry.folder ? Refusal::lockedFolder : Refusal::lockedFile;
    if (name[0] != '\0' && lockAt(dirfd, "").locked) return Refusal::lockedFolder;
    // EACCES is the mode bits' answer.
    if (error == EACCES) return Refusal::permissions;
    // In a sticky folder only the owner of an entry, or of the folder, may
    // remove or rename it.
    struct stat folder{}, item{};
    const uid_t me = ::geteuid();
    if (error == EPERM && name[0] != '\0' && me != 0 && ::fstat(dirfd, &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && ::fstatat(dirfd, name, &item, AT_SYMLINK_NOFOLLOW) == 0 &&
        item.st_uid != me && folder.st_uid != me)
        return Refusal::permissions;
    return Refusal::unexplained;
}

int takingOutRefusedAt(int dirfd, const char* name) {
    struct stat folder{}, entry{};
    // Nothing there to tell of: the act looks for itself.
    if (::fstat(dirfd, &folder) != 0 || ::fstatat(dirfd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    // A lock refuses root too.
    if (lockAt(dirfd, "").locked || lockAt(dirfd, name).locked) return EPERM;
    if (::faccessat(dirfd, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
    const uid_t me = ::geteuid();
    if (me != 0 && (folder.st_mode & S_ISVTX) != 0 && entry.st_uid != me && folder.st_uid != me) return EPERM;
    // An entry taken away meanwhile is the act's to find gone.
    if (S_ISDIR(entry.st_mode) && ::faccessat(dirfd, name, W_OK | X_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    return 0;
}

// Each look is a request that came back, answered or not: a reading that
// looks for many names on a slow volume is getting on.
bool existsFollowingLinks(const std::filesystem::path& path) {
    struct stat st{};
    const bool there = ::stat(path.c_str(), &st) == 0;
    Heartbeat::beat();
    return there;
}

bool existsItself(const std::filesystem::path& path) {
    struct stat st{};
    const bool there = ::lstat(path.c_str(), &st) == 0;
    Heartbeat::beat();
    return there;
}
