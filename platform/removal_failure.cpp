/*
 * Turns the outcome of a failed removal into the text shown for it. A link or mount that stood in
 * the way takes precedence over any errno. A refusal (EACCES or EPERM) is explained by a lock, by
 * a need for elevation, or by privacy protection. Any other error falls back to the system's own
 * text.
 */
#include "platform/removal_failure.h"

#include <cerrno>
#include <cstring>

namespace RemovalFailure {
namespace {

bool refused(int error) { return error == EACCES || error == EPERM; }

}  // namespace

std::string failureText(int error, Reach::Blocked blocked, Refusal refusal, bool needsElevation) {
    if (blocked != Reach::Blocked::none) return blockedText(blocked);
    if (refused(error)) {
        if (refusal == Refusal::lockedFile) return "Locked file";
        if (refusal == Refusal::lockedFolder) return "Locked folder";
        if (needsElevation) return "Needs administrator access";
        // Nothing on the disk says no, so the system's privacy protection does.
        if (error == EPERM && refusal == Refusal::unexplained) return "Needs Full Disk Access";
    }
    // A refusal that none of the checks above explain also ends here, as the system's text for its
    // errno.
    return std::strerror(error);
}

std::string blockedText(Reach::Blocked blocked) {
    switch (blocked) {
        case Reach::Blocked::none: break;
        case Reach::Blocked::link: return "A folder on its path is a symbolic link";
        case Reach::Blocked::mount: return "A mount point is in the way";
        case Reach::Blocked::locationRoot: return "Protected item";
    }
    // Reached only for none, which gives an empty text because nothing was blocked.
    return {};
}

}  // namespace RemovalFailure
