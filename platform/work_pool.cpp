#include "platform/work_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/exception_text.h"

namespace WorkPool {
namespace {

// Gives the calling pool thread a handle table of its own: opening and
// closing handles then takes no lock shared with the other threads, which is
// what made a walk on more than four threads cost more processor time. Only
// the standard streams are kept; the rest of the program's handles stay open
// in its own table and are not held open by a copy here. Where the kernel
// refuses (too old, or a sandbox), the thread goes on with the shared table.
// Both are correct only as long as no handle passes between threads: jobs
// pass none, a handle the program keeps for its whole run is kept per thread
// (the mount table's watch), and one another thread holds (a pinned root) is
// taken only when it is still the object pinned.
void ownHandles() {
#if defined(__linux__) && defined(SYS_close_range) && defined(CLOSE_RANGE_UNSHARE)
    (void)::syscall(SYS_close_range, 3u, ~0u, unsigned(CLOSE_RANGE_UNSHARE));
#endif
}

// A job says itself what went wrong in it (a walk hands its exception to the
// thread that asked for help); one that lets an exception out still never
// ends the process from here. It is said on standard error, and the thread
// serves the next job.
void run(const std::function<void()>& job) {
    try {
        job();
    } catch (...) {
        const std::string line =
            "vessiltane: a job on the work pool failed: " + ExceptionText::of(std::current_exception()) + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
}

struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    const unsigned threads;
    unsigned running = 0;  // jobs started and not yet done with
    unsigned waiting = 0;  // threads started and waiting for a job

    explicit Pool(unsigned count) : threads(count) {
        for (unsigned i = 0; i < count; ++i) std::thread([this] { serve(); }).detach();
    }

    // Idle: nothing queued or running, and every thread is past its start
    // (which allocates) and waits for work.
    bool isIdle() const { return running == 0 && jobs.empty() && waiting == threads; }

    void serve() {
        ownHandles();
        std::unique_lock lock(mutex);
        for (;;) {
            ++waiting;
            if (isIdle()) idle.notify_all();
            ready.wait(lock, [this] { return !jobs.empty(); });
            --waiting;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            ++running;
            lock.unlock();
            run(job);
            // What the job held is let go before it counts as done.
            job = nullptr;
            lock.lock();
            --running;
        }
    }
};

// The pool is never destroyed: its threads wait for work until the process
// ends, and a thread still busy at exit must not find its pool gone.
std::atomic<Pool*> current{nullptr};
std::mutex creation;

// A forked child holds none of its parent's threads: it forgets the parent's
// pool (whose lock another thread may have held at the fork) and starts its own
// when it first needs one. The creation lock is held across the fork so the
// child never inherits it locked. No allocation happens in the handlers.
void lockForFork() { creation.lock(); }
void unlockInParent() { creation.unlock(); }
void forgetInChild() {
    current.store(nullptr, std::memory_order_relaxed);
    creation.unlock();
}

Pool& pool() {
    Pool* p = current.load(std::memory_order_acquire);
    if (p) return *p;
    std::lock_guard guard(creation);
    p = current.load(std::memory_order_acquire);
    if (p) return *p;
    static bool registered = false;
    if (!registered) registered = ::pthread_atfork(lockForFork, unlockInParent, forgetInChild) == 0;
    p = new Pool(width() - 1);
    current.store(p, std::memory_order_release);
    return *p;
}

}  // namespace

// Up to eight threads still make a walk faster for what they cost, now that
// each pool thread has its own handle table (ownHandles) and a waiting thread
// is given the shallowest folder still to walk. With one table shared by all,
// the kernel serialises the opening and closing of handles and every thread
// more waits longer for it: on eight threads a walk of System Junk took 0.146x
// du's time but 0.97x its processor time. With tables of their own, measured
// on eight processors against du over a realistic home of a million files,
// eight threads took 0.126x du's time for 0.87x its processor time (0.84x
// pinned to one processor, where the pool has one thread).
constexpr unsigned kMostThreads = 8;

unsigned width() {
    static const unsigned n = [] {
        unsigned cpus = std::thread::hardware_concurrency();
#ifdef __linux__
        // A process held to fewer processors (taskset, a container's share)
        // gains nothing from more threads than it may run at once.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cpus = unsigned(CPU_COUNT(&allowed));
#endif
        return std::clamp(cpus, 1u, kMostThreads);
    }();
    return n;
}

void waitUntilIdle() {
    Pool* p = current.load(std::memory_order_acquire);
    if (!p) return;
    std::unique_lock lock(p->mutex);
    p->idle.wait(lock, [p] { return p->isIdle(); });
}

void post(std::function<void()> job) {
    if (width() < 2) return;
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        p.jobs.push_back(std::move(job));
    }
    p.ready.notify_one();
}

}  // namespace WorkPool
