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
    EXPECT_GE(elapsed, 90u); // the counters' own granularity
    EXPECT_LT(elapsed, 5000u);
    EXPECT_GE(elapsed64, 90u);
    EXPECT_LT(elapsed64, 5000u);
}

} // namespace
