#include "platform/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/beneath.h"
#include "platform/resources.h"
#include "platform/root_pin.h"
#include "platform/text_lines.h"

namespace SafePath {
namespace {

Verdict unreachable(std::string path, std::string atFault) {
    Verdict v;
    v.problem = Problem::unreachable;
    v.path = std::move(path);
    v.atFault = std::move(atFault);
    return v;
}

}  // namespace

bool isSafeFile(mode_t mode, uid_t owner) {
    return S_ISREG(mode) && owner == 0 && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

Verdict judge(const std::string& path, const std::optional<FileIdentity>& running) {
    if (path.size() < 2 || path.front() != '/' || path.find('\0') != std::string::npos) return unreachable(path, path);
    for (auto part : TextLines::nonEmpty(path, '/'))
        if (part == "." || part == "..") return unreachable(path, path);

    Beneath::Step top;
    top.flags = Beneath::kLookUp;
    Beneath::Opened slash = Beneath::child(AT_FDCWD, "/", top);
    if (!slash.opened()) return unreachable(path, "/");

    // Each folder is judged with what the way goes on to (the sticky rule
    // needs its owner), the program itself, last, by its own rule.
    std::string atFault;
    bool notAFile = false;
    Beneath::Rules rules;
    // Opened only to be looked at: a pipe put at the name cannot hold the walk.
    rules.flags = Beneath::kLookUp | O_NONBLOCK;
    rules.folder = false;
    rules.judge = [&](const struct stat& here, const struct stat* next, std::string_view below) {
        notAFile = next == nullptr && !S_ISREG(here.st_mode);
        const bool safe = next ? RootPin::isSafeFolder(here.st_mode, here.st_uid, next->st_uid, 0)
                               : isSafeFile(here.st_mode, here.st_uid);
        if (!safe) atFault = std::string(1, '/').append(below);
        return safe;
    };
    Beneath::Opened opened = Beneath::open(slash.fd.get(), "/", path, rules);
    if (opened.outcome == Beneath::Outcome::refused) {
        if (notAFile) return unreachable(path, path);
        Verdict v;
        v.problem = Problem::changeable;
        v.path = path;
        v.atFault = atFault;
        return v;
    }
    if (!opened.opened()) return unreachable(path, path);
    FileStatus status;
    if (!statusOf(opened.fd.get(), status)) return unreachable(path, path);
    const FileIdentity identity = status.identity();
    if (running && !(identity == *running)) return unreachable(path, path);
    Verdict v;
    v.problem = Problem::none;
    v.path = path;
    v.identity = identity;
    return v;
}

Verdict judgeRunning() {
#ifdef __linux__
    // The kernel's own link to the image it started: opened, it is that file
    // whatever has happened to its name since; read, it is the name it was
    // started by (with " (deleted)" after it once that name is gone, which
    // then leads nowhere).
    const int self = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (self < 0) return unreachable("/proc/self/exe", "/proc/self/exe");
    FileStatus status;
    const bool known = statusOf(self, status);
    ::close(self);
    auto path = Resources::executablePath();
    if (!known || !path) return unreachable("/proc/self/exe", "/proc/self/exe");
    return judge(path->native(), status.identity());
#else
    // The path the system started this program by, every link resolved.
    auto path = Resources::executablePath();
    if (!path) return unreachable("", "");
    return judge(path->native());
#endif
}

}  // namespace SafePath
