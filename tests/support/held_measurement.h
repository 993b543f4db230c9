#pragma once
// Stops a measurement with a chosen set of its items cut and all those before
// them measured whole, whatever the number of threads: every walking thread
// is held at its first entry below one of the held folders until all of them
// wait there; the last to come cancels the token and lets them go. Roots are
// taken up in order, one per thread at a time, so by then every folder before
// the held ones has been walked whole, and none of the held ones has. There
// must be at least as many held folders as WorkPool::width(), after all the
// others in the measurement's order.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scan_model.h"

namespace testing_support {

class HeldMeasurement {
public:
    HeldMeasurement(const std::vector<std::filesystem::path>& held, ScanToken& token);
    // Lets go of any thread still held and removes the hook.
    ~HeldMeasurement();
    HeldMeasurement(const HeldMeasurement&) = delete;
    HeldMeasurement& operator=(const HeldMeasurement&) = delete;

    // Whether the threads were all held and then let go (not by the time limit).
    bool stopped();

private:
    void arrive();

    std::vector<std::string> held_;
    ScanToken& token_;
    std::mutex lock_;
    std::condition_variable changed_;
    unsigned waiting_ = 0;
    bool released_ = false;
    bool timedOut_ = false;
};

}  // namespace testing_support
