// Ctrl-C as the commands see it: a raised signal ends their waits at once and stays raised.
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
    CInterruptSignal::Clear();
}

#ifndef _WIN32
// On Linux Ctrl-C arrives as SIGINT; Windows calls a console handler instead.
TEST(InterruptSignalTest, SigintRaisesTheSignal) {
    CInterruptSignal::Clear();
    CInterruptSignal::Install();
    ASSERT_EQ(0, raise(SIGINT));
    EXPECT_TRUE(CInterruptSignal::IsRaised());
    CInterruptSignal::Clear();
}
#endif
