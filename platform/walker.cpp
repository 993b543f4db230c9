#include "platform/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/beneath.h"
#include "platform/folder_entries.h"
#include "platform/folder_stack.h"
#include "platform/heartbeat.h"
#include "platform/mounts.h"
#include "platform/packages.h"
#include "platform/placeholders.h"
#include "platform/race_seam.h"
#include "platform/reach.h"
#include "platform/volumes.h"
#include "platform/work_pool.h"

namespace Walker {
namespace {

using Visit = std::function<WalkAction(const WalkEntry&)>;
using SlotVisit = std::function<WalkAction(const WalkEntry&, unsigned)>;

constexpr size_t kLongestHandedPath = 4096;
// The type an entry is given once it was handed to another thread before its
// turn: its turn then passes it over.
constexpr unsigned char kHandedOut = 0xff;

std::atomic<size_t> windowForTesting{0};

// How many folder handles one walking thread keeps open at most: a share of
// the process's limit, so that every thread of a parallel walk, the folders
// handed between them and the rest of the program stay well inside it.
size_t handleWindow() {
    if (size_t forced = windowForTesting.load(std::memory_order_relaxed)) return forced;
    static const size_t window = [] {
        rlimit limit{};
        size_t soft = 256;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
            soft = limit.rlim_cur == RLIM_INFINITY ? 65536 : size_t(limit.rlim_cur);
        const size_t share = soft / 4 / (size_t(WorkPool::width()) + 1);
        return std::clamp<size_t>(share, 4, 64);
    }();
    return window;
}

// One entry of a folder as read: its name in the walk's name store (followed
// by a NUL there), its inode (the order entries are met in) and its type when
// the file system tells it (DT_UNKNOWN otherwise).
struct RawEntry {
    uint64_t inode;
    size_t offset;
    uint32_t length;
    unsigned char type;
};

#ifdef __linux__
std::atomic<bool> statxMissing{false};
#endif

// The facts of the entry name of the folder open at dirfd, a link described,
// not followed, and the id of the mount it lies on where the kernel tells it
// in the same look; false with errno set when it cannot be looked at.
bool statEntry(int dirfd, const char* name, FileFacts& out, std::optional<uint64_t>& mountId) {
    mountId.reset();
#ifdef __linux__
    // Straight into the facts, without the stat record between.
    if (!statxMissing.load(std::memory_order_relaxed)) {
        struct statx sx;
        const int looked = ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                   FileFacts::kStatxFields | STATX_MNT_ID, &sx);
        Heartbeat::beat();
        if (looked == 0) {
            out = FileFacts::from(sx);
            if (sx.stx_mask & STATX_MNT_ID) mountId = uint64_t(sx.stx_mnt_id);
            return true;
        }
        // A kernel or sandbox without statx: stat from now on.
        if (errno != ENOSYS) return false;
        statxMissing.store(true, std::memory_order_relaxed);
    }
#endif
    FileStatus status;
    if (!statusAt(dirfd, name, AT_SYMLINK_NOFOLLOW, status)) return false;
    out = FileFacts::from(status);
    mountId = status.mountId;
    return true;
}

// The root as entries are named below it: no trailing "/", and "/" as "".
std::string rootPrefix(const std::filesystem::path& root) {
    std::string path = root.native();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == "/") path.clear();
    return path;
}

// What a walk that stays on one mount keeps of its root: where the mount ends,
// and how the paths it reports map to real paths for that test.
struct RootMount {
    Mounts::Boundary boundary;
    std::string given;  // the root's path as reported
    std::string real;   // and as it really is

    std::string realPathOf(std::string_view path) const {
        return real + std::string(path.substr(std::min(given.size(), path.size())));
    }

