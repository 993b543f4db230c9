/*
 * Opens a location root from "/" through Beneath, refusing relative paths, NUL bytes and "." or
 * ".." parts up front. With an invoker, a judge lambda sees each folder together with the next one
 * on the way. It accepts safe folders and, only at the end where there is no next folder, a shared
 * root. Otherwise it records the offending folder so that open can report it as unsafe. On
 * success, the handle, its identity and its owner are returned.
 */
#include "platform/root_pin.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/beneath.h"
#include "platform/text_lines.h"

namespace RootPin {
namespace {

Opened unreachable(int error) {
    Opened o;
    o.problem = Problem::unreachable;
    o.error = error;
    return o;
}

Opened unsafe(std::string folder) {
    Opened o;
    o.problem = Problem::unsafe;
    o.folder = std::move(folder);
    return o;
}

}  // namespace

bool isSafeFolder(mode_t mode, uid_t owner, std::optional<uid_t> nextOwner, uid_t invoker) {
    if (owner != 0 && owner != invoker) return false;
    // For example, mode 0755 owned by root passes here. Mode 1777 owned by root, as /tmp, passes
    // below only when the next folder belongs to root or the invoker, because the sticky bit is
    // set.
    if ((mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    if ((mode & S_ISVTX) == 0) return false;
    return !nextOwner || *nextOwner == 0 || *nextOwner == invoker;
}

bool isSharedRoot(mode_t mode, uid_t owner) { return owner == 0 && (mode & S_IWOTH) == 0; }

Opened open(const std::string& path, std::optional<uid_t> invoker) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return unreachable(EINVAL);
    std::vector<std::string_view> parts = TextLines::nonEmpty(path, '/');
    for (auto part : parts)
        if (part == "." || part == "..") return unreachable(EINVAL);

    // Looking up entries and reading the folder's status is all a root is
    // opened for.
    Beneath::Step step;
    step.flags = Beneath::kLookUp;
    Beneath::Opened top = Beneath::child(AT_FDCWD, "/", step);
    if (!top.opened()) return unreachable(top.error);
    Beneath::Rules rules;
    rules.flags = Beneath::kLookUp;
    std::string refused;  // the folder at fault, below "/"
    if (invoker)
        rules.judge = [&](const struct stat& folder, const struct stat* next, std::string_view below) {
            const std::optional<uid_t> nextOwner = next ? std::optional<uid_t>(next->st_uid) : std::nullopt;
            if (isSafeFolder(folder.st_mode, folder.st_uid, nextOwner, *invoker)) return true;
            if (!next && isSharedRoot(folder.st_mode, folder.st_uid)) return true;
            refused = below;
            return false;
        };
    Beneath::Opened opened = Beneath::open(top.fd.get(), "/", path, rules);
    // The judge recorded the folder relative to "/", so prefixing a slash makes it an absolute
    // path.
    if (opened.outcome == Beneath::Outcome::refused) return unsafe(std::string(1, '/').append(refused));
    if (!opened.opened()) return unreachable(opened.error);
    FileStatus here;
    if (!statusOf(opened.fd.get(), here)) return unreachable(errno);

    Opened o;
    o.fd = std::move(opened.fd);
    o.identity = here.identity();
    o.owner = here.st.st_uid;
    return o;
}

}  // namespace RootPin
