#include "platform/remove_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/emptying_walk.h"
#include "platform/folder_stack.h"
#include "platform/mounts.h"

namespace RemoveTree {
namespace {

// How often an entry that keeps changing type under us is looked at again,
// and how often a folder is listed again for entries made while it is emptied.
constexpr int kAttempts = 3;

enum class Outcome { removed, gone, failed, entered, changed };

// Removes one item depth first without recursion: the folders it is inside
// are a FolderStack, emptied by the one walk that empties folders.
class Remover : private EmptyingWalk::Handler {
public:
    // Everything removed lies on the mount of the folder open at fd.
    Remover(int fd, const std::string& realPath) : stack_(fd, realPath, RaceSeam::Site::removal) {}

    int firstError() const { return firstError_; }
    Reach::Blocked blocked() const { return blocked_; }
    Refusal refusal() const { return refusal_; }

    // Removes the entry `name` of the base folder: the object measured, or
    // whatever it is now when nothing was. A folder of it moved away while
    // it is emptied, the item itself included, makes the item changed: what
    // was moved lives on elsewhere, so the item is not removed.
    Outcome remove(const std::string& name, const MeasuredObject* measured) {
        Outcome outcome = removeEntry(name, measured);
        if (outcome != Outcome::entered) return outcome;
        // The folder is held to what a stat cannot tell on the very handle
        // it is emptied through: its generation, or what it holds.
        if (measured && !measured->matchesOpen(stack_.current())) {
            stack_.leave();
            return Outcome::changed;
        }
        EmptyingWalk walk(stack_, *this, kAttempts);
        walk.run();
        // Another removal took the item whole while this one emptied it: it
        // went by the other's hand, and whatever failed here went with it.
        if (walk.takenByAnother()) return Outcome::gone;
        switch (first_) {
            case First::none: return Outcome::removed;
            case First::movedAway: return Outcome::changed;
            case First::error: break;
        }
        return Outcome::failed;
    }

private:
    // What went wrong first: the one failure reported.
    enum class First { none, error, movedAway };

    // The first failure is the one reported; a refusal of the system's is
    // looked into right away, while the entry (name in the folder open at
    // dirfd, or that folder itself for an empty name) is still as it refused.
    Outcome fail(int error, int dirfd = -1, const char* name = "") {
        if (first_ == First::none) {
            first_ = First::error;
            firstError_ = error;
            if ((error == EPERM || error == EACCES) && dirfd >= 0) refusal_ = refusalAt(error, dirfd, name);
        }
        return Outcome::failed;
    }

    Outcome goneOr(int error, int dirfd, const std::string& name) {
        if (error == ENOENT) return Outcome::gone;
        return fail(error, dirfd, name.c_str());
    }

    EmptyingWalk::Step entry(const std::string& name) override {
        switch (removeEntry(name)) {
            case Outcome::removed:
            case Outcome::gone: return EmptyingWalk::Step::done;
            case Outcome::entered: return EmptyingWalk::Step::entered;
            case Outcome::failed:
            case Outcome::changed: break;
        }
        return EmptyingWalk::Step::failed;
    }

    EmptyingWalk::Step failed(int error, int dirfd, const std::string& name) override {
        fail(error, dirfd, name.c_str());
        return EmptyingWalk::Step::failed;
    }

    EmptyingWalk::Step movedAway(const std::string&) override {
        if (first_ == First::none) first_ = First::movedAway;
        return EmptyingWalk::Step::failed;
    }

    // One entry of the current folder: a file or link is unlinked, a folder
    // is entered (and emptied from then on). With an object measured, only
    // that object: the entry is held to it on every look, so one swapped in
    // between a look and the open that follows is met on the next look.
    Outcome removeEntry(const std::string& name, const MeasuredObject* measured = nullptr) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const int dirfd = stack_.current();
            if (dirfd < 0) {
                movedAway({});
                return Outcome::failed;
            }
            FileStatus looked;
            if (!statusAt(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, looked)) return goneOr(errno, dirfd, name);
            if (measured && !measured->matches(FileFacts::from(looked))) return Outcome::changed;
            if (!S_ISDIR(looked.st.st_mode)) {
                // What a stat cannot tell (its generation) is read on a handle.
                if (measured && !measured->matchesAt(dirfd, name.c_str(), FileFacts::from(looked))) return Outcome::changed;
                if (::unlinkat(dirfd, name.c_str(), 0) == 0) return Outcome::removed;
                if (errno == EISDIR) continue;  // became a folder since the look
                return goneOr(errno, dirfd, name);
            }
            const FolderStack::Entry entry = stack_.enter(name, looked.identity());
            switch (entry.result) {
                case FolderStack::Entered::entered: return Outcome::entered;
                case FolderStack::Entered::changed: continue;
                case FolderStack::Entered::otherMount:
                    // A mount point, a bind mount included: what it shows belongs elsewhere.
                    if (first_ == First::none) blocked_ = Reach::Blocked::mount;
                    return fail(EXDEV);
                case FolderStack::Entered::failed:
                    if (entry.error == ENOENT) return Outcome::gone;
                    // A folder that cannot be opened can still be removed when empty.
                    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0) return Outcome::removed;
                    return fail(entry.error, dirfd, name.c_str());
            }
        }
        return fail(EAGAIN);
    }

    FolderStack stack_;
    First first_ = First::none;
    int firstError_ = 0;
    Reach::Blocked blocked_ = Reach::Blocked::none;
    Refusal refusal_ = Refusal::unexplained;
};

}  // namespace

Result remove(const std::filesystem::path& path, const MeasuredObject* measured) {
    Reach::Parent parent = Reach::parent(path);
    if (!parent.folder.reached()) {
        const int err = parent.folder.error;
        if (parent.folder.blocked != Reach::Blocked::none) return {Status::failed, err, parent.folder.blocked};
        // No folder there: nor the item.
        if (err == ENOENT || err == ENOTDIR) return {Status::alreadyGone, 0};
        return {Status::failed, err};
    }
    if (parent.name == "." || parent.name == "..") return {Status::failed, EINVAL};
    // A folder with another file system mounted somewhere inside is not
    // emptied at all: the walk would meet the mount only after everything
    // around it had gone, and the item would still fail.
    FileStatus looked;
    if (statusAt(parent.folder.fd.get(), parent.name.c_str(), AT_SYMLINK_NOFOLLOW, looked) &&
        S_ISDIR(looked.st.st_mode) &&
        Mounts::holdsMountPoint((parent.folder.realPath == "/" ? "" : parent.folder.realPath) + "/" + parent.name)) {
        if (measured && !measured->matches(FileFacts::from(looked))) return {Status::changed, 0};
        return {Status::failed, EXDEV, Reach::Blocked::mount};
    }
    Remover remover(parent.folder.fd.get(), parent.folder.realPath);
    switch (remover.remove(parent.name, measured)) {
        case Outcome::removed: return {Status::removed, 0};
        case Outcome::gone: return {Status::alreadyGone, 0};
        case Outcome::changed: return {Status::changed, 0};
        case Outcome::failed:
        case Outcome::entered: break;
    }
    return {Status::failed, remover.firstError(), remover.blocked(), remover.refusal()};
}

}  // namespace RemoveTree