    // The boundary's tests, given the reported path and the mount id the
    // walk's look at the object read (nothing when it read none): the look
    // answers them where it can, a call of their own otherwise. The real path
    // is built only when the boundary looks at it.
    bool crossedBy(int fd, std::string_view path, const std::optional<uint64_t>& looked) const {
        if (auto crossed = boundary.crossedByLook(looked)) return *crossed;
        return Beneath::onOtherMount(boundary, fd, realPathFor(path));
    }
    bool crossedAt(int dirfd, const char* name, std::string_view path, const std::optional<uint64_t>& looked) const {
        if (auto crossed = boundary.crossedByLook(looked)) return *crossed;
        return boundary.crossedAt(dirfd, name, realPathFor(path));
    }

private:
    std::string realPathFor(std::string_view path) const {
        const size_t length = real.size() + path.size() - std::min(given.size(), path.size());
        return boundary.needsPath(length) ? realPathOf(path) : std::string();
    }
};

// The mount points inside a walk's root, by the mount table when the walk
// began: other volumes, which the walk never looks at. One whose server went
// away would hold the walk for good at the first look (even a stat of the
// mount point asks its server), so an entry is checked here before anything
// is asked of it. A walk whose root holds no mount point (the usual case)
// has none of this and pays nothing for it.
struct MountPointsInside {
    std::string given;  // the root's path as reported
    std::string real;   // and as it really is
    std::unordered_set<std::string> points;
    size_t longest = 0;

    // Whether the entry at the reported path is one of them.
    bool holds(std::string_view path) const {
        const size_t below = path.size() - std::min(given.size(), path.size());
        if (real.size() + below > longest) return false;
        std::string realPath = real;
        realPath.append(path.substr(path.size() - below));
        return points.count(realPath) != 0;
    }

    static std::shared_ptr<const MountPointsInside> of(const std::filesystem::path& root, const std::string& realRoot) {
        std::vector<std::string> points = Volumes::mountPointsWithin(realRoot);
        if (points.empty()) return nullptr;
        auto inside = std::make_shared<MountPointsInside>();
        inside->given = rootPrefix(root);
        inside->real = realRoot == "/" ? "" : realRoot;
        for (auto& point : points) {
            inside->longest = std::max(inside->longest, point.size());
            inside->points.insert(std::move(point));
        }
        return inside;
    }
};

// Opens the root of a walk, reached without passing through a link or a mount,
// and notes where its mount ends when asked to, and the mount points inside
// it. -1 when it is no folder or cannot be reached (reported).
int openRoot(const std::filesystem::path& root, const WalkOptions& options, std::shared_ptr<const RootMount>* mount,
             std::shared_ptr<const MountPointsInside>* inside) {
    Reach::Folder folder = Reach::folder(root, Reach::Use::listing);
    if (!folder.reached()) {
        if (options.onError) options.onError(root.native(), folder.error);
        return -1;
    }
    *inside = MountPointsInside::of(root, folder.realPath);
    if (options.stayOnMount) {
        std::string real = folder.realPath == "/" ? "" : folder.realPath;
        *mount = std::make_shared<RootMount>(
            RootMount{Mounts::Boundary(folder.fd.get(), folder.realPath), rootPrefix(root), std::move(real)});
    }
    return folder.fd.release();
}

class ParallelWalk;

// Where a walk goes on: a folder open at fd, named path, whose entries are at
// depth, below root number `root`. A folder handed to another thread has no
// handle (fd -1): handles belong to the thread that opened them, so the thread
// taking it up opens it by its path and walks it only if it is the folder,
// identity, that the thread handing it out looked at.
struct Task {
    int fd;
    std::string path;
    int depth;
    size_t root;
    std::shared_ptr<const RootMount> mount;  // for a walk that stays on its root's mount
    FileIdentity identity{};
    std::shared_ptr<const MountPointsInside> inside;  // none when the root holds no mount point
};

// Walks a folder and everything below it, depth first, on one thread, without
// recursion: the folders being walked are a FolderStack, and a frame of each
// holds its entries still to visit. Only the last few folders keep their
// handles open (handleWindow()); one let go is found again by the stack when
// the walk comes back to it. In a parallel walk, when a thread waits for work,
// the shallowest folder still to walk is handed to it by its path and
// identity (see ParallelWalk::reach).
class FolderWalk {
public:
    FolderWalk(const Visit* visit, const SlotVisit* slotVisit, const WalkOptions& options,
               ParallelWalk* shared = nullptr, unsigned slot = 0)
        : visit_(visit),
          slotVisit_(slotVisit),
          options_(options),
          shared_(shared),
          slot_(slot),
          linkFacts_(options.skipHidden && mayMarkHidden()),
          stack_(-1, &path_, std::max<size_t>(handleWindow(), 2) - 1) {}

