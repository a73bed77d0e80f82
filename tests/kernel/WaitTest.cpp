/*
 * Checks WaitForMultipleObjects when any one object may end the wait: which index it returns, how
 * long it blocks, what it resets and which arguments it refuses. The fixture gives each test four
 * fresh, unsignalled events and closes them afterwards. A wait leaves these manual-reset events
 * signalled, so the tests set and clear them by hand, and the check of what a wait consumes makes
 * its own auto-reset pair.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Four manual-reset events; each case sets some of them.
class WaitForAnyOf : public ::testing::Test {
protected:
    void SetUp() override {
        for (HANDLE& event : m_events) {
            event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ASSERT_NE(event, nullptr);
        }
    }
    void TearDown() override {
        for (HANDLE event : m_events)
            CloseHandle(event);
    }

    HANDLE m_events[4] = {};
};

TEST_F(WaitForAnyOf, LowestSignalledIndexWins) {
    struct Case {
        std::vector<int> set;
        DWORD expected;
    };
    const Case cases[] = {
        {{0}, WAIT_OBJECT_0},          {{3}, WAIT_OBJECT_0 + 3},    {{1, 2}, WAIT_OBJECT_0 + 1},
        {{3, 2, 1, 0}, WAIT_OBJECT_0}, {{2, 3}, WAIT_OBJECT_0 + 2}, {{}, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        // Events set by the previous case are still signalled and would spoil this one.
        for (HANDLE event : m_events)
            ResetEvent(event);
        // The order of setting does not matter: {3, 2, 1, 0} sets event 3 first, yet index 0 is
        // expected.
        for (int index : c.set)
            SetEvent(m_events[index]);
        // A timeout of zero only polls, so the empty set gives WAIT_TIMEOUT at once.
        EXPECT_EQ(WaitForMultipleObjects(4, m_events, FALSE, 0), c.expected)
            << "first set: " << (c.set.empty() ? -1 : c.set[0]);
    }
}

// The wait lasts as long as asked, and a later signal ends it with that object's index.
TEST_F(WaitForAnyOf, TimesOutAfterTheTimeAskedAndWakesOnASignal) {
    const DWORD start = GetTickCount();
    EXPECT_EQ(WaitForMultipleObjects(4, m_events, FALSE, 100), WAIT_TIMEOUT);
    const DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 90u); // the tick counter's own granularity
    EXPECT_LT(waited, 2000u);

    std::thread setter([this] {
        Sleep(50);
        SetEvent(m_events[2]);
    });
    // If the signal comes before this wait begins, the event stays set and the wait still returns
    // index 2.
    EXPECT_EQ(WaitForMultipleObjects(4, m_events, FALSE, 10000), WAIT_OBJECT_0 + 2);
    setter.join();
}

// An auto-reset event is reset only by the wait it satisfies, not by the others.
TEST_F(WaitForAnyOf, TakesOnlyTheWinningObject) {
    HANDLE autoEvents[2] = {CreateEventW(nullptr, FALSE, TRUE, nullptr),
                            CreateEventW(nullptr, FALSE, TRUE, nullptr)};
    // Both events start signalled. The first wait resets only index 0, the second then finds index
    // 1, and the third finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(2, autoEvents, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, autoEvents, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, autoEvents, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE event : autoEvents)
        CloseHandle(event);
}

TEST_F(WaitForAnyOf, BadArgumentsFail) {
    // One valid handle does not save the call: the null beside it makes the whole wait fail.
    HANDLE withStale[2] = {m_events[0], nullptr};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, withStale, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(0, m_events, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Every entry is a valid handle, so only the count, one over the limit, can be refused.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, m_events[0]);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(tooMany.size()), tooMany.data(), FALSE, 0),
              WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
