#include "support/stalled_volume.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
// The server: answers the kernel's greeting, then takes every request and
// answers none, as a file system whose other end left the network does.
[[noreturn]] void serve(int fuse) {
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    for (;;) {
        ssize_t n = ::read(fuse, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) continue;
        if (n < ssize_t(sizeof(fuse_in_header))) ::_exit(0);  // unmounted, or gone
        fuse_in_header in{};
        std::memcpy(&in, buffer.data(), sizeof in);
        if (in.opcode != FUSE_INIT) continue;  // held for ever
        fuse_init_in init{};
        std::memcpy(&init, buffer.data() + sizeof in, std::min(sizeof init, size_t(n) - sizeof in));
        struct {
            fuse_out_header header;
            fuse_init_out body;
        } reply{};
        reply.header.len = sizeof reply;
        reply.header.unique = in.unique;
        reply.body.major = FUSE_KERNEL_VERSION;
        reply.body.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        reply.body.max_readahead = init.max_readahead;
        reply.body.max_background = 16;
        reply.body.congestion_threshold = 12;
        reply.body.max_write = 65536;
        reply.body.time_gran = 1;
        if (::write(fuse, &reply, sizeof reply) != ssize_t(sizeof reply)) ::_exit(0);
    }
}
#endif

}  // namespace

std::string StalledVolume::unavailable() {
#ifndef __linux__
    return "the stand-in volume is a Linux FUSE file system";
#else
    if (::geteuid() != 0) return "mounting a FUSE file system without fusermount needs root";
    int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    return "";
#endif
}

StalledVolume::StalledVolume(const std::filesystem::path& mountPoint) : mountPoint_(mountPoint) {
#ifndef __linux__
    error_ = unavailable();
#else
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
        error_ = std::string("/dev/fuse: ") + std::strerror(errno);
        return;
    }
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
        if (::getppid() != parent) ::_exit(0);
        if (fuse > 0) ::syscall(SYS_close_range, 0u, unsigned(fuse - 1), 0u);
        ::syscall(SYS_close_range, unsigned(fuse + 1), ~0u, 0u);
        serve(fuse);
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
    if (error_.empty()) ::umount2(mountPoint_.c_str(), MNT_DETACH);
#endif
}

}  // namespace testing_support