    // Walks the task's folder; takes its handle. False when the walk was
    // asked to stop.
    bool run(Task task);

private:
    // One folder of the stack (the first one the stack's base).
    struct Frame {
        size_t next;            // its entries still to visit: entries_[next, end)
        size_t end;
        size_t entriesFrom;     // the stores' sizes before its entries
        size_t namesFrom;
        size_t pathLength;      // path_ up to the folder itself
        int depth;              // of its entries
        size_t handFrom;        // no folder to hand out among its entries before this one
        size_t lastFolder;      // the last of its entries that can be handed out (end when none)
    };

    bool canHandOut(const RawEntry& raw) const {
        return raw.type == DT_DIR &&
               (options_.enterPackages || !Packages::isPackageName(std::string_view(names_.data() + raw.offset, raw.length)));
    }
    // Whether the thread keeps a folder of its own to walk when it hands out
    // entry j of the top frame: handing out its last one would only pass the
    // walk from thread to thread down a chain, one level at a time.
    bool keepsAFolderAfter(size_t j) const {
        const Frame& top = frames_.back();
        return top.lastFolder != top.end && top.lastFolder > j;
    }

    void report(std::string_view path, int error) {
        if (options_.onError) options_.onError(path, error);
    }

    WalkAction visit(const WalkEntry& entry) {
        return visit_ ? (*visit_)(entry) : (*slotVisit_)(entry, slot_);
    }

    bool stopped() const;
    // Whether the walk's owner asked it to end; the other threads of a
    // parallel walk are then told too.
    bool stopRequested();
    bool step(const RawEntry& raw, size_t frameIndex, bool handingOut);
    bool handOut();
    void enter(int fd, const FileIdentity& identity, int depth);
    void pop();
    void leave();

    const Visit* visit_;
    const SlotVisit* slotVisit_;
    const WalkOptions& options_;
    ParallelWalk* shared_;
    const unsigned slot_;
    // Links are looked at only when their facts can matter: to leave out those
    // the platform marks hidden. Otherwise the type alone says all a walk
    // needs of one (it measures nothing and is never entered).
    const bool linkFacts_;
    size_t root_ = 0;
    std::shared_ptr<const RootMount> mount_;
    std::shared_ptr<const MountPointsInside> inside_;
    std::string path_;
    FolderStack stack_;  // the folders being walked, frame k at level k
    std::vector<Frame> frames_;
    std::vector<RawEntry> entries_;  // the entries of every frame, deepest last
    std::string names_;
    std::vector<char> buffer_;
    std::string handedPath_;  // the path of a folder being handed out
    size_t handFrom_ = 0;     // frames below this one have no folder left to hand out
};

// The state one parallel walk shares between its threads: the roots, taken up
// one at a time without a lock, the folders handed out while they are walked,
// and how many threads are busy or waiting. It lives as long as the last
// thread that took part holds it.
class ParallelWalk : public std::enable_shared_from_this<ParallelWalk> {
public:
    ParallelWalk(std::vector<std::filesystem::path> roots, const SlotVisit& visit, const WalkOptions& options)
        : roots_(std::move(roots)),
          visit_(visit),
          options_(options),
          unfinished_(std::make_unique<std::atomic<size_t>[]>(roots_.size())) {
        for (size_t r = 0; r < roots_.size(); ++r) unfinished_[r].store(1, std::memory_order_relaxed);
    }

    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    // Every thread leaves the walk before its next entry.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

    // Runs one piece of a thread's work; an exception it throws is kept for
    // run() and stops the walk, and the thread goes on to leave the walk
    // with its counts in order.
    template <class Piece>
    void guarded(Piece piece) {
        try {
            piece();
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            stop();
        }
    }

