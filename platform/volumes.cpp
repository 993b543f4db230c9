#include "platform/volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/file_text.h"
#include "platform/locations.h"

#ifdef __linux__
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#include <sys/attr.h>
#include <sys/mount.h>
#include <sys/param.h>
#include <unistd.h>
#endif

namespace Volumes {
namespace {

std::mutex overrideLock;
std::optional<std::vector<std::filesystem::path>> overrideVolumes;

// Mount points escape space, tab, newline and backslash as three octal digits.
std::string unescape(std::string_view s) {
    auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
            int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            if (v <= 0xFF) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        size_t j = line.find(' ', i);
        if (j == std::string_view::npos) j = line.size();
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool hasOption(std::string_view options, std::string_view option) {
    size_t i = 0;
    while (i <= options.size()) {
        size_t j = options.find(',', i);
        if (j == std::string_view::npos) j = options.size();
        if (options.substr(i, j - i) == option) return true;
        i = j + 1;
    }
    return false;
}

constexpr std::array<std::string_view, 9> kNetworkTypes = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "fuse.sshfs", "9p", "webdav",
};

constexpr std::array<std::string_view, 27> kPseudoTypes = {
    "proc",      "sysfs",    "cgroup",     "cgroup2",   "tmpfs",     "devtmpfs",  "overlay",
    "squashfs",  "devpts",   "mqueue",     "debugfs",   "tracefs",   "securityfs", "pstore",
    "bpf",       "autofs",   "hugetlbfs",  "configfs",  "fusectl",   "binfmt_misc", "rpc_pipefs",
    "nsfs",      "efivarfs", "ramfs",      "selinuxfs", "iso9660",   "fuse.portal",
};

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view line = text.substr(i, j - i);
        i = j + 1;
        auto f = fields(line);
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        if (f.size() < 10) continue;
        size_t dash = 0;
        for (size_t k = 6; k < f.size(); ++k)
            if (f[k] == "-") {
                dash = k;
                break;
            }
        if (dash == 0 || dash + 2 >= f.size()) continue;
        MountEntry e;
        e.device = std::string(f[2]);
        e.root = unescape(f[3]);
        e.mountPoint = unescape(f[4]);
        e.type = std::string(f[dash + 1]);
        e.source = unescape(f[dash + 2]);
        e.readOnly = hasOption(f[5], "ro") || (dash + 3 < f.size() && hasOption(f[dash + 3], "ro"));
        if (e.mountPoint.empty() || e.mountPoint.front() != '/') continue;
        // An escaped NUL would cut the path short at the first system call: another folder.
        if (e.mountPoint.find('\0') != std::string::npos) continue;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> mountTable() {
#ifdef __APPLE__
    return {};
#else
    auto text = FileText::read("/proc/self/mountinfo", 4 * 1024 * 1024);
    if (!text) return {};
    return parseMountInfo(*text);
#endif
}

bool isVolume(const MountEntry& e) {
    if (e.readOnly || e.root != "/") return false;
    if (among(kPseudoTypes, e.type)) return false;
    if (among(kNetworkTypes, e.type)) return true;
    return e.source.rfind("/dev/", 0) == 0;
}

std::vector<std::filesystem::path> mounted() {
    {
        std::lock_guard guard(overrideLock);
        if (overrideVolumes) return *overrideVolumes;
    }
    std::vector<std::filesystem::path> out;
#ifdef __APPLE__
    struct statfs* mounts = nullptr;
    int n = getmntinfo(&mounts, MNT_NOWAIT);
    for (int k = 0; k < n; ++k) {
        if (mounts[k].f_flags & MNT_RDONLY) continue;
        if (mounts[k].f_flags & MNT_DONTBROWSE) continue;
        out.emplace_back(mounts[k].f_mntonname);
    }
#else
    std::set<std::string> devices;
    for (const auto& e : mountTable()) {
        if (!isVolume(e)) continue;
        if (!devices.insert(e.device).second) continue;
        out.emplace_back(e.mountPoint);
    }
#endif
    return out;
}

#if VESSILTANE_TEST_SEAMS
void setForTesting(std::optional<std::vector<std::filesystem::path>> volumes) {
    std::lock_guard guard(overrideLock);
    overrideVolumes = std::move(volumes);
}
#endif

void takeList(std::vector<std::filesystem::path> volumes) {
    std::lock_guard guard(overrideLock);
    overrideVolumes = std::move(volumes);
}

#ifdef __linux__
namespace {

// The table is asked for at every path whose volume matters, and changes
// seldom: it is read again only when the kernel says it changed (the table's
// file reports a priority event after every mount and unmount), and what it
// said of each path is kept until then.
struct WatchedTable {
    std::mutex lock;
    bool read = false;
    std::vector<MountEntry> entries;
    // The file system holding the process's root, when the table does not
    // list it: in a chroot the mount the root lies in is outside the root,
    // and the kernel leaves it out of the table. "" when it cannot be read.
    std::string rootDevice;
    std::unordered_map<std::string, std::string> holding;  // path -> device ("" for none)
};

WatchedTable& watchedTable() {
    static WatchedTable* table = new WatchedTable;
    return *table;
}

// Each thread watches the table through a handle of its own: a thread of the
// work pool has a handle table of its own, where the number another thread's
// handle has is missing or names another file, and the table read through it
// would seem to list no mount at all, on that thread only.
struct TableWatch {
    int fd = -1;
    pid_t openedBy = 0;  // a forked child (which may have a mount table of its own) opens its own
    ~TableWatch() {
        if (fd >= 0) ::close(fd);
    }
};
thread_local TableWatch watch;

// With the table's lock held: false when it cannot be read.
bool refresh(WatchedTable& t) {
    TableWatch& w = watch;
    if (w.fd >= 0 && w.openedBy != ::getpid()) {
        ::close(w.fd);
        w.fd = -1;
        t.read = false;
    }
    // A handle opened now has heard of no change made before it: the table
    // may have changed since another thread last read it.
    bool opened = false;
    if (w.fd < 0) {
        w.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        w.openedBy = ::getpid();
        opened = true;
    }
    if (w.fd < 0) return false;
    pollfd p{w.fd, POLLPRI, 0};
    const bool changed = ::poll(&p, 1, 0) != 0;
    if (t.read && !changed && !opened) return true;
    std::string text;
    char buffer[65536];
    if (::lseek(w.fd, 0, SEEK_SET) != 0) return false;
    for (;;) {
        const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        text.append(buffer, size_t(n));
    }
    t.entries = parseMountInfo(text);
    t.rootDevice.clear();
    const bool rootListed =
        std::any_of(t.entries.begin(), t.entries.end(), [](const MountEntry& e) { return e.mountPoint == "/"; });
    struct stat root{};
    if (!rootListed && ::stat("/", &root) == 0)
        t.rootDevice = std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
    t.holding.clear();
    t.read = true;
    return true;
}

}  // namespace
#endif

std::optional<std::string> deviceHolding(std::string_view written) {
    const std::string path = Locations::standardize(written);
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::optional<std::string> device;
    size_t longest = 0;
#ifdef __APPLE__
    struct statfs* mounts = nullptr;
    const int n = ::getmntinfo(&mounts, MNT_NOWAIT);
    if (n <= 0) return std::nullopt;
    for (int k = 0; k < n; ++k) {
        const std::string_view point = mounts[k].f_mntonname;
        if (!Locations::isWithin(path, point) || (device && point.size() < longest)) continue;
        longest = point.size();
        device = std::to_string(uint32_t(mounts[k].f_fsid.val[0])) + ":" + std::to_string(uint32_t(mounts[k].f_fsid.val[1]));
    }
#else
    WatchedTable& t = watchedTable();
    std::lock_guard guard(t.lock);
    if (!refresh(t)) return std::nullopt;
    if (auto known = t.holding.find(path); known != t.holding.end()) {
        if (known->second.empty()) return std::nullopt;
        return known->second;
    }
    // The last mount on a folder is the one seen there.
    for (const MountEntry& e : t.entries) {
        if (!Locations::isWithin(path, e.mountPoint) || (device && e.mountPoint.size() < longest)) continue;
        longest = e.mountPoint.size();
        device = e.device;
    }
    // A path below no mount the table lists lies on the file system of the
    // root itself: every other mount inside the root would be listed.
    if (!device && !t.rootDevice.empty()) device = t.rootDevice;
    if (t.holding.size() >= 4096) t.holding.clear();
    t.holding.emplace(path, device.value_or(""));
#endif
    return device;
}

std::optional<std::string> mountPointHolding(std::string_view written) {
    const std::string path = Locations::standardize(written);
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::optional<std::string> point;
#ifdef __APPLE__
    struct statfs* mounts = nullptr;
    const int n = ::getmntinfo(&mounts, MNT_NOWAIT);
    for (int k = 0; k < n; ++k) {
        const std::string_view at = mounts[k].f_mntonname;
        if (Locations::isWithin(path, at) && (!point || at.size() >= point->size())) point = std::string(at);
    }
#else
    WatchedTable& t = watchedTable();
    std::lock_guard guard(t.lock);
    if (!refresh(t)) return std::nullopt;
    // The last mount on a folder is the one seen there.
    for (const MountEntry& e : t.entries)
        if (Locations::isWithin(path, e.mountPoint) && (!point || e.mountPoint.size() >= point->size())) point = e.mountPoint;
#endif
    return point;
}

std::vector<std::string> mountPointsWithin(std::string_view realFolder) {
    const std::string folder = Locations::withoutTrailingSlash(std::string(realFolder));
    if (folder.empty() || folder.front() != '/') return {};
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::set<std::string> found;
#ifdef __APPLE__
    struct statfs* mounts = nullptr;
    const int n = ::getmntinfo(&mounts, MNT_NOWAIT);
    for (int k = 0; k < n; ++k) {
        const std::string point = mounts[k].f_mntonname;
        if (point.size() > prefix.size() && point.rfind(prefix, 0) == 0) found.insert(point);
    }
#else
    WatchedTable& t = watchedTable();
    std::lock_guard guard(t.lock);
    if (!refresh(t)) return {};
    for (const MountEntry& e : t.entries)
        if (e.mountPoint.size() > prefix.size() && e.mountPoint.rfind(prefix, 0) == 0) found.insert(e.mountPoint);
#endif
    return std::vector<std::string>(found.begin(), found.end());
}

#ifdef __APPLE__
namespace {

// The volume's capacity for important usage, which only the URL resource
// values know (it counts space the system can purge on demand).
std::optional<int64_t> importantUsageBytes(const std::filesystem::path& path) {
    const std::string& native = path.native();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(native.data()), CFIndex(native.size()), false);
    if (!url) return std::nullopt;
    CFTypeRef value = nullptr;
    std::optional<int64_t> bytes;
    if (CFURLCopyResourcePropertyForKey(url, kCFURLVolumeAvailableCapacityForImportantUsageKey, &value, nullptr) &&
        value && CFGetTypeID(value) == CFNumberGetTypeID()) {
        int64_t number = 0;
        if (CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number) && number >= 0)
            bytes = number;
    }
    if (value) CFRelease(value);
    CFRelease(url);
    return bytes;
}

}  // namespace
#endif

