#pragma once
// Requests for the root side written as the user's side writes them, so a
// test can hand it one of its own making, as any process of the user could.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_facts.h"

namespace testing_support {

// A birth time as the request writes it: "-" when the file system keeps none.
inline std::string birthWord(const BirthTime& born) {
    if (!born.known) return "-";
    const std::string nanoseconds = std::to_string(born.nanoseconds);
    return std::to_string(born.seconds) + "." + std::string(9 - nanoseconds.size(), '0') + nanoseconds;
}

// "<device> <inode> <birth>" of what the path leads to.
inline std::string identityWords(const std::filesystem::path& path) {
    const auto facts = statFacts(path);
    const FileIdentity id = facts ? facts->identity : FileIdentity{};
    return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + birthWord(id.born);
}

// A location as the user's side names it: device, inode, birth time and real path.
inline std::string located(const std::filesystem::path& folder) { return identityWords(folder) + " " + folder.native(); }

// The line naming the object at a path now, as the user's side writes it
// (a path with nothing there names no object any file has).
// Where the file system keeps a generation (ext4, XFS, Btrfs) or a folder is
// held to what it holds: " <generation> <contents>", "-" for either unknown.
inline std::string tellingApartWords(const MeasuredObject& m) {
    if (!m.generation.known && !m.contents.known) return "";
    return " " + (m.generation.known ? std::to_string(m.generation.value) : std::string("-")) + " " +
           (m.contents.known ? std::to_string(m.contents.digest) : std::string("-"));
}

inline std::string measuredLine(const std::filesystem::path& path) {
    const MeasuredObject m = measureObject(path).value_or(MeasuredObject{});
    const char* type = m.type == FileType::directory ? "d"
                       : m.type == FileType::regular ? "f"
                       : m.type == FileType::symlink ? "l"
                                                     : "o";
    return std::string("measured ") + type + " " + std::to_string(m.identity.device) + " " +
           std::to_string(m.identity.inode) + " " + std::to_string(m.size) + " " + std::to_string(m.modified.tv_sec) +
           " " + std::to_string(m.modified.tv_nsec) + " " + birthWord(m.identity.born) + tellingApartWords(m) + "\n";
}

// A request: the user, the locations as seen now, then extra (never-touch
// entries, "confirm"), then each path with the object there now and the rating.
inline std::string requestFor(const std::vector<std::filesystem::path>& locations,
                              const std::vector<std::filesystem::path>& paths, uid_t uid = ::getuid(),
                              const char* rating = "review", const std::string& extra = {}) {
    std::string request = "vessiltane-removal 5\nuid " + std::to_string(uid) + "\n";
    for (const auto& l : locations) request += "location " + located(l) + "\n";
    request += extra;
    for (const auto& p : paths)
        request += std::string("rating ") + rating + "\n" + measuredLine(p) + "path " + p.native() + "\n";
    return request + "end\n";
}

}  // namespace testing_support
