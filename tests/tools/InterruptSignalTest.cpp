// Ctrl-C as the commands see it: a raised signal ends their waits at once and stays raised; a
// wait beside another object ends when that object is signalled, without the signal.
#include "tools/console/CInterruptSignal.h"

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <csignal>
#endif

TEST(InterruptSignalTest, ARaisedSignalEndsAWaitEarly) {
    CInterruptSignal::Clear();
    const DWORD dwStart = GetTickCount();
    EXPECT_FALSE(CInterruptSignal::WaitFor(50));
    EXPECT_GE(GetTickCount() - dwStart, 40u);
    std::thread raiser([] {
        Sleep(50);
        CInterruptSignal::Raise();
    });
    EXPECT_TRUE(CInterruptSignal::WaitFor(10000));
    raiser.join();
    EXPECT_LT(GetTickCount() - dwStart, 5000u);
    EXPECT_TRUE(CInterruptSignal::IsRaised());
    EXPECT_TRUE(CInterruptSignal::WaitFor(10000)) << "the signal stays raised";
    EXPECT_LT(GetTickCount() - dwStart, 5000u);
    CInterruptSignal::Clear();
}

TEST(InterruptSignalTest, AnotherObjectEndsTheWaitWithoutTheSignal) {
    CInterruptSignal::Clear();
    const HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, hEvent);
    const DWORD dwStart = GetTickCount();
    std::thread setter([hEvent] {
        Sleep(50);
        SetEvent(hEvent);
    });
    EXPECT_FALSE(CInterruptSignal::WaitFor(10000, hEvent));
    setter.join();
    EXPECT_LT(GetTickCount() - dwStart, 5000u) << "the wait ended on the other object";
    CInterruptSignal::Raise();
    EXPECT_TRUE(CInterruptSignal::WaitFor(10000, hEvent)) << "the signal wins over the object";
    CInterruptSignal::Clear();
    CloseHandle(hEvent);
}

#ifndef _WIN32
// On Linux Ctrl-C arrives as SIGINT; Windows calls a console handler instead.
TEST(InterruptSignalTest, SigintEndsAWait) {
    CInterruptSignal::Clear();
    CInterruptSignal::Install();
    const DWORD dwStart = GetTickCount();
    ASSERT_EQ(0, raise(SIGINT));
    EXPECT_TRUE(CInterruptSignal::IsRaised());
    EXPECT_TRUE(CInterruptSignal::WaitFor(10000));
    EXPECT_LT(GetTickCount() - dwStart, 5000u) << "the signal set the waits' event";
    CInterruptSignal::Clear();
}
#endif
