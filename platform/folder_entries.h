#pragma once
// The names in a folder open at a handle, read as the system hands them over:
// on Linux straight from getdents64 into the caller's buffer (no directory
// stream, so no calls beyond the reads), elsewhere through a stream on a copy
// of the handle. The walker reads every folder through it, and so do the
// removal's emptying walk and the looks at one folder, which need nothing
// else of the walker.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/heartbeat.h"

namespace FolderEntries {

// How much one read asks the system for.
inline constexpr size_t kReadBuffer = 32 * 1024;

inline bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Reads the folder open at fd from where its offset stands to its end, and
// hands every name but "." and ".." to add(name, length, inode, type), the
// type as the file system tells it (DT_UNKNOWN where it does not). 0, or the
// errno value of a read that failed (the names read before it were handed on).
template <class Add>
int read(int fd, std::vector<char>& buffer, Add&& add) {
#ifdef __linux__
    if (buffer.size() < kReadBuffer) buffer.resize(kReadBuffer);
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        Heartbeat::beat();
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += d->d_reclen;
            if (isDotOrDotDot(d->d_name)) continue;
            add(d->d_name, std::strlen(d->d_name), uint64_t(d->d_ino), (unsigned char)d->d_type);
        }
    }
#else
    (void)buffer;
    // A stream on a copy of the handle, which the caller keeps.
    const int copy = ::dup(fd);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
        Heartbeat::beat();
        if (!isDotOrDotDot(d->d_name)) add(d->d_name, std::strlen(d->d_name), uint64_t(d->d_ino), (unsigned char)d->d_type);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    return error;
#endif
}

// The names in the folder open at fd, read whole from its start, "." and ".."
// left out. The handle stays open and usable. Nothing when it cannot be read,
// with the errno value in error.
std::optional<std::vector<std::string>> names(int fd, int* error = nullptr);

}  // namespace FolderEntries
