#pragma once
// How a process shows that its file-system work is getting on: each request
// that came back (a folder read, an entry looked at, a name opened) counts one
// beat. A helper reading a volume for its parent says it is alive only while
// the beats go on, so a volume that answers some requests and holds the next
// one for good is given up on once that request has gone unanswered for the
// silence, however readily it answers other questions.
//
// Beats are counted only in a process that asked for them (start()); until
// then beat() reads one flag and does nothing, so the walks of the program
// itself pay nothing for it.
#include <atomic>
#include <cstdint>

namespace Heartbeat {

namespace detail {
extern std::atomic<bool> counting;
extern std::atomic<uint64_t> beats;
}  // namespace detail

// From now on, beats are counted.
void start();

// One request came back.
inline void beat() {
    if (detail::counting.load(std::memory_order_relaxed)) detail::beats.fetch_add(1, std::memory_order_relaxed);
}

// The beats counted so far.
uint64_t count();

}  // namespace Heartbeat
