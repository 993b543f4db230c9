#pragma once
// A file system of the tests' own, made in an image file and mounted through
// a loop device: for the cases that depend on what a file system keeps (ext4
// made with 128-byte inodes and ext2 keep no birth time, so only an inode's
// generation tells a reused inode number apart).
//
// Mount it only inside inOwnMountNamespace(): nothing else on the machine sees
// it, and it goes with the child. The loop device lets go of the image by
// itself once the file system is unmounted.
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class LoopFileSystem {
public:
    // Makes the file system with mke2fs (its type and options, such as
    // {"-t", "ext4", "-I", "128"}) in an image file in `scratch`, and mounts
    // it on the folder (which must exist) as `type`.
    LoopFileSystem(const std::filesystem::path& scratch, const std::vector<std::string>& mkfsOptions,
                   const std::string& type, const std::filesystem::path& mountPoint);
    ~LoopFileSystem();
    LoopFileSystem(const LoopFileSystem&) = delete;
    LoopFileSystem& operator=(const LoopFileSystem&) = delete;

    // Empty when mounted, else why not (the machine refused it: no loop
    // devices, no mke2fs, not root).
    const std::string& unavailable() const { return unavailable_; }

private:
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
    std::string unavailable_;
};

}  // namespace testing_support
