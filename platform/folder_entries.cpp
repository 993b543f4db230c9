/*
 * Lists the names of a folder open at a handle: rewinds it, then collects into a vector each name
 * that read() hands on.
 */
#include "platform/folder_entries.h"

#include <unistd.h>

namespace FolderEntries {

std::optional<std::vector<std::string>> names(int fd, int* error) {
    // From the start, whoever read the handle before.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    std::vector<std::string> out;
    // Left empty here, since on Linux read() grows it to kReadBuffer itself.
    std::vector<char> buffer;
    const int err = read(fd, buffer, [&](const char* name, size_t length, uint64_t, unsigned char) {
        out.emplace_back(name, length);
    });
    if (error) *error = err;
    if (err != 0) return std::nullopt;
    return out;
}

}  // namespace FolderEntries
