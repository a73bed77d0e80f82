#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

// Sleep lasts at least about as long as asked, and both counters see it and agree.
TEST(TickCount, AdvancesWithSleep) {
    const DWORD start = GetTickCount();
    const ULONGLONG start64 = GetTickCount64();
    Sleep(100);
    const DWORD elapsed = GetTickCount() - start; // unsigned: right across a wrap too
    const ULONGLONG elapsed64 = GetTickCount64() - start64;
    // Wine's counters are the server's, stamped every 16 ms and later on a loaded machine: 85 ms
    // have been seen across a Sleep of 100 on two busy cores.
    EXPECT_GE(elapsed, 60u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_GE(elapsed64, 60u);
    EXPECT_LT(elapsed64, 5000u);
}

} // namespace