    // Runs the walk on the calling thread (slot 0) too, until every root and
    // folder is done. A root is opened only when a thread takes it up, so a
    // long list of roots never holds more handles open than there are threads.
    // An exception thrown on any thread of the walk (by the visitor, or an
    // allocation that failed) stops the walk, and once every thread has left
    // it, the first one is thrown again here, on the caller's thread.
    bool run() {
        if (roots_.size() > 1) askForHelpers();
        work(0);
        if (failure_) std::rethrow_exception(failure_);
        return !stopped();
    }

    // Whether a thread waits for a folder that none has been found for yet.
    // Read before every entry, so without a lock: a hint, made sure by promise().
    bool hungry() const {
        return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
    }

    // Pool threads join only once the walk has more than one folder to give
    // out, so measuring a lone file or a flat folder never wakes them.
    void wantHelpers() {
        if (!helpersAsked_.load(std::memory_order_relaxed)) askForHelpers();
    }

    // Keeps a place for a folder the caller is about to hand out, so that
    // several threads answering one waiting thread do not all hand one out.
    // False when no thread waits any more. Every promise is kept (deliver) or
    // taken back (withdraw); no more folders wait than threads do.
    bool promise() {
        std::lock_guard lock(mutex_);
        if (idle_.load(std::memory_order_relaxed) <= queue_.size() + promised_) return false;
        ++promised_;
        queued_.store(queue_.size() + promised_, std::memory_order_relaxed);
        return true;
    }
    void deliver(Task task) {
        // The folder is a part of its root still to walk; the part handing it
        // out is not done yet, so the root cannot count as done meanwhile.
        unfinished_[task.root].fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            --promised_;
            queue_.push_back(std::move(task));
            queued_.store(queue_.size() + promised_, std::memory_order_relaxed);
        }
        changed_.notify_one();
    }
    void withdraw() {
        std::lock_guard lock(mutex_);
        --promised_;
        queued_.store(queue_.size() + promised_, std::memory_order_relaxed);
    }

