#include "platform/beneath.h"

#include <unistd.h>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/heartbeat.h"
#include "platform/text_lines.h"

namespace Beneath {
namespace {

// Every name is opened without following a link (on macOS not even one
// earlier in the path) and never handed on to a child process.
#ifdef O_NOFOLLOW_ANY
constexpr int kNoFollow = O_NOFOLLOW | O_NOFOLLOW_ANY | O_CLOEXEC;
#else
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC;
#endif

// How often a name that changes between the look and the open is looked at again.
constexpr int kAttempts = 3;

std::atomic<Method> forcedMethod{Method::automatic};

Opened failure(int error) {
    Opened o;
    o.error = error;
    if (error == ELOOP) o.outcome = Outcome::link;
    else if (error == EXDEV) o.outcome = Outcome::otherMount;
    else o.outcome = Outcome::failed;
    return o;
}

// Lets go of the handle and says why.
void refuse(Opened& o, Outcome outcome, int error) {
    o.fd.reset();
    o.outcome = outcome;
    o.error = error;
}

Opened refused(Opened o, Outcome outcome, int error) {
    refuse(o, outcome, error);
    return o;
}

// The checks after every open, on the handle just opened (o.fd): no link
// (a handle that can only look opens one itself), the object expected, the
// mount kept to. One look at the handle serves them all where the kernel
// tells the mount in it. Says the outcome in o.
void verify(Opened& o, const Step& step) {
    const int fd = o.fd.get();
    if (step.expected || step.facts || !step.folder) {
        FileStatus status;
        if (!statusOf(fd, status)) return refuse(o, Outcome::failed, errno);
        o.facts = status.st;
        o.born = status.born;
        o.mountId = status.mountId;
        if (S_ISLNK(o.facts.st_mode)) return refuse(o, Outcome::link, ELOOP);
        if (step.expected && !(o.identity() == *step.expected)) return refuse(o, Outcome::changed, 0);
    }
    if (step.mount) {
        std::optional<bool> crossed = step.mount->crossedByLook(o.mountId);
        if (!crossed) crossed = onOtherMount(*step.mount, fd, step.realPath);
        if (*crossed) return refuse(o, Outcome::otherMount, EXDEV);
    }
    o.outcome = Outcome::opened;
}

// A name the caller has not looked at: looked at here without following a
// link, then opened and held to what was looked at; looked at again when it
// changed in between.
Opened lookAndOpen(int dirfd, const std::string& name, Step step) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        FileStatus looked;
        if (!statusAt(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, looked)) return failure(errno);
        if (S_ISLNK(looked.st.st_mode)) return failure(ELOOP);
        if (step.folder && !S_ISDIR(looked.st.st_mode)) return failure(ENOTDIR);
        const FileIdentity identity = looked.identity();
        step.expected = &identity;
        Opened o = child(dirfd, name.c_str(), step);
        if (o.outcome != Outcome::changed) return o;
    }
    return refused(Opened(), Outcome::changed, EAGAIN);
}

#ifdef __linux__
// The kernel's own walk of the whole path. Nothing when it is not available
// here (an old kernel, or a sandbox that forbids the call): the caller walks
// one name at a time then.
std::optional<Opened> kernelOpen(int dirfd, const std::vector<std::string_view>& names, const Rules& rules) {
    struct open_how how{};
    how.flags = uint64_t(rules.flags | (rules.folder ? O_DIRECTORY : 0) | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | (rules.stayOnMount ? RESOLVE_NO_XDEV : 0);
    std::string path;
    for (auto name : names) {
        if (!path.empty()) path += '/';
        path += name;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
        Heartbeat::beat();
        if (fd >= 0) {
            // The kernel kept to the mount itself.
            Step step;
            step.folder = rules.folder;
            step.expected = rules.last;
            Opened o;
            o.fd.reset(int(fd));
            verify(o, step);
            return o;
        }
        // A rename elsewhere on the system made the kernel give up: try again.
        if (errno == EAGAIN) continue;
        // No such call here (an old kernel, or a sandbox that refuses it).
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG) return std::nullopt;
        return failure(errno);
    }
    return failure(EAGAIN);
}
#endif

