/*
 * Checks a Win32 event wrapper in both reset modes, with timed waits, across threads and through
 * its raw handle.
 */
#include "baseclasses/CAMEvent.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CAMEvent, AutoResetReleasesOneWait) {
    HRESULT hr = S_OK;
    CAMEvent ev(FALSE, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(static_cast<HANDLE>(ev), nullptr);
    EXPECT_FALSE(ev.Check());
    ev.Set();
    EXPECT_TRUE(ev.Check());
    EXPECT_FALSE(ev.Check()) << "the first wait resets an auto-reset event";
}

TEST(CAMEvent, ManualResetStaysSignalledUntilReset) {
    CAMEvent ev(TRUE);
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Check());
    ev.Reset();
    EXPECT_FALSE(ev.Check());
}

TEST(CAMEvent, WaitTimesOutAndIsWokenByAnotherThread) {
    CAMEvent ev;
    DWORD start = GetTickCount();
    EXPECT_FALSE(ev.Wait(50));
    // GetTickCount advances in coarse steps, so 40 ms is accepted for a wait of 50.
    EXPECT_GE(GetTickCount() - start, 40u);

    std::thread setter([&] {
        Sleep(20);
        ev.Set();
    });
    // The long limit makes a lost signal fail the test instead of hanging it.
    EXPECT_TRUE(ev.Wait(10000));
    setter.join();
}

TEST(CAMEvent, HandleWorksWithWin32Waits) {
    CAMEvent ev(TRUE);
    SetEvent(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
}