private:
    void askForHelpers() {
        if (helpersAsked_.exchange(true)) return;
        for (unsigned i = 1; i < WorkPool::width(); ++i)
            WorkPool::post([self = shared_from_this()] { self->work(self->nextSlot_.fetch_add(1)); });
    }

    // One thread fewer is busy; the last one wakes those waiting for the end.
    void release() {
        if (busy_.fetch_sub(1) != 1) return;
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    // The handle of the root a thread last opened a handed-out folder below;
    // closed when the thread leaves the walk.
    struct RootHandle {
        size_t root = SIZE_MAX;
        int fd = -1;
        ~RootHandle() {
            if (fd >= 0) ::close(fd);
        }
    };

    void report(std::string_view path, int error) {
        if (options_.onError) options_.onError(path, error);
    }

    // Opens a folder another thread handed out, from its root below which it
    // lies (see Beneath): never through a link, crossing mounts as the walk
    // itself does, and kept only when it is the folder that was looked at. A
    // folder gone, swapped or turned into a link meanwhile is treated as one
    // changed between the look and the open: a failed open is reported,
    // another folder in its place passed over. -1 then.
    int reach(const Task& task, RootHandle& held) {
        if (held.root != task.root) {
            if (held.fd >= 0) ::close(held.fd);
            held.fd = -1;
            held.root = task.root;
            Reach::Folder folder = Reach::folder(roots_[task.root], Reach::Use::listing);
            if (!folder.reached()) {
                held.root = SIZE_MAX;
                report(task.path, folder.error);
                return -1;
            }
            held.fd = folder.fd.release();
        }
        const size_t from = rootPrefix(roots_[task.root]).size() + 1;
        if (task.path.size() <= from) return -1;
        const std::string below = task.path.substr(from);
        RaceSeam::betweenLookAndOpen(RaceSeam::Site::handedFolder, held.fd, below);
        Beneath::Rules rules;
        rules.last = &task.identity;
        if (task.mount) {
            rules.stayOnMount = true;
            rules.mount = &task.mount->boundary;
        }
        Beneath::Opened opened = Beneath::open(held.fd, task.mount ? task.mount->real : std::string(), below, rules);
        if (opened.opened()) return opened.fd.release();
        if (opened.outcome != Beneath::Outcome::changed || opened.error != 0) report(task.path, opened.error);
        return -1;
    }

    // One part of a root (the root itself, or a folder of it handed out) was
    // walked whole; the last one makes the root done. A part cut short never
    // comes here, so its root is never done.
    void partDone(size_t root) {
        if (unfinished_[root].fetch_sub(1, std::memory_order_acq_rel) == 1 && options_.onRootDone)
            options_.onRootDone(root);
    }

    void work(unsigned slot) {
        std::unique_ptr<FolderWalk> walker;
        RootHandle held;
        // A part that cannot be opened (gone, or another folder in its place)
        // is passed over, as any walk passes it over: it is done.
        auto walk = [&](Task task) {
            const size_t root = task.root;
            if (task.fd < 0) return partDone(root);
            try {
                if (!walker) walker = std::make_unique<FolderWalk>(nullptr, &visit_, options_, this, slot);
                if (walker->run(std::move(task)))
                    partDone(root);
                else
                    stop();
            } catch (...) {
                walker.reset();  // its folders' handles are closed; its state is not to be trusted
                throw;
            }
        };
        // The roots first. A thread counts itself busy before it takes one,
        // so no thread sees the walk over while a root taken is not yet done.
        for (;;) {
            busy_.fetch_add(1);
            const size_t r = nextRoot_.fetch_add(1);
            // (The options are looked at only once a root is taken: a helper
            // that starts after the walk is over must not touch them.)
            if (r >= roots_.size() || stopped() || (options_.stopRequested && options_.stopRequested())) {
                if (r < roots_.size()) stop();
                release();
                break;
            }
            guarded([&] {
                Task task{-1, {}, 1, r, nullptr, {}, nullptr};
                task.fd = openRoot(roots_[r], options_, &task.mount, &task.inside);
                task.path = rootPrefix(roots_[r]);
                walk(std::move(task));
            });
            release();
        }
        // Then the folders other threads hand out, until nothing waits and no
        // thread is still walking (and so perhaps inside the visitor).
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty() && options_.stopRequested && options_.stopRequested()) stop();
            if (stopped()) {
                // Folders still waiting are given up.
                queue_.clear();
                queued_.store(promised_, std::memory_order_relaxed);
            }
            if (!queue_.empty()) {
                Task task = std::move(queue_.front());
                queue_.pop_front();
                queued_.store(queue_.size() + promised_, std::memory_order_relaxed);
                busy_.fetch_add(1);
                lock.unlock();
                guarded([&] {
                    task.fd = reach(task, held);
                    walk(std::move(task));
                });
                lock.lock();
                if (busy_.fetch_sub(1) == 1) changed_.notify_all();
                continue;
            }
            if (busy_.load() == 0) break;
            idle_.fetch_add(1, std::memory_order_relaxed);
            changed_.wait(lock);
            idle_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    // The roots are the walk's own, as a helper may start after the walk is
    // over. The visitor and options are used only by a thread that walks
    // something, which happens only while the caller of run() waits.
    const std::vector<std::filesystem::path> roots_;
    const SlotVisit& visit_;
    const WalkOptions& options_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> queue_;             // folders handed out, to be opened by path
    size_t promised_ = 0;                // folders about to be handed out (under the lock)
    std::atomic<size_t> nextRoot_{0};
    std::atomic<int> busy_{0};           // threads walking a root or folder
    std::atomic<size_t> idle_{0};        // threads waiting for a folder
    std::atomic<size_t> queued_{0};      // folders waiting or promised
    std::atomic<bool> stopped_{false};
    std::atomic<bool> helpersAsked_{false};
    std::atomic<unsigned> nextSlot_{1};
    std::exception_ptr failure_;  // the first exception a thread of the walk threw (under the lock)
    // Per root: its parts not yet walked whole (see partDone).
    std::unique_ptr<std::atomic<size_t>[]> unfinished_;
};

bool FolderWalk::stopped() const { return shared_ && shared_->stopped(); }

bool FolderWalk::stopRequested() {
    if (!options_.stopRequested || !options_.stopRequested()) return false;
    if (shared_) shared_->stop();
    return true;
}