// One name at a time from the held folder.
Opened componentWalk(int dirfd, std::string_view realPath, const std::vector<std::string_view>& names,
                     const Rules& rules) {
    std::optional<Mounts::Boundary> made;
    const Mounts::Boundary* mount = rules.mount;
    if (rules.stayOnMount && !mount) mount = &made.emplace(dirfd, std::string(realPath));
    std::string path = realPath == "/" ? std::string() : std::string(realPath);
    std::string below;  // the path of the folder judged, below the held one
    struct stat here{};  // the facts of the folder judged
    Step step;
    step.mount = mount;
    step.seam = rules.seam;
    step.facts = bool(rules.judge);
    Opened reached;
    if (names.empty()) {
        // The held folder itself, opened again through its handle rather than
        // by a path that may lead elsewhere by now.
        step.flags = rules.flags;
        step.folder = rules.folder;
        step.expected = rules.last;
        step.mount = nullptr;
        reached = child(dirfd, ".", step);
        if (!reached.opened()) return reached;
        here = reached.facts;
    } else if (rules.judge && ::fstat(dirfd, &here) != 0) {
        return failure(errno);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        const std::string name(names[i]);
        const int from = reached.fd.valid() ? reached.fd.get() : dirfd;
        step.flags = last ? rules.flags : kLookUp;
        step.folder = last ? rules.folder : true;
        if (mount) {
            path += '/';
            path += name;
            step.realPath = path;
        }
        step.expected = !rules.each.empty() ? &rules.each[i] : last ? rules.last : nullptr;
        Opened next = step.expected ? child(from, name.c_str(), step) : lookAndOpen(from, name, step);
        if (!next.opened()) return next;
        if (rules.judge) {
            if (!rules.judge(here, &next.facts, below)) return refused(std::move(next), Outcome::refused, EPERM);
            if (!below.empty()) below += '/';
            below += name;
            here = next.facts;
        }
        reached = std::move(next);
    }
    if (rules.judge && !rules.judge(here, nullptr, below)) return refused(std::move(reached), Outcome::refused, EPERM);
    return reached;
}

}  // namespace

Opened child(int dirfd, const char* name, const Step& step) {
#if VESSILTANE_TEST_SEAMS
    if (step.seam) RaceSeam::betweenLookAndOpen(*step.seam, dirfd, name);
#endif
    Opened o;
    const int fd = ::openat(dirfd, name, step.flags | (step.folder ? O_DIRECTORY : 0) | kNoFollow);
    Heartbeat::beat();
    if (fd < 0) {
        o.error = errno;
        // Held to a look, a link or a file where a folder was looked at has
        // taken its place since.
        o.outcome = step.expected && (o.error == ELOOP || o.error == ENOTDIR) ? Outcome::changed : Outcome::failed;
        return o;
    }
    o.fd.reset(fd);
    verify(o, step);
    return o;
}

bool onOtherMount(const Mounts::Boundary& mount, int fd, std::string_view realPath) {
    return mount.crossedBy(fd, mount.needsPath(realPath.size()) ? std::string(realPath) : std::string());
}

Opened open(int dirfd, std::string_view realPath, std::string_view relative, const Rules& rules) {
    const std::vector<std::string_view> names = TextLines::nonEmpty(relative, '/');
    for (auto name : names)
        if (name == "." || name == "..") return failure(EINVAL);
    if (!rules.each.empty() && rules.each.size() != names.size()) return failure(EINVAL);
#ifdef __linux__
    if (!names.empty() && !rules.judge && rules.each.empty() && forcedMethod.load() == Method::automatic)
        if (auto o = kernelOpen(dirfd, names, rules)) return std::move(*o);
#endif
    return componentWalk(dirfd, realPath, names, rules);
}

#if VESSILTANE_TEST_SEAMS
void setMethodForTesting(Method method) { forcedMethod.store(method); }
#endif

}  // namespace Beneath
