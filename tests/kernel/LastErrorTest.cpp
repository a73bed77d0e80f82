#include "platform/win32.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Both threads hold their own value at the same time; only atomics and yields run between a
// thread's SetLastError and its read, since any Win32 call may overwrite the value.
TEST(LastError, IsKeptPerThread) {
    std::atomic<int> phase{0};
    DWORD seenByOther = 0;
    std::thread other([&] {
        SetLastError(ERROR_FILE_NOT_FOUND);
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        seenByOther = GetLastError();
    });
    while (phase != 1)
        std::this_thread::yield();
    SetLastError(ERROR_ALREADY_EXISTS);
    phase = 2;
    const DWORD seenByMain = GetLastError();
    other.join();
    EXPECT_EQ(seenByMain, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(seenByOther, ERROR_FILE_NOT_FOUND);
}
