/*
 * uid() gives the stored override when it is zero or more, and getuid() when it is -1; ActingFor
 * swaps in a user and puts back the earlier value when destroyed, so instances nest.
 */
#include "platform/user.h"

#include <unistd.h>

#include <atomic>

namespace User {
namespace {
std::atomic<long long> overrideUid{-1};
}

uid_t uid() {
    long long o = overrideUid.load();
    return o >= 0 ? uid_t(o) : ::getuid();
}

#if VESSILTANE_TEST_SEAMS
void setUidForTesting(std::optional<uid_t> u) { overrideUid.store(u ? (long long)*u : -1); }
#endif

ActingFor::ActingFor(uid_t u) : previous_(overrideUid.exchange((long long)u)) {}

ActingFor::~ActingFor() { overrideUid.store(previous_); }

}  // namespace User
