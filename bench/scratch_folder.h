#pragma once

// A benchmark's own temporary folder (under TMPDIR, or /tmp), removed with
// everything in it when the run ends, whichever way main returns.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    // name: what the folder's name begins with after "vessiltane-".
    explicit ScratchFolder(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vessiltane-" + name + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
        else std::perror("mkdtemp");
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // False when it could not be made (and that was said).
    bool made() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
