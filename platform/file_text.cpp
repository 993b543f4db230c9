/*
 * Reads whole files into strings. Each file is opened without blocking and kept only when fstat
 * shows a regular file. The readers differ only in how they open: by path following links, by path
 * refusing a final link, or by one checked name inside an open folder. A shared loop then reads
 * under a byte cap, and failures report errno through the optional pointer.
 */
#include "platform/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace FileText {
namespace {

// Keeps a handle only when it is open on a regular file.
FileHandle regularOnly(FileHandle fd, int* error) {
    // The first error wins: open's errno, then fstat's, then EINVAL for anything not regular. Any
    // error resets the handle, so callers always see an invalid one.
    int err = fd.valid() ? 0 : errno;
    struct stat st{};
    if (fd.valid() && ::fstat(fd.get(), &st) != 0) err = errno;
    else if (fd.valid() && !S_ISREG(st.st_mode)) err = EINVAL;
    if (err != 0) fd.reset();
    if (error) *error = err;
    return fd;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::optional<std::string> readAll(FileHandle fd, int openError, size_t maxBytes, int* error) {
    auto fail = [&](int err) -> std::optional<std::string> {
        if (error) *error = err;
        return std::nullopt;
    };
    // The open's errno arrives separately, since the invalid handle no longer carries it.
    if (!fd.valid()) return fail(openError);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    // A stated size past the cap fails before any read: with the default 16 MiB cap, a 20 MiB file
    // gets EFBIG at once.
    if (st.st_size > 0 && uint64_t(st.st_size) > maxBytes) return fail(EFBIG);
    std::string bytes;
    // Files of the kernel's own (the mount table) report no size: read to the end.
    if (st.st_size > 0) bytes.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // An interrupted read is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        bytes.append(buf, size_t(n));
        // A file that grows while it is read is held to the cap all the same.
        if (bytes.size() > maxBytes) return fail(EFBIG);
    }
    if (error) *error = 0;
    return bytes;
}

}  // namespace

FileHandle openRegular(const std::filesystem::path& path, Owner owner, int* error) {
    // Only Owner::own adds O_NOFOLLOW, so a link as the path's last component fails with ELOOP
    // instead of being followed.
    return regularOnly(FileHandle(::open(path.c_str(), kReadFlags | (owner == Owner::own ? O_NOFOLLOW : 0))), error);
}

FileHandle openRegularAt(int folder, const std::string& name, int* error) {
    // The NUL check matters because c_str would cut the name at an embedded NUL and open another
    // entry.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        if (error) *error = EINVAL;
        return FileHandle();
    }
    return regularOnly(FileHandle(::openat(folder, name.c_str(), kReadFlags | O_NOFOLLOW)), error);
}

std::optional<std::string> read(const std::filesystem::path& path, size_t maxBytes, int* error) {
    int openError = 0;
    FileHandle fd = openRegular(path, Owner::other, &openError);
    return readAll(std::move(fd), openError, maxBytes, error);
}

std::optional<std::string> readOwn(const std::filesystem::path& path, size_t maxBytes, int* error) {
    int openError = 0;
    FileHandle fd = openRegular(path, Owner::own, &openError);
    return readAll(std::move(fd), openError, maxBytes, error);
}

std::optional<std::string> readAt(int folder, const std::string& name, size_t maxBytes, int* error) {
    int openError = 0;
    FileHandle fd = openRegularAt(folder, name, &openError);
    return readAll(std::move(fd), openError, maxBytes, error);
}

}  // namespace FileText
