#include "platform/folder_stack.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// Enough that a tree of ordinary depth never lets a handle go, few enough
// that every thread of the program may hold a stack at once.
constexpr size_t kWindow = 32;
// ".." components joined into one open when a folder is found again from
// below; far inside PATH_MAX.
constexpr size_t kUpsPerOpen = 512;

#if VESSILTANE_TEST_SEAMS
std::atomic<size_t> windowForTesting{0};
#endif

size_t usualWindow() {
#if VESSILTANE_TEST_SEAMS
    if (const size_t forced = windowForTesting.load(std::memory_order_relaxed)) return forced;
#endif
    return kWindow;
}

std::string withoutRootSlash(const std::string& path) { return path == "/" ? std::string() : path; }

}  // namespace

FolderStack::FolderStack(int base, const std::string& realPath, RaceSeam::Site site)
    : base_(base),
      baseLength_(withoutRootSlash(realPath).size()),
      site_(site),
      window_(std::max<size_t>(usualWindow(), 1)),
      boundary_(std::in_place, base, realPath),
      ownPath_(withoutRootSlash(realPath)),
      path_(&ownPath_) {}

FolderStack::FolderStack(int base, const std::string* callerPath, size_t window)
    : base_(base), baseLength_(callerPath->size()), window_(std::max<size_t>(window, 1)), path_(callerPath) {}

FolderStack::~FolderStack() { reset(-1); }

void FolderStack::reset(int base) {
    for (auto& frame : frames_)
        if (frame.fd >= 0) ::close(frame.fd);
    frames_.clear();
    dropWayUp();
    open_ = 0;
    lowestOpen_ = 0;
    base_ = base;
    if (path_ != &ownPath_) baseLength_ = path_->size();
}

#if VESSILTANE_TEST_SEAMS
void FolderStack::setWindowForTesting(size_t handles) { windowForTesting.store(handles, std::memory_order_relaxed); }
#endif

int FolderStack::handle(size_t level) const { return level == 0 ? base_ : frames_[level - 1].fd; }

FolderStack::Entry FolderStack::enter(const std::string& name, const FileIdentity& looked) {
    const int dirfd = current();
    if (dirfd < 0) return {Entered::failed, ENOENT};
    const size_t before = ownPath_.size();
    ownPath_ += '/';
    ownPath_ += name;
    Beneath::Step step;
    step.expected = &looked;
    if (boundary_) step.mount = &*boundary_;
    step.realPath = ownPath_;
    step.seam = site_;
    Beneath::Opened opened = Beneath::child(dirfd, name.c_str(), step);
    if (opened.opened()) {
        pushFrame(opened.fd.release(), looked, ownPath_.size());
        if (open_ > window_) letGoBeyondWindow();
        return {Entered::entered, 0};
    }
    ownPath_.resize(before);
    if (opened.outcome == Beneath::Outcome::otherMount) return {Entered::otherMount, EXDEV};
    if (opened.outcome == Beneath::Outcome::failed) return {Entered::failed, opened.error};
    // Swapped for a link, a file or another folder since the look.
    return {Entered::changed, 0};
}

void FolderStack::push(int fd, const FileIdentity& identity, std::string_view name, bool holderDone) {
    const size_t length = (frames_.empty() ? baseLength_ : frames_.back().pathLength) + 1 + name.size();
    if (path_ == &ownPath_) {
        ownPath_ += '/';
        ownPath_ += name;
    }
    pushFrame(fd, identity, length);
    const size_t depth = frames_.size();
    if (holderDone && depth >= 2) letGo(frames_[depth - 2]);
    if (open_ > window_) letGoBeyondWindow();
}

void FolderStack::pushFrame(int fd, const FileIdentity& identity, size_t pathLength) {
    if (wayUp_ >= 0) dropWayUp();
    frames_.push_back(Frame{fd, identity, pathLength});
    ++open_;
}

void FolderStack::letGo(Frame& frame) {
    if (frame.fd < 0) return;
    ::close(frame.fd);
    frame.fd = -1;
    --open_;
}

