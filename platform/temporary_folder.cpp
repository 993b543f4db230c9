/*
 * Makes a fresh folder with mkdtemp, under the system temporary folder or a given one, and removes
 * it with everything in it when the object is destroyed. A failure gives null, with the reason in
 * error when one is passed.
 */
#include "platform/temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/remove_tree.h"

std::unique_ptr<TemporaryFolder> TemporaryFolder::make(std::string_view prefix, std::string* error) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        if (error) *error = ec.message();
        return nullptr;
    }
    return makeIn(base, prefix, error);
}

std::unique_ptr<TemporaryFolder> TemporaryFolder::makeIn(const std::filesystem::path& base, std::string_view prefix,
                                                         std::string* error) {
    std::string name = (base / (std::string(prefix) + "XXXXXX")).native();
    // mkdtemp overwrites the trailing XXXXXX in place, so name then holds the path of the folder
    // it made.
    if (!::mkdtemp(name.data())) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TemporaryFolder>(new TemporaryFolder(name));
}

// Passing null to remove() leaves nothing to report a failed removal to.
TemporaryFolder::~TemporaryFolder() { RemoveTree::remove(path_, nullptr); }