bool FolderWalk::run(Task task) {
    path_ = std::move(task.path);
    root_ = task.root;
    mount_ = std::move(task.mount);
    inside_ = std::move(task.inside);
    if (stopRequested()) {
        ::close(task.fd);
        return false;
    }
    // The first folder is the stack's base: it keeps its handle to the end,
    // since no walk goes above it, and counts in the window.
    stack_.reset(task.fd);
    enter(task.fd, task.identity, task.depth);
    handFrom_ = 0;
    bool finished = true;
    while (!frames_.empty()) {
        if (stopped()) {
            finished = false;
            break;
        }
        Frame& top = frames_.back();
        if (top.next == top.end) {
            leave();
            continue;
        }
        // A thread waiting for work gets the shallowest folder not yet walked
        // rather than the one about to be entered: the most work for one
        // hand-out, so threads seldom wait.
        if (shared_ && shared_->hungry() && !handOut()) {
            finished = false;
            break;
        }
        const RawEntry raw = entries_[top.next++];
        if (raw.type == kHandedOut) continue;
        if (!step(raw, frames_.size() - 1, false)) {
            finished = false;
            break;
        }
    }
    while (!frames_.empty()) pop();
    stack_.reset(-1);
    ::close(task.fd);
    entries_.clear();
    names_.clear();
    return finished && !stopped();
}

// Reads the folder open at fd into a new frame on top of the stack (the
// stack's base for the first one), and lets go of handles above it that the
// walk can do without for now.
void FolderWalk::enter(int fd, const FileIdentity& identity, int depth) {
    Frame frame{0, 0, entries_.size(), names_.size(), path_.size(), depth, 0, 0};
    const bool skipDotNames = options_.skipHidden;
    const int error = FolderEntries::read(fd, buffer_, [&](const char* name, size_t length, uint64_t inode, unsigned char type) {
        if (skipDotNames && name[0] == '.') return;
        entries_.push_back(RawEntry{inode, names_.size(), uint32_t(length), type});
        names_.append(name, length + 1);
    });
    if (error != 0) report(path_, error);
    // Inode order is close to disk order on most file systems.
    std::sort(entries_.begin() + ptrdiff_t(frame.entriesFrom), entries_.end(),
              [](const RawEntry& a, const RawEntry& b) { return a.inode < b.inode; });
    frame.next = frame.entriesFrom;
    frame.handFrom = frame.entriesFrom;
    frame.end = entries_.size();
    frame.lastFolder = frame.end;
    if (shared_)
        for (size_t j = frame.end; j-- > frame.entriesFrom;)
            if (canHandOut(entries_[j])) {
                frame.lastFolder = j;
                break;
            }
    if (!frames_.empty()) {
        // The folder above needs its handle again only if entries are left in it.
        const Frame& holder = frames_.back();
        stack_.push(fd, identity, std::string_view(path_).substr(holder.pathLength + 1), holder.next == holder.end);
    }
    frames_.push_back(frame);
}

// Takes the top frame off the stack with its entries.
void FolderWalk::pop() {
    Frame& top = frames_.back();
    entries_.resize(top.entriesFrom);
    names_.resize(top.namesFrom);
    if (frames_.size() > 1) stack_.pop();
    frames_.pop_back();
    handFrom_ = std::min(handFrom_, frames_.size());
}

// The top folder is done: goes back to the nearest folder with entries left,
// which the stack finds again when its handle was let go.
void FolderWalk::leave() {
    pop();
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        // Nothing left here either.
        if (frame.next == frame.end) {
            pop();
            continue;
        }
        if (stack_.current() >= 0) break;
        // Moved away or gone while the walk was below it: what was left of it
        // is passed over, the rest of the walk goes on.
        report(std::string_view(path_).substr(0, frame.pathLength), ENOENT);
        frame.next = frame.end;
    }
}