// The highest open handles go first: the walk needs them last.
void FolderStack::letGoBeyondWindow() {
    const size_t top = frames_.size() - 1;
    while (open_ > window_) {
        while (lowestOpen_ < top && frames_[lowestOpen_].fd < 0) ++lowestOpen_;
        if (lowestOpen_ >= top) break;
        letGo(frames_[lowestOpen_]);
    }
}

void FolderStack::dropWayUp() {
    if (wayUp_ >= 0) ::close(wayUp_);
    wayUp_ = -1;
}

std::string FolderStack::leave() {
    if (frames_.empty()) return {};
    const size_t from = frames_.size() == 1 ? baseLength_ : frames_[frames_.size() - 2].pathLength;
    std::string name = path_->substr(from + 1, frames_.back().pathLength - from - 1);
    pop();
    return name;
}

void FolderStack::pop() {
    const size_t depth = frames_.size();
    if (depth == 0) return;
    const int fd = frames_[depth - 1].fd;
    if (fd >= 0) {
        // Of the folders left, the highest with a handle leads back up best.
        if (wayUp_ >= 0) dropWayUp();
        wayUp_ = fd;
        wayUpLevel_ = depth - 1;
        --open_;
    }
    frames_.pop_back();
    if (path_ == &ownPath_) ownPath_.resize(depth == 1 ? baseLength_ : frames_[depth - 2].pathLength);
    if (lowestOpen_ > depth - 1) lowestOpen_ = depth - 1;
}

int FolderStack::current() {
    const size_t depth = frames_.size();
    int fd = depth == 0 ? base_ : frames_[depth - 1].fd;
    if (fd < 0) {
        const size_t index = depth - 1;
        if (wayUp_ >= 0) fd = reachFromBelow(index);
        if (fd < 0) fd = reachFromAbove(index);
        if (fd < 0) return -1;
        frames_[index].fd = fd;
        ++open_;
        lowestOpen_ = std::min(lowestOpen_, index);
    }
    if (wayUp_ >= 0) dropWayUp();
    return fd;
}

// The folder of frame index through ".." from the folder last left, below
// it: kept only when it is the folder that was left (the one below may have
// been moved). -1 otherwise.
int FolderStack::reachFromBelow(size_t index) const {
    size_t ups = wayUpLevel_ - index;
    FileHandle current;
    while (ups > 0) {
        const size_t n = std::min(ups, kUpsPerOpen);
        std::string dots("..");
        for (size_t i = 1; i < n; ++i) dots += "/..";
        ups -= n;
        Beneath::Step step;
        step.facts = ups == 0;
        Beneath::Opened up = Beneath::child(current.valid() ? current.get() : wayUp_, dots.c_str(), step);
        if (!up.opened()) return -1;
        if (ups == 0) {
            if (!(up.identity() == frames_[index].identity)) return -1;
        }
        current = std::move(up.fd);
    }
    return current.release();
}

// The folder of frame index, down by name from the nearest open folder above
// it: each folder on the way held to the one met on the way down. -1 when one
// of them is gone or another folder now.
int FolderStack::reachFromAbove(size_t index) const {
    size_t start = index;
    while (start > 0 && frames_[start - 1].fd < 0) --start;
    const size_t from = start == 0 ? baseLength_ : frames_[start - 1].pathLength;
    std::vector<FileIdentity> met;
    for (size_t k = start; k <= index; ++k) met.push_back(frames_[k].identity);
    Beneath::Rules rules;
    rules.each = met;
    const std::string_view path(*path_);
    const std::string_view below = path.substr(from + 1, frames_[index].pathLength - from - 1);
    Beneath::Opened opened = Beneath::open(handle(start), path.substr(0, from), below, rules);
    return opened.opened() ? opened.fd.release() : -1;
}

Beneath::Opened FolderStack::openEntry(const std::string& name, int flags, const FileIdentity& looked,
                                       bool onMount) const {
    const std::string realPath = ownPath_ + "/" + name;
    Beneath::Step step;
    step.flags = flags;
    step.folder = false;
    step.expected = &looked;
    if (onMount && boundary_) step.mount = &*boundary_;
    step.realPath = realPath;
    return Beneath::child(handle(frames_.size()), name.c_str(), step);
}
