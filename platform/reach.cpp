#include "platform/reach.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/beneath.h"
#include "platform/locations.h"
#include "platform/race_seam.h"
#include "platform/text_lines.h"
#include "platform/volumes.h"

namespace Reach {
namespace {

std::mutex pinLock;
std::optional<std::vector<PinnedRoot>> pins;
// What each pinned handle was when pinned (device, inode): a thread with a
// handle table of its own (the work pool's) may find the number missing, or
// naming another folder, and must never start a walk from that.
std::vector<std::pair<dev_t, ino_t>> pinnedObjects;

bool rootsPinned() {
    std::lock_guard guard(pinLock);
    return pins.has_value();
}

std::vector<std::string_view> components(std::string_view path) { return TextLines::nonEmpty(path, '/'); }

bool isDotted(std::string_view path) {
    for (auto c : components(path))
        if (c == "." || c == "..") return true;
    return false;
}

// The path below a folder it lies in, without the slash: "" for the folder itself.
std::string_view below(std::string_view path, std::string_view folder) {
    if (path.size() <= folder.size()) return {};
    std::string_view rest = path.substr(folder.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest;
}

// A path whose components are separated by single slashes, none at the end.
std::string tidy(std::string_view path) {
    std::string out;
    for (auto c : components(path)) {
        out += '/';
        out += c;
    }
    return out.empty() ? "/" : out;
}

Folder failed(int error) {
    Folder f;
    f.error = error;
    if (error == ELOOP) f.blocked = Blocked::link;
    else if (error == EXDEV) f.blocked = Blocked::mount;
    return f;
}

// The pinned root a path lies in (the longest), opened anew from the handle
// held, with its real path; nothing when it lies in none.
struct Held {
    FileHandle fd;
    std::string realPath;
};
std::optional<Held> pinnedRootOf(std::string_view path) {
    std::lock_guard guard(pinLock);
    if (!pins) return std::nullopt;
    const PinnedRoot* best = nullptr;
    for (const auto& pin : *pins)
        if (Locations::isWithin(path, pin.realPath) && (!best || pin.realPath.size() > best->realPath.size()))
            best = &pin;
    if (!best) return std::nullopt;
    FileHandle copy(::fcntl(best->fd.get(), F_DUPFD_CLOEXEC, 0));
    struct stat st{};
    const auto& pinned = pinnedObjects[size_t(best - pins->data())];
    if (copy.valid() && (::fstat(copy.get(), &st) != 0 || st.st_dev != pinned.first || st.st_ino != pinned.second)) {
        copy = FileHandle();
        errno = EBADF;
    }
    return Held{std::move(copy), best->realPath};
}

// Below the root, one name at a time or by the kernel's walk, never through
// a link and never onto another mount (see Beneath).
Folder walkFrom(FileHandle root, const std::string& rootReal, std::string_view rest, Use use) {
    if (!root.valid()) return failed(errno);
    Beneath::Rules rules;
    rules.flags = use == Use::entries ? Beneath::kLookUp : O_RDONLY;
    rules.stayOnMount = true;
    rules.seam = RaceSeam::Site::componentWalk;
    Beneath::Opened opened = Beneath::open(root.get(), rootReal, rest, rules);
    if (!opened.opened()) return failed(opened.error);
    Folder f;
    f.fd = std::move(opened.fd);
    f.realPath = rest.empty() ? rootReal : (rootReal == "/" ? "" : rootReal) + "/" + std::string(rest);
    return f;
}

Folder walkFrom(const std::string& rootReal, std::string_view rest, Use use) {
    // The root may have been swapped for a link since its real path was
    // looked up: it is opened without following one.
    Beneath::Step step;
    step.flags = Beneath::kLookUp;
    step.seam = RaceSeam::Site::locationRoot;
    Beneath::Opened root = Beneath::child(AT_FDCWD, rootReal.c_str(), step);
    if (!root.opened()) return failed(root.error);
    return walkFrom(std::move(root.fd), rootReal, rest, use);
}

// The mounted volume a path lies in below the given root: the place where a
// walk that met a mount may start again, since a volume is a location of its own.
std::optional<std::string> volumeBelow(const std::string& rootReal, const std::string& full) {
    std::optional<std::string> best;
    for (const auto& volume : Volumes::mounted()) {
        // Only the volume the path lies in is looked at: another one may be a
        // share whose server went away, which would hold this walk for good.
        // (The mount table writes mount points as they really are.)
        if (!Locations::isWithin(full, Locations::standardize(volume.native()))) continue;
        // Resolved up to the folder it is mounted in: the mount point itself
        // is never a link, and a look at it asks the volume's server.
        const std::filesystem::path point(Locations::withoutTrailingSlash(volume.native()));
        if (point.native() == "/" || !point.has_parent_path()) continue;
        auto holder = Locations::realPath(point.parent_path().native());
        if (!holder) continue;
        std::optional<std::string> real = (*holder == "/" ? "" : *holder) + "/" + point.filename().native();
        if (!real || real->size() <= rootReal.size() || !Locations::isWithin(*real, rootReal) ||
            !Locations::isWithin(full, *real))
            continue;
        if (!best || real->size() > best->size()) best = *real;
    }
    return best;
}

// The mount points the mount table lists between the root and the path
// (every mount: a disk, a share, a tmpfs, a folder bound there), the
// outermost first. Only the table is read, never the path.
std::vector<std::string> mountsOnTheWay(const std::string& rootReal, const std::string& full) {
    std::vector<std::string> out;
    for (auto& point : Volumes::mountPointsWithin(rootReal))
        if (Locations::isWithin(full, point)) out.push_back(std::move(point));
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    return out;
}

// From the root to the path across the mounts on the way: each is a root of
// its own, entered from the folder it is mounted in by its name, never by
// its path looked up again nor through a link, and below it the walk keeps to
// its mount again.
Folder walkAcross(const std::string& rootReal, const std::string& full, const std::vector<std::string>& points,
                  Use use) {
    Beneath::Step step;
    step.flags = Beneath::kLookUp;
    step.seam = RaceSeam::Site::locationRoot;
    Beneath::Opened root = Beneath::child(AT_FDCWD, rootReal.c_str(), step);
    if (!root.opened()) return failed(root.error);
    FileHandle at = std::move(root.fd);
    std::string atReal = rootReal;
    for (const std::string& point : points) {
        const size_t slash = point.rfind('/');
        const std::string holderReal = slash == 0 ? "/" : point.substr(0, slash);
        Folder holder = walkFrom(std::move(at), atReal, below(holderReal, atReal), Use::entries);
        if (!holder.reached()) return holder;
        step.seam = RaceSeam::Site::componentWalk;
        Beneath::Opened mounted = Beneath::child(holder.fd.get(), point.c_str() + slash + 1, step);
        if (!mounted.opened()) return failed(mounted.error);
        at = std::move(mounted.fd);
        atReal = point;
    }
    return walkFrom(std::move(at), atReal, below(full, atReal), use);
}

}  // namespace

std::optional<Root> rootOf(std::string_view rawPath) {
    if (rawPath.empty() || rawPath.front() != '/' || rawPath.find('\0') != std::string_view::npos) return std::nullopt;
    if (isDotted(rawPath)) return std::nullopt;
    const std::string path = tidy(rawPath);
    auto parts = components(path);
    // "/" is read like any other root (the whole disk is mapped from it);
    // parent() still never takes it as an item.
    if (parts.empty()) return Root{"/", "/"};

    std::vector<std::string> candidates;
    std::string first = "/";
    first.append(parts.front());
    candidates.push_back(std::move(first));
    std::string home = Locations::home().native();
    if (!home.empty() && home.front() == '/' && !isDotted(home)) {
        home = tidy(home);
        if (home != "/") candidates.push_back(home);
    }
    const std::string system = Locations::root();
    if (!system.empty() && system.front() == '/' && !isDotted(system)) {
        const std::string top = tidy(system);
        if (Locations::isWithin(path, top)) {
            auto inside = components(below(path, top));
            candidates.push_back(inside.empty() ? top : top + "/" + std::string(inside.front()));
        }
    }
    std::string given;
    for (const auto& c : candidates)
        if (Locations::isWithin(path, c) && c.size() > given.size()) given = c;
    auto real = Locations::realPath(given);
    if (!real) return std::nullopt;
    return Root{given, *real};
}

Folder folder(const std::filesystem::path& p, Use use) {
    const std::string& raw = p.native();
    if (raw.empty() || raw.front() != '/' || raw.find('\0') != std::string::npos || isDotted(raw)) return failed(EINVAL);
    const std::string path = tidy(raw);
    if (rootsPinned()) {
        // From the root held, and from nothing else: not from the path it was
        // pinned by, nor from a volume below it.
        auto held = pinnedRootOf(path);
        if (!held) return failed(EPERM);
        return walkFrom(std::move(held->fd), held->realPath, below(path, held->realPath), use);
    }
    auto root = rootOf(raw);
    if (!root) return failed(errno == 0 ? ENOENT : errno);
    Folder f = walkFrom(root->real, below(path, root->given), use);
    if (f.blocked != Blocked::mount) return f;
    // Met a mount: whatever is mounted on the way (a disk, a share, a
    // tmpfs, a folder bound onto itself) is a root of its own. The mount
    // table is read only here, so a walk that meets none pays nothing for it.
    const std::string rest(below(path, root->given));
    const std::string full = (root->real == "/" ? "" : root->real) + "/" + rest;
    const std::vector<std::string> points = mountsOnTheWay(root->real, full);
    if (points.empty()) return f;
    return walkAcross(root->real, full, points, use);
}

Parent parent(const std::filesystem::path& p) {
    Parent out;
    std::string path = Locations::withoutTrailingSlash(p.native());
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || isDotted(path)) {
        out.folder = failed(EINVAL);
        return out;
    }
    path = tidy(path);
    auto root = rootOf(path);
    if (path == "/" || (root && root->given == path)) {
        out.folder = failed(EPERM);
        out.folder.blocked = Blocked::locationRoot;
        return out;
    }
    const size_t slash = path.rfind('/');
    out.name = path.substr(slash + 1);
    out.folder = folder(slash == 0 ? "/" : path.substr(0, slash), Use::entries);
    return out;
}

std::optional<Start> startOf(std::string_view rawPath) {
    auto root = rootOf(rawPath);
    if (!root) return std::nullopt;
    const std::string path = tidy(rawPath);
    const std::string rest(below(path, root->given));
    const std::string full = rest.empty() ? root->real : (root->real == "/" ? "" : root->real) + "/" + rest;
    if (auto volume = volumeBelow(root->real, full)) return Start{*volume, full};
    return Start{root->real, full};
}

void pinRoots(std::vector<PinnedRoot> roots) {
    std::vector<std::pair<dev_t, ino_t>> objects;
    for (const auto& root : roots) {
        // A handle that cannot be looked at matches nothing later.
        struct stat st{};
        if (::fstat(root.fd.get(), &st) != 0) st.st_dev = dev_t(-1), st.st_ino = ino_t(-1);
        objects.emplace_back(st.st_dev, st.st_ino);
    }
    std::lock_guard guard(pinLock);
    pins = std::move(roots);
    pinnedObjects = std::move(objects);
}

void unpinRoots() {
    std::lock_guard guard(pinLock);
    pins.reset();
    pinnedObjects.clear();
}

}  // namespace Reach