// Hands the shallowest folder still to walk in an open frame to a waiting
// thread: visits it now, out of its turn, and marks it so its turn passes it
// over. False when the visitor asked to stop.
bool FolderWalk::handOut() {
    for (size_t k = handFrom_; k < frames_.size(); ++k) {
        Frame& f = frames_[k];
        size_t j = std::max(f.next, f.handFrom);
        while (j < f.end && !canHandOut(entries_[j])) ++j;
        f.handFrom = j;
        if (j == f.end) {
            if (k == handFrom_) ++handFrom_;
            continue;
        }
        if (stack_.handle(k) < 0) continue;
        if (k + 1 == frames_.size() && !keepsAFolderAfter(j)) return true;
        if (f.pathLength + 1 + entries_[j].length > kLongestHandedPath) return true;
        if (!shared_->promise()) return true;
        const RawEntry raw = entries_[j];
        entries_[j].type = kHandedOut;
        f.handFrom = j + 1;
        return step(raw, k, true);
    }
    return true;
}

// Visits one entry of frame frameIndex (the top one unless handing out), and
// enters it when it is a folder to walk, or hands it to a waiting thread.
// False when the visitor asked to stop.
bool FolderWalk::step(const RawEntry& raw, size_t frameIndex, bool handingOut) {
    // A place promised for the folder is given back unless it is handed out.
    struct Promise {
        ParallelWalk* shared;
        ~Promise() {
            if (shared) shared->withdraw();
        }
    } promise{handingOut ? shared_ : nullptr};
    const Frame& frame = frames_[frameIndex];
    const int dirfd = stack_.handle(frameIndex);
    const int depth = frame.depth;
    const size_t base = frame.pathLength;
    const char* name = names_.data() + raw.offset;
    const std::string_view nameView(name, raw.length);
    std::string& path = handingOut ? handedPath_ : path_;
    if (handingOut) path.assign(path_, 0, base);
    path.resize(base);
    path += '/';
    path.append(nameView);
    // Another volume: not a thing is asked of it (not even its status, which
    // its server answers), and it is no part of the folder holding it.
    if (inside_ && inside_->holds(path)) {
        report(path, EXDEV);
        return true;
    }

    // A folder to enter is opened at once and known by its handle: the one
    // look that both tells what it is and keeps it from being swapped.
    FileFacts facts;
    std::optional<uint64_t> mountId;  // of the object looked at, where the look told it
    bool known = false;
    int child = -1;
    int openError = 0;
    if (raw.type == DT_DIR && (options_.enterPackages || !Packages::isPackageName(nameView))) {
        Beneath::Step look;
        look.facts = true;
        Beneath::Opened opened = Beneath::child(dirfd, name, look);
        if (opened.opened()) {
            facts = FileFacts::from(opened.status());
            mountId = opened.mountId;
            known = true;
            child = opened.fd.release();
        } else {
            openError = opened.error;
        }
    }
    if (!known) {
        if (raw.type == DT_LNK && !linkFacts_) {
            facts.type = FileType::symlink;
        } else if (!statEntry(dirfd, name, facts, mountId)) {
            report(path, errno);
            return true;
        }
    }
    auto closeChild = [&] {
        if (child >= 0) ::close(child);
        child = -1;
    };
    if (options_.skipHidden && facts.hidden) {
        closeChild();
        return true;
    }
    const bool isDir = facts.isDirectory();
    const bool isPackage = isDir && Packages::isPackageName(nameView);
    WalkAction action;
    try {
        action = visit(WalkEntry{path, std::string_view(path).substr(base + 1), facts, depth, isPackage, root_});
    } catch (...) {
        closeChild();  // the walk ends here; the handle opened for the entry goes with it
        throw;
    }
    if (action == WalkAction::stop) {
        closeChild();
        if (shared_) shared_->stop();
        return false;
    }
    // A file mounted over a name (a bind mount of one file) shows the outside
    // file there: a walk that stays on its mount reports it as it reports a
    // folder mounted inside.
    if (!isDir && mount_ && !facts.isSymlink() && mount_->crossedAt(dirfd, name, path, mountId)) {
        report(path, EXDEV);
        return true;
    }
    if (!isDir || action == WalkAction::skipSubtree || (isPackage && !options_.enterPackages)) {
        closeChild();
        return true;
    }
    if (child < 0) {
        // Refused when it was opened: that stands. Otherwise it was no folder
        // then (or was not opened): open it now, and walk it only if it is
        // still the folder that was looked at.
        if (openError != 0 && openError != ELOOP && openError != ENOTDIR && openError != ENOENT) {
            report(path, openError);
            return true;
        }
        Beneath::Step again;
        again.expected = &facts.identity;
        Beneath::Opened opened = Beneath::child(dirfd, name, again);
        if (!opened.opened()) {
            // Another folder in its place is passed over; a failed open is said.
            if (opened.error != 0) report(path, opened.error);
            return true;
        }
        child = opened.fd.release();
        mountId = opened.mountId;
    }
    if (mount_ && mount_->crossedBy(child, path, mountId)) {
        closeChild();
        report(path, EXDEV);
        return true;
    }
    // A folder handed out goes by its path and identity, its handle closed
    // here: past the length a path can have on disk, where only chains go,
    // this thread walks on itself. A folder about to be entered is handed out
    // too when a thread waits and nothing shallower was left to give it, as
    // long as this thread has another folder of its own left.
    if (shared_) shared_->wantHelpers();
    if (handingOut || (shared_ && path.size() <= kLongestHandedPath && frameIndex + 1 == frames_.size() &&
                       keepsAFolderAfter(frames_[frameIndex].next - 1) && shared_->hungry() && shared_->promise())) {
        closeChild();
        promise.shared = nullptr;
        shared_->deliver(Task{-1, path, depth + 1, root_, mount_, facts.identity, inside_});
        return true;
    }
    if (stopRequested()) {
        closeChild();
        return false;
    }
    enter(child, facts.identity, depth + 1);
    return true;
}

}  // namespace

