/*
 * Blocks and wakes threads across processes with the Linux futex call, using a shared counter
 * whose change marks an event.
 */
#include "SharedWake.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dv_kernel {
namespace {

// Not the private futex operations: the word may be mapped by other processes.
long Futex(WakeWord* word, int operation, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, timeout,
                   nullptr, 0);
}

} // namespace

void WakeAllOn(WakeWord* word) {
    // Changed before the wake: a waiter that read the old value but is not yet asleep then finds a
    // mismatch, and the kernel returns at once.
    word->fetch_add(1);
    Futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}

void WaitOnChange(WakeWord* word, std::uint32_t seen, bool infinite,
                  std::chrono::steady_clock::time_point deadline) {
    if (infinite) {
        Futex(word, FUTEX_WAIT, seen, nullptr);
        return;
    }
    // FUTEX_WAIT takes a relative timeout, so the deadline becomes the time left; 2.5 seconds
    // gives tv_sec 2 and tv_nsec 500000000.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero())
        return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    Futex(word, FUTEX_WAIT, seen, &timeout);
}

} // namespace dv_kernel
