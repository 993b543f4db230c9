#include "platform/emptying_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"
#include "platform/folder_entries.h"
#include "platform/race_seam.h"

namespace {

// Whether the folder open at fd was removed whole: a folder removed has no
// link left, while one renamed away keeps its links.
bool removedWhole(int fd) {
    struct stat st{};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

}  // namespace

EmptyingWalk::EmptyingWalk(FolderStack& stack, Handler& handler, int listings)
    : stack_(stack), handler_(handler), listings_(listings < 1 ? 1 : listings) {}

EmptyingWalk::Step EmptyingWalk::count(Step step) {
    if (step == Step::failed) ++failures_;
    return step;
}

bool EmptyingWalk::run() {
    folders_.clear();
    folders_.emplace_back();
    takenByAnother_ = false;
    for (;;) {
        Folder& folder = folders_.back();
        // The current folder's handle is open here: the walk found it again,
        // or told it moved away, when it came back up to it.
        if (folder.next < folder.names.size()) {
            const std::string name = std::move(folder.names[folder.next++]);
            const Step step = count(handler_.entry(name));
            if (step == Step::stop) return false;
            if (step == Step::entered) folders_.emplace_back();
            continue;
        }
        Step step = Step::done;
        if (list(folder, step)) continue;
        if (step == Step::stop) return false;
        step = count(removeEmptied());
        if (step == Step::stop) return false;
        if (folders_.empty()) {
            takenByAnother_ = step == Step::gone;
            return true;
        }
    }
}

bool EmptyingWalk::list(Folder& folder, Step& step) {
    if (folder.listings > 0 && (failures_ != folder.failuresBefore || folder.names.empty())) return false;
    if (folder.listings >= listings_) return false;
    const int fd = stack_.current();
    if (fd < 0) {
        folder.listings = listings_;
        folder.lost = true;
        step = count(handler_.movedAway({}));
        return false;
    }
    int error = 0;
    auto names = FolderEntries::names(fd, &error);
    if (!names) {
        // A folder removed whole cannot be listed: someone else emptied and
        // removed it meanwhile, and it holds nothing left to do.
        if (error == ENOENT && removedWhole(fd)) {
            folder.names.clear();
            folder.listings = listings_;
            return false;
        }
        step = count(handler_.failed(error, fd, {}));
        return false;
    }
    folder.names = std::move(*names);
    folder.next = 0;
    folder.failuresBefore = failures_;
    ++folder.listings;
    return !folder.names.empty();
}

EmptyingWalk::Step EmptyingWalk::removeEmptied() {
    const bool lost = folders_.back().lost;
    folders_.pop_back();
    if (lost) {
        // Told already; its name is no longer its own.
        stack_.leave();
        return Step::done;
    }
    const int own = stack_.current();
    if (own < 0) {
        const Step step = handler_.movedAway({});
        stack_.leave();
        return step;
    }
    // Held through the removal: the name alone cannot tell a folder removed
    // whole from one renamed away.
    const FileHandle held(::fcntl(own, F_DUPFD_CLOEXEC, 0));
    struct stat emptied{};
    const bool known = held.valid() && ::fstat(held.get(), &emptied) == 0;
    const std::string name = stack_.leave();
    const int dirfd = stack_.current();
    if (dirfd < 0) {
        // The folder holding it went too; it is told once, as itself.
        if (!folders_.empty()) {
            Folder& holder = folders_.back();
            holder.names.clear();
            holder.next = 0;
            holder.listings = listings_;
            holder.lost = true;
        }
        return handler_.movedAway({});
    }
    struct stat there{};
    if (::fstatat(dirfd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return handler_.failed(errno, dirfd, name);
        return known && removedWhole(held.get()) ? Step::gone : handler_.movedAway(name);
    }
    // Another object at its name: the folder emptied lives on elsewhere.
    if (known && (there.st_dev != emptied.st_dev || there.st_ino != emptied.st_ino)) return handler_.movedAway(name);
#if VESSILTANE_TEST_SEAMS
    RaceSeam::betweenLookAndOpen(RaceSeam::Site::emptiedFolder, dirfd, name);
#endif
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0) return Step::done;
    const int error = errno;
    if (error == ENOENT) return known && removedWhole(held.get()) ? Step::gone : handler_.movedAway(name);
    return handler_.failed(error, dirfd, name);
}
