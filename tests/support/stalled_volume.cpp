/*
 * Mounts a FUSE file system by hand through /dev/fuse and forks a server process that speaks the
 * kernel protocol itself. The constructor opens the device, mounts with that descriptor, then
 * forks. The child keeps only the descriptor and runs serve, which reads one request at a time,
 * answers the greeting, and then either replies from a small fixed tree built by treeOf or never
 * replies, leaving the caller blocked. The destructor kills the server, which fails every waiting
 * request, and then unmounts.
 */
#include "support/stalled_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifdef __linux__
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include "support/mount_namespace.h"

namespace testing_support {
namespace {

#ifdef __linux__
// One reply: the header and what follows it, or the header alone with an error.
void reply(int fuse, uint64_t unique, int error, const void* body = nullptr, size_t length = 0) {
    // The header's len counts itself plus the body, and error goes out negated because the
    // protocol carries errnos below zero. A write failing with ENOENT means the kernel no longer
    // waits on that request, so the server goes on; any other failure ends it.
    std::vector<char> out(sizeof(fuse_out_header) + length);
    fuse_out_header header{};
    header.len = uint32_t(out.size());
    header.error = -error;
    header.unique = unique;
    std::memcpy(out.data(), &header, sizeof header);
    if (length) std::memcpy(out.data() + sizeof header, body, length);
    if (::write(fuse, out.data(), out.size()) < 0 && errno != ENOENT) ::_exit(0);
}

void answerInit(int fuse, const fuse_in_header& in, const char* body, size_t length) {
    fuse_init_in init{};
    // Copies no more than the kernel sent and leaves the rest zero, so a shorter init body still
    // reads.
    std::memcpy(&init, body, std::min(sizeof init, length));
    fuse_init_out out{};
    out.major = FUSE_KERNEL_VERSION;
    out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
    out.max_readahead = init.max_readahead;
    out.max_background = 16;
    out.congestion_threshold = 12;
    out.max_write = 65536;
    out.time_gran = 1;
    reply(fuse, in.unique, 0, &out, sizeof out);
}

// The tree a half-silent volume shows.
struct Node {
    uint64_t id;
    uint64_t parent;
    std::string name;
    uint32_t mode;
    uint32_t owner;
};

// Every time field is left zero, so each entry reads as last changed at the epoch. A regular file
// shows 4096 bytes in 8 blocks of 512.
fuse_attr attrOf(const Node& node) {
    fuse_attr a{};
    a.ino = node.id;
    a.mode = node.mode;
    a.nlink = S_ISDIR(node.mode) ? 2 : 1;
    a.uid = node.owner;
    a.blksize = 4096;
    if (S_ISREG(node.mode)) {
        a.size = 4096;
        a.blocks = 8;
    }
    return a;
}

// The tree each kind of volume shows.
std::vector<Node> treeOf(StalledVolume::Answers answers, uid_t trashOwner) {
    using Answers = StalledVolume::Answers;
    // Node ids are the kernel's node ids. The root is FUSE_ROOT_ID, and every other node names its
    // parent by id, which is how lookup and listing find children.
    std::vector<Node> tree{{FUSE_ROOT_ID, 0, "", S_IFDIR | 0755, 0}};
    switch (answers) {
        case Answers::nothing:
            break;
        case Answers::freeSpaceAndTrashFolders:
            // / holding .Trashes holding <uid>
            tree.push_back({2, FUSE_ROOT_ID, ".Trashes", S_IFDIR | 01333, 0});
            tree.push_back({3, 2, std::to_string(trashOwner), S_IFDIR | 0700, uint32_t(trashOwner)});
            break;
        case Answers::freeSpaceAndListing:
            tree.push_back({2, FUSE_ROOT_ID, "old.dmg", S_IFREG | 0644, 0});
            tree.push_back({3, FUSE_ROOT_ID, "Family.photoslibrary", S_IFDIR | 0755, 0});
            break;
        case Answers::everythingLate:
            // Folder k gets id 2k and its file 2k+1 beneath it: k = 3 gives folder 6,
            // com.example.cache3, holding file 7, so the ids run from 2 to 15 without clashing.
            for (uint64_t k = 1; k <= 7; ++k) {
                tree.push_back({2 * k, FUSE_ROOT_ID, "com.example.cache" + std::to_string(k), S_IFDIR | 0755, 0});
                tree.push_back({2 * k + 1, 2 * k, "cache.db", S_IFREG | 0644, 0});
            }
            break;
    }
    return tree;
}

// The server: answers the kernel's greeting, then takes every request and
// answers none (or only those of the half-silent volume), as a file system
// whose other end left the network does.
[[noreturn]] void serve(int fuse, StalledVolume::Answers answers, uid_t trashOwner, std::chrono::milliseconds late) {
    const bool listing = answers == StalledVolume::Answers::freeSpaceAndListing;
    const bool slow = answers == StalledVolume::Answers::everythingLate;
    const std::vector<Node> tree = treeOf(answers, trashOwner);
    auto node = [&](uint64_t id) -> const Node* {
        for (const Node& n : tree)
            if (n.id == id) return &n;
        return nullptr;
    };
    const bool halfSilent = answers != StalledVolume::Answers::nothing;
    constexpr uint64_t kValid = 3600;
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    for (;;) {
        ssize_t n = ::read(fuse, buffer.data(), buffer.size());
        // EINTR, ENOENT (a request interrupted before it was read) and EAGAIN leave the connection
        // alive, so the read is retried.
        if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) continue;
        if (n < ssize_t(sizeof(fuse_in_header))) ::_exit(0);  // unmounted, or gone
        fuse_in_header in{};
        std::memcpy(&in, buffer.data(), sizeof in);
        const char* body = buffer.data() + sizeof in;
        const size_t length = size_t(n) - sizeof in;
        if (in.opcode == FUSE_INIT) {
            answerInit(fuse, in, body, length);
            continue;
        }
        // The silent volume replies to nothing after the greeting, so every caller blocks until
        // the server dies.
        if (!halfSilent) continue;  // held for ever
        // With one thread, each request waits `late` behind the one before it, so n queued
        // requests take about n times `late`. Forgets and interrupts get no reply, so they are not
        // delayed.
        if (slow && in.opcode != FUSE_FORGET && in.opcode != FUSE_BATCH_FORGET && in.opcode != FUSE_INTERRUPT)
            ::usleep(useconds_t(std::chrono::microseconds(late).count()));
        switch (in.opcode) {
            case FUSE_STATFS: {
                fuse_statfs_out out{};
                // 1<<20 blocks of 4096 bytes make 4 GiB in all, and half of that (1<<19 blocks) is
                // free.
                out.st.blocks = 1 << 20;
                out.st.bfree = out.st.bavail = 1 << 19;
                out.st.files = 1000;
                out.st.ffree = 900;
                out.st.bsize = out.st.frsize = 4096;
                out.st.namelen = 255;
                reply(fuse, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_LOOKUP: {
                // This volume lists the root but answers no lookup, not even of a listed name, so
                // a stat of old.dmg blocks.
                if (listing) break;  // held for ever
                const std::string name(body, strnlen(body, length));
                const Node* found = nullptr;
                for (const Node& candidate : tree)
                    if (candidate.parent == in.nodeid && candidate.name == name) found = &candidate;
                if (!found) {
                    reply(fuse, in.unique, ENOENT);
                    break;
                }
                fuse_entry_out out{};
                out.nodeid = found->id;
                out.generation = 1;
                out.entry_valid = out.attr_valid = kValid;
                out.attr = attrOf(*found);
                reply(fuse, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_GETATTR: {
                const Node* found = node(in.nodeid);
                if (!found) {
                    reply(fuse, in.unique, ENOENT);
                    break;
                }
                fuse_attr_out out{};
                out.attr_valid = kValid;
                out.attr = attrOf(*found);
                reply(fuse, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_OPENDIR:
            case FUSE_OPEN: {
                // Only the late volume opens files; the others hold OPEN, so reading a file
                // blocks. Folders open everywhere, with the node id as the handle.
                if (in.opcode == FUSE_OPEN && !slow) break;  // held for ever
                fuse_open_out out{};
                out.fh = in.nodeid;
                reply(fuse, in.unique, 0, &out, sizeof out);
                break;
            }
            case FUSE_READDIR: {
                // Held when not late, below the root, and either on the listing volume or on node
                // 3, the <trashOwner> folder. The root and .Trashes still list.
                if (!slow && in.nodeid != FUSE_ROOT_ID && (listing || in.nodeid == 3)) break;  // held for ever
                fuse_read_in read{};
                std::memcpy(&read, body, std::min(sizeof read, length));
                std::vector<const Node*> children;
                for (const Node& candidate : tree)
                    if (candidate.parent == in.nodeid && candidate.id != FUSE_ROOT_ID) children.push_back(&candidate);
                std::vector<char> out;
                // read.offset indexes the children, and each record's off is k+1, so the next call
                // resumes after it. With two children, offset 0 returns both (off 1 and 2), and
                // offset 2 returns nothing, which ends the listing.
                for (size_t k = size_t(read.offset); k < children.size(); ++k) {
                    const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + children[k]->name.size());
                    if (out.size() + size > read.size) break;
                    std::vector<char> record(size, 0);
                    fuse_dirent d{};
                    d.ino = children[k]->id;
                    d.off = k + 1;
                    d.namelen = uint32_t(children[k]->name.size());
                    d.type = S_ISDIR(children[k]->mode) ? DT_DIR : DT_REG;
                    std::memcpy(record.data(), &d, FUSE_NAME_OFFSET);
                    std::memcpy(record.data() + FUSE_NAME_OFFSET, children[k]->name.data(), children[k]->name.size());
                    out.insert(out.end(), record.begin(), record.end());
                }
                reply(fuse, in.unique, 0, out.data(), out.size());
                break;
            }
            case FUSE_RELEASEDIR:
            case FUSE_RELEASE:
            case FUSE_FLUSH:
                reply(fuse, in.unique, 0);
                break;
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                break;  // no reply is wanted
            case FUSE_ACCESS:
            case FUSE_GETXATTR:
            case FUSE_LISTXATTR:
                // ENOSYS is answered even by the half-silent volumes, so these checks never block.
                reply(fuse, in.unique, ENOSYS);
                break;
            default:
                // A server that answers late answers everything, what it
                // does not do with "not implemented"; the others hold it.
                if (slow) reply(fuse, in.unique, ENOSYS);
                break;
        }
    }
}
#endif

}  // namespace

std::string StalledVolume::unavailable() {
#ifndef __linux__
    return "the stand-in volume is a Linux FUSE file system";
#else
    // The mount call is made directly, which needs root; the device is opened only to see that it
    // can be.
    if (::geteuid() != 0) return "mounting a FUSE file system without fusermount needs root";
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    return "";
#endif
}

StalledVolume::StalledVolume(const std::filesystem::path& mountPoint, Answers answers, uid_t trashOwner,
                             std::chrono::milliseconds late)
    : mountPoint_(mountPoint) {
#ifndef __linux__
    (void)answers;
    (void)trashOwner;
    (void)late;
    error_ = unavailable();
#else
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        error_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
    // The mount hands the kernel the open descriptor, and allow_other lets users besides root
    // reach the volume.
    const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("vessiltane-stalled", mountPoint.c_str(), "fuse.sshfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = std::string("mounting the stand-in volume: ") + std::strerror(errno);
        ::close(fuse);
        return;
    }
    const pid_t parent = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
        // Gone with the process that mounted it, and holding nothing else of
        // it (a pipe someone reads to its end, say).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal will come, so the server leaves
        // at once.
        if (::getppid() != parent) ::_exit(0);
        // Closes every descriptor but fuse, on both sides of it. The guard skips the lower range
        // when fuse is 0, where fuse - 1 would wrap.
        if (fuse > 0) ::syscall(SYS_close_range, 0u, unsigned(fuse - 1), 0u);
        ::syscall(SYS_close_range, unsigned(fuse + 1), ~0u, 0u);
        serve(fuse, answers, trashOwner, late);
    }
    ::close(fuse);
    if (server_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::umount2(mountPoint.c_str(), MNT_DETACH);
        return;
    }
    killWithChild(server_);
#endif
}

StalledVolume::~StalledVolume() {
#ifdef __linux__
    if (server_ > 0) {
        // The kernel then fails every request still waiting on the volume.
        ::kill(server_, SIGKILL);
        while (::waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // error_ is empty only when the mount and the fork both succeeded; a failed fork has already
    // detached the mount.
    if (error_.empty()) ::umount2(mountPoint_.c_str(), MNT_DETACH);
#endif
}

}  // namespace testing_support
