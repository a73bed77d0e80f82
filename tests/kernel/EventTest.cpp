#include "platform/win32.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct EventCase {
    BOOL manualReset;
    BOOL initiallySet;
    DWORD firstWait;  // result of a 0 ms wait
    DWORD secondWait; // result of the next one
};

class EventStates : public ::testing::TestWithParam<EventCase> {};

// A manual-reset event stays set through any number of waits; an auto-reset one lets one
// wait through and is reset by it.
TEST_P(EventStates, WaitsSeeTheEventAsItsResetModeSays) {
    const EventCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initiallySet, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(ResetModes, EventStates,
                         ::testing::Values(EventCase{TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           EventCase{TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                                           EventCase{FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           EventCase{FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT}));

// A set wakes a thread already blocked on the event without waiting for a time-out.
TEST(Event, SetWakesABlockedWaiter) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    DWORD result = WAIT_FAILED;
    DWORD waited = 0;
    std::thread waiter([&] {
        const DWORD start = GetTickCount();
        result = WaitForSingleObject(event, 10000);
        waited = GetTickCount() - start;
    });
    Sleep(50);
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_LT(waited, 5000u);
    CloseHandle(event);
}

// An auto-reset event set once releases exactly one of several blocked waiters.
TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 3000) == WAIT_OBJECT_0)
                ++woken;
        });
    auto wokenAfterASet = [&](int expected) {
        SetEvent(event);
        for (int waited = 0; woken < expected && waited < 2000; waited += 10)
            Sleep(10);
        Sleep(100); // time for a wrongly released second waiter to show
        return woken.load();
    };
    EXPECT_EQ(wokenAfterASet(1), 1);
    EXPECT_EQ(wokenAfterASet(2), 2);
    for (auto& waiter : waiters)
        waiter.join(); // the third one times out
    EXPECT_EQ(woken.load(), 2);
    CloseHandle(event);
}

TEST(Event, ClosedHandleIsInvalid) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(event));
}

} // namespace