bool walk(const std::filesystem::path& root, const Visit& visit, const WalkOptions& options) {
    Placeholders::neverFetch();
    std::shared_ptr<const RootMount> mount;
    std::shared_ptr<const MountPointsInside> inside;
    int fd = openRoot(root, options, &mount, &inside);
    if (fd >= 0) {
        FolderWalk w(&visit, nullptr, options);
        if (!w.run(Task{fd, rootPrefix(root), 1, 0, std::move(mount), {}, std::move(inside)})) return false;
    }
    if (options.onRootDone) options.onRootDone(0);
    return true;
}

bool walkParallel(const std::vector<std::filesystem::path>& roots, const SlotVisit& visit,
                  const WalkOptions& options) {
    Placeholders::neverFetch();
    if (roots.empty()) return true;
    auto shared = std::make_shared<ParallelWalk>(roots, visit, options);
    return shared->run();
}

bool walkParallel(const std::filesystem::path& root, const SlotVisit& visit, const WalkOptions& options) {
    return walkParallel(std::vector<std::filesystem::path>{root}, visit, options);
}

std::vector<std::string> list(const std::filesystem::path& folder, bool* ok) {
    Placeholders::neverFetch();
    Reach::Folder reached = Reach::folder(folder, Reach::Use::listing);
    std::optional<std::vector<std::string>> found;
    if (reached.reached()) found = FolderEntries::names(reached.fd.get());
    if (ok) *ok = found.has_value();
    return found ? std::move(*found) : std::vector<std::string>();
}

std::vector<std::string> listOwn(const std::filesystem::path& folder, bool* ok) {
    Placeholders::neverFetch();
    Reach::Folder reached = Reach::folder(folder, Reach::Use::listing);
    std::optional<std::vector<std::string>> found;
    if (reached.reached()) found = FolderEntries::names(reached.fd.get());
    if (ok) *ok = found.has_value();
    if (!found) return {};
    const std::vector<std::string> points = Volumes::mountPointsWithin(reached.realPath);
    if (points.empty()) return std::move(*found);
    const std::string prefix = reached.realPath == "/" ? "/" : reached.realPath + "/";
    std::erase_if(*found, [&](const std::string& name) {
        return std::binary_search(points.begin(), points.end(), prefix + name);
    });
    return std::move(*found);
}

void setHandleWindowForTesting(size_t handles) { windowForTesting.store(handles, std::memory_order_relaxed); }

}  // namespace Walker
