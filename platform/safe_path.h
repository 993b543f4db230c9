#pragma once
// Whether a file can be changed by no one but root: what a program must be
// before it is run with administrator rights, and a file before root reads
// it as its own. Whoever can change a program, or rename something else into
// its place, runs code of their own as root the moment it is started. That
// is the file itself (a regular file owned by root that no one else may
// write) and every folder on the way to it from "/" (owned by root and
// writable by no one else, or sticky, as /tmp is, where no one else may
// rename or remove the root-owned entry the way goes on through): the
// safe-path rule careful daemons apply to their own files, and the judge
// RootPin puts location roots to, for root alone.
//
// The path is walked from "/" one name at a time without following a link,
// each folder and the file judged on the handle that was opened, so what is
// judged is what is there. A path judged safe stays safe whatever any other
// user does meanwhile, since only root can change any part of it: a program
// started, or a file read, by that path after the judgement is the one judged.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/file_facts.h"

namespace SafePath {

enum class Problem {
    none,
    // Someone other than root can change the file, or a folder on the way
    // (atFault names it).
    changeable,
    // The path is not an absolute path to a regular file reached without
    // passing a link, or what is there is not the program that runs.
    unreachable,
};

struct Verdict {
    Problem problem = Problem::unreachable;
    std::string path;     // the file judged
    std::string atFault;  // the file or folder at fault, for a problem
    FileIdentity identity;

    bool safe() const { return problem == Problem::none; }
};

// Whether a file with this mode and owner can be changed by root alone: a
// regular file owned by root, writable by neither its group nor others.
bool isSafeFile(mode_t mode, uid_t owner);

// Judges the file at an absolute path (no "." or ".." in it). With running,
// it must also be that object: the program this process runs.
Verdict judge(const std::string& path, const std::optional<FileIdentity>& running = std::nullopt);

// Judges the program this process is running: the image the kernel started
// (/proc/self/exe where the system has it) and the path it was started by,
// which must lead to that very image.
Verdict judgeRunning();

}  // namespace SafePath
