/*
 * Sets a path's immutable flag when the object is made and clears it when it goes, but only when
 * setting it succeeded. It uses chflags on Apple systems and the file-system flag ioctls
 * elsewhere.
 */
#include "support/immutable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace testing_support {
namespace {

// Sets or clears the immutable flag; false where the file system or the
// process cannot.
bool setImmutable(const std::filesystem::path& path, bool on) {
#ifdef __APPLE__
    struct stat st{};
    // The current flags are read first, so only the immutable bit changes.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return ::lchflags(path.c_str(), on ? (st.st_flags | UF_IMMUTABLE) : (st.st_flags & ~UF_IMMUTABLE)) == 0;
#else
    // O_NOFOLLOW makes the open fail on a link, so the flag never lands on what a link points at.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
#endif
}

}  // namespace

Immutable::Immutable(std::filesystem::path path) : path_(std::move(path)), set_(setImmutable(path_, true)) {}

Immutable::~Immutable() {
    if (set_) setImmutable(path_, false);
}

}  // namespace testing_support