std::optional<Capacity> capacity(const std::filesystem::path& path) {
    struct statvfs s{};
    if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
    Capacity c;
    c.total = int64_t(s.f_blocks) * int64_t(s.f_frsize);
    c.available = int64_t(s.f_bavail) * int64_t(s.f_frsize);
#ifdef __APPLE__
    c.availableForImportantUsage = importantUsageBytes(path);
#endif
    return c;
}

std::optional<std::string> labelOf(const std::filesystem::path& mountPoint, const std::vector<MountEntry>& table,
                                   const std::filesystem::path& labelsFolder) {
    std::optional<std::string> source;
    // The last mount on the folder is the one that shows there.
    for (const MountEntry& e : table)
        if (e.mountPoint == mountPoint.string()) source = e.source;
    if (!source || source->empty() || source->front() != '/') return std::nullopt;
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(*source, ec);
    if (ec) return std::nullopt;
    for (const auto& entry : std::filesystem::directory_iterator(labelsFolder, ec)) {
        std::error_code linkError;
        if (!entry.is_symlink(linkError)) continue;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (linkError) continue;
        if (target.is_relative()) target = labelsFolder / target;
        if (std::filesystem::weakly_canonical(target, linkError) != device || linkError) continue;
        // The folder writes a blank and other special bytes as \xNN.
        const std::string raw = entry.path().filename().string();
        std::string label;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' && std::isxdigit((unsigned char)raw[i + 2]) &&
                std::isxdigit((unsigned char)raw[i + 3])) {
                label += char(std::stoi(raw.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                label += raw[i];
            }
        }
        if (!label.empty()) return label;
    }
    return std::nullopt;
}

std::optional<std::string> name(const std::filesystem::path& mountPoint) {
#ifdef __APPLE__
    struct attrlist request{};
    request.bitmapcount = ATTR_BIT_MAP_COUNT;
    request.volattr = ATTR_VOL_INFO | ATTR_VOL_NAME;
    struct {
        uint32_t length;
        attrreference_t name;
        char text[MAXPATHLEN + 1];
    } __attribute__((aligned(4), packed)) answer{};
    if (::getattrlist(mountPoint.c_str(), &request, &answer, sizeof answer, 0) != 0) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(&answer.name) + answer.name.attr_dataoffset;
    const char* end = reinterpret_cast<const char*>(&answer) + sizeof answer;
    if (start < answer.text || start >= end || answer.name.attr_length == 0) return std::nullopt;
    std::string text(start, strnlen(start, size_t(end - start)));
    if (text.empty()) return std::nullopt;
    return text;
#else
    return labelOf(mountPoint, mountTable(), "/dev/disk/by-label");
#endif
}

}  // namespace Volumes
