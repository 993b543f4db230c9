/*
 * Makes a 32 MiB image and formats it with mke2fs. It attaches the image to a free loop device
 * through a node made in a private tmpfs, then mounts it on the given folder. Any failing step
 * records why in unavailable_ and stops. Because the device clears itself, the destructor only has
 * to unmount.
 */
#include "support/loop_file_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#endif

extern char** environ;

namespace testing_support {
namespace {

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Runs the program with its output thrown away; its exit status, or -1.
int run(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The copy gives argv the mutable char pointers it needs, in strings that live until the spawn
    // is done.
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no search of PATH, so args[0] must be a full path, as mke2fs() returns.
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal counts as -1, like a spawn that failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string mke2fs() {
    for (const char* at : {"/usr/sbin/mke2fs", "/sbin/mke2fs"})
        if (::access(at, X_OK) == 0) return at;
    return "";
}

}  // namespace

LoopFileSystem::LoopFileSystem(const std::filesystem::path& scratch, const std::vector<std::string>& mkfsOptions,
                               const std::string& type, const std::filesystem::path& mountPoint)
    : mountPoint_(mountPoint) {
#ifndef __linux__
    (void)scratch;
    (void)mkfsOptions;
    (void)type;
    unavailable_ = "loop devices are a Linux facility";
#else
    // Checked first, so no image is made for a run that could not attach or mount it.
    if (::geteuid() != 0) {
        unavailable_ = "attaching a loop device needs root";
        return;
    }
    const std::string program = mke2fs();
    if (program.empty()) {
        unavailable_ = "no mke2fs here (e2fsprogs)";
        return;
    }
    const std::filesystem::path image = scratch / ("file-system-" + type + ".img");
    {
        const int fd = ::open(image.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        // Extending with ftruncate gives a sparse file of 32 << 20 bytes, which mke2fs then fills
        // in.
        if (fd < 0 || ::ftruncate(fd, 32 << 20) != 0) {
            unavailable_ = failed("making the image");
            if (fd >= 0) ::close(fd);
            return;
        }
        ::close(fd);
    }
    // -q quiets mke2fs and -F lets it format a plain file without asking. The caller's options
    // come next, and the image path goes last.
    std::vector<std::string> mkfs{program, "-q", "-F"};
    mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
    mkfs.push_back(image.native());
    if (run(mkfs) != 0) {
        unavailable_ = "mke2fs could not make the file system";
        return;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        unavailable_ = failed("/dev/loop-control");
        return;
    }
    // Device nodes of the test's own, on a file system of its own that allows
    // them: /dev may hold only the first few loop devices, and the folder the
    // tests run in may allow none.
    const std::filesystem::path nodes = scratch / "loop-nodes";
    std::filesystem::create_directories(nodes);
    // MS_NOSUID but not MS_NODEV, since the block nodes made here must be usable.
    if (::mount("vessiltane-loop-nodes", nodes.c_str(), "tmpfs", MS_NOSUID, "mode=0700,size=64k") != 0) {
        unavailable_ = failed("mounting a folder for device nodes");
        ::close(control);
        return;
    }
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    // Another test may take the device found free before this one does.
    for (int attempt = 0; attempt < 20 && !mounted_; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            unavailable_ = failed("finding a free loop device");
            break;
        }
        // A node of the test's own: /dev may hold only the first few.
        const std::filesystem::path node = nodes / ("loop" + std::to_string(number));
        ::unlink(node.c_str());
        // Any node of that number left from an earlier attempt was unlinked just before, so mknod
        // does not fail on an existing path.
        if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, number)) != 0) {
            unavailable_ = failed("making a loop device node");
            break;
        }
        const int loop = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            unavailable_ = failed("opening the loop device");
            break;
        }
        loop_config config{};
        config.fd = uint32_t(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
            const int error = errno;
            ::close(loop);
            // EBUSY means another process took this device after GET_FREE, so the next attempt
            // asks for another number. Any other error ends the loop.
            if (error == EBUSY) continue;
            errno = error;
            unavailable_ = failed("attaching the image");
            break;
        }
        // MS_NODEV and MS_NOSUID keep device files and set-id bits on the test's file system from
        // taking effect.
        if (::mount(node.c_str(), mountPoint.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, nullptr) == 0) {
            mounted_ = true;
            unavailable_.clear();
        } else {
            unavailable_ = failed("mounting the " + type + " file system");
        }
        // The mount holds the device; with nothing holding it, it detaches.
        ::close(loop);
        // A failed mount ends the attempts; only EBUSY from LOOP_CONFIGURE moves on to another
        // device.
        if (!mounted_) break;
    }
    if (backing >= 0) ::close(backing);
    ::close(control);
    ::umount2(nodes.c_str(), MNT_DETACH);
#endif
}

LoopFileSystem::~LoopFileSystem() {
#ifdef __linux__
    // MNT_DETACH unmounts lazily, so a file still open there does not make it fail.
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
#endif
}

}  // namespace testing_support
