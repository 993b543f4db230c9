/*
 * Holds every walking thread, through the file-system entry hook, at its first entry below a held
 * folder until as many have come as the work pool is wide. The last one cancels the token and lets
 * the others go. The count and the released and timedOut flags are shared under one mutex, and the
 * destructor lets go of any thread still waiting before it removes the hook.
 */
#include "support/held_measurement.h"

#include <chrono>

#include "engine/fs.h"
#include "platform/work_pool.h"

namespace testing_support {

HeldMeasurement::HeldMeasurement(const std::vector<std::filesystem::path>& held, ScanToken& token) : token_(token) {
    // The trailing slash makes the prefix test match only entries below a folder: a held /a/b
    // matches /a/b/x but not /a/bc or /a/b itself.
    for (const auto& folder : held) held_.push_back(folder.native() + "/");
    FS::setEntryHookForTesting([this](std::string_view path) {
        for (const std::string& folder : held_)
            if (path.substr(0, folder.size()) == folder) return arrive();
    });
}

HeldMeasurement::~HeldMeasurement() {
    {
        std::lock_guard guard(lock_);
        released_ = true;
    }
    changed_.notify_all();
    FS::setEntryHookForTesting({});
}

void HeldMeasurement::arrive() {
    std::unique_lock guard(lock_);
    if (released_) return;
    // With a width of 4, the fourth thread to arrive cancels and returns at once, while the three
    // before it are waiting.
    if (++waiting_ == WorkPool::width()) {
        token_.cancel();
        released_ = true;
        changed_.notify_all();
        return;
    }
    // A thread that never comes would hold the others for ever.
    if (!changed_.wait_for(guard, std::chrono::seconds(60), [this] { return released_; })) {
        // The thread that times out lets every other one go too, and stopped() then reports false.
        timedOut_ = true;
        released_ = true;
        changed_.notify_all();
    }
}

bool HeldMeasurement::stopped() {
    std::lock_guard guard(lock_);
    return released_ && !timedOut_ && token_.isCancelled();
}

}  // namespace testing_support
