/*
 * Tells whether a folder or an entry lies on the same mount as a reference folder. The constructor
 * fixes the method once: a statx mount id when the kernel reports one and tests have not forced
 * the mount table, else the device number together with the mount-table paths. Every later test
 * uses that method, and a look that fails counts as crossing.
 */
#include "platform/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/heartbeat.h"
#include "platform/volumes.h"

namespace Mounts {
namespace {

// Read only in the constructor, so a forced source applies only to boundaries built after it is
// set.
std::atomic<Source> forcedSource{Source::automatic};

#ifdef __linux__
// The id of the mount the open file lies on; nothing when the kernel does not say.
std::optional<uint64_t> mountIdOf(int fd) {
    struct statx sx{};
    // An empty name with AT_EMPTY_PATH looks at fd itself; a mask without STATX_MNT_ID means the
    // kernel filled in no id.
    const int looked = ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx);
    Heartbeat::beat();
    if (looked != 0) return std::nullopt;
    if ((sx.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
    return uint64_t(sx.stx_mnt_id);
}

std::optional<uint64_t> mountIdAt(int dirfd, const char* name) {
    struct statx sx{};
    // AT_NO_AUTOMOUNT looks at the name as it stands, without triggering an automount there.
    const int looked = ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx);
    Heartbeat::beat();
    if (looked != 0) return std::nullopt;
    if ((sx.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
    return uint64_t(sx.stx_mnt_id);
}
#endif

std::optional<uint64_t> deviceAt(int dirfd, const char* name) {
    struct stat st{};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return uint64_t(st.st_dev);
}

std::optional<uint64_t> deviceOf(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return uint64_t(st.st_dev);
}

}  // namespace

Boundary::Boundary(int fd, const std::string& realPath) {
    (void)realPath;
#ifdef __linux__
    if (forcedSource.load() == Source::automatic) {
        // When this succeeds, device_ and the mount table stay unread, since the mount id alone
        // decides.
        if (auto id = mountIdOf(fd)) {
            byMountId_ = true;
            mountId_ = *id;
            return;
        }
    }
    for (const auto& entry : Volumes::mountTable()) {
        mountPoints_.insert(entry.mountPoint);
        longestMountPoint_ = std::max(longestMountPoint_, entry.mountPoint.size());
    }
#endif
    // A failed fstat leaves UINT64_MAX as the reference device.
    device_ = deviceOf(fd).value_or(UINT64_MAX);
}

bool Boundary::needsPath(size_t realLength) const {
#ifdef __linux__
    // A path longer than every mount point cannot equal one, so the set lookup could not match it:
    // with mount points of at most 9 characters, a 12-character path is not needed.
    return !byMountId_ && realLength <= longestMountPoint_;
#else
    (void)realLength;
    return false;
#endif
}

bool Boundary::crossedBy(int fd, const std::string& realPath) const {
    (void)realPath;
#ifdef __linux__
    if (byMountId_) {
        auto id = mountIdOf(fd);
        // A mount id that cannot be read counts as crossed.
        return !id || *id != mountId_;
    }
    // This catches a bind mount whose device equals the reference's.
    if (mountPoints_.count(realPath)) return true;
#endif
    auto device = deviceOf(fd);
    return !device || *device != device_;
}

std::optional<bool> Boundary::crossedByLook(const std::optional<uint64_t>& mountId) const {
    // Off Linux byMountId_ stays false, so this always gives nothing there.
    if (!byMountId_ || !mountId) return std::nullopt;
    return *mountId != mountId_;
}

bool Boundary::crossedAt(int dirfd, const char* name, const std::string& realPath) const {
    (void)realPath;
#ifdef __linux__
    if (byMountId_) {
        auto id = mountIdAt(dirfd, name);
        return !id || *id != mountId_;
    }
    if (mountPoints_.count(realPath)) return true;
#endif
    auto device = deviceAt(dirfd, name);
    return !device || *device != device_;
}

bool holdsMountPoint(const std::string& realPath) { return !Volumes::mountPointsWithin(realPath).empty(); }

#if VESSILTANE_TEST_SEAMS
void setSourceForTesting(Source source) { forcedSource.store(source); }
#endif

}  // namespace Mounts
