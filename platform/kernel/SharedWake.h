// A word in shared memory that waits in any process can block on until it changes: what lets a
// wait on an object that other processes change sleep instead of re-checking it in short steps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace dv_kernel {

using WakeWord = std::atomic<std::uint32_t>;
static_assert(WakeWord::is_always_lock_free, "shared between processes");

// Changes the word and wakes every thread in any process blocked on it.
void WakeAllOn(WakeWord* word);

// Blocks until the word no longer holds seen, a wake, or the deadline (none when infinite);
// may return early, so the caller re-checks what it waits for.
void WaitOnChange(WakeWord* word, std::uint32_t seen, bool infinite,
                  std::chrono::steady_clock::time_point deadline);

} // namespace dv_kernel
