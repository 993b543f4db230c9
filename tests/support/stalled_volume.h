#pragma once
// A stand-in for a network volume whose server went away (a NAS, a share on a
// laptop that went to sleep), or answers only some requests, or every one
// late: a FUSE file system of the tests' own, spoken to through /dev/fuse
// directly, whose server answers the kernel's greeting and then reads every
// request and never answers one (unless told otherwise). Whatever touches it blocks:
// an interruptible wait at first, and once the server has read the request,
// a wait that not even SIGKILL ends, until the server is gone.
//
// Mount it only inside inOwnMountNamespace(): it is then seen by nothing else
// on the machine, and the server is killed with the child should it hang.
// When the server is killed (by the destructor, or with the child), the
// kernel fails every request still waiting on it, so nothing stays blocked.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace testing_support {

class StalledVolume {
public:
    // Why no stand-in can be mounted here (no /dev/fuse, not root); empty
    // when one can.
    static std::string unavailable();

    // What the server still answers.
    enum class Answers {
        nothing,  // every request is held
        // Its free space, and looking up and listing the volume and its
        // .Trashes folder, which holds one folder: <trashOwner>. Listing that
        // folder, and every other request, is held: a volume that answers a
        // question about itself but not the one the scan asks.
        freeSpaceAndTrashFolders,
        // Its free space, and listing the volume, which holds a disk image
        // ("old.dmg") and a Photos library ("Family.photoslibrary"); any look
        // at one of them (even its name looked up) is held: a share that
        // lists its entries and then stops answering.
        freeSpaceAndListing,
        // Every request, each `late` after it came (one at a time, as a
        // share over a failing link does), for a volume holding seven cache
        // folders ("com.example.cache1" to "...7"), each holding one file
        // ("cache.db", 4 KB) last changed in 1970.
        everythingLate,
    };

    // Mounts it on the folder (which must exist) with a network file system's
    // type ("fuse.sshfs"), so the mount table lists it as a volume.
    explicit StalledVolume(const std::filesystem::path& mountPoint, Answers answers = Answers::nothing,
                           uid_t trashOwner = 501, std::chrono::milliseconds late = std::chrono::seconds(1));
    ~StalledVolume();
    StalledVolume(const StalledVolume&) = delete;
    StalledVolume& operator=(const StalledVolume&) = delete;

    // Empty when mounted, else why not.
    const std::string& error() const { return error_; }
    pid_t server() const { return server_; }

private:
    std::filesystem::path mountPoint_;
    pid_t server_ = -1;
    std::string error_;
};

}  // namespace testing_support
