/*
 * Holds the flag and the counter that the inline beat() reads; start() sets the flag and count()
 * reads the total.
 */
#include "platform/heartbeat.h"

namespace Heartbeat {

namespace detail {
std::atomic<bool> counting{false};
std::atomic<uint64_t> beats{0};
}  // namespace detail

void start() { detail::counting.store(true, std::memory_order_relaxed); }

uint64_t count() { return detail::beats.load(std::memory_order_relaxed); }

}  // namespace Heartbeat
