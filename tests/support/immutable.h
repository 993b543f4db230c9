#pragma once
// A lock on a file or folder for a test: the immutable flag, which refuses
// root too, set while the object lives and cleared when it goes (a file left
// immutable could not be cleaned away afterwards).
#include <filesystem>

namespace testing_support {

class Immutable {
public:
    explicit Immutable(std::filesystem::path path);
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    // False where the file system or the process cannot lock files.
    bool set() const { return set_; }

private:
    std::filesystem::path path_;
    bool set_;
};

}  // namespace testing_support
