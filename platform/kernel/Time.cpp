/*
 * Serves the Win32 tick counters and Sleep from POSIX calls; ticks come from CLOCK_MONOTONIC, so
 * setting the wall clock does not move them.
 */
#include "platform/win32.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

ULONGLONG GetTickCount64() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u +
           static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

// Wraps every 49.7 days like the Windows counter.
DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;)
            pause();
    }
    timespec remaining{static_cast<time_t>(dwMilliseconds / 1000),
                       static_cast<long>(dwMilliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early with the time left in remaining, so the loop sleeps only for
    // the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
