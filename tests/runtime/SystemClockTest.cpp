// The system reference clock: its time and its one-shot and periodic advises.
#include "platform/win32.h"
#include "platform/directshow.h"
#include "tests/runtime/ComTestFixture.h"

#include <gtest/gtest.h>

namespace {

// Reference time counts units of 100 ns, so 10,000 of them make a millisecond.
constexpr REFERENCE_TIME kMillisecond = 10000;

class SystemClockTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        m_pClock = Create<IReferenceClock>(CLSID_SystemClock, IID_IReferenceClock);
        ASSERT_NE(nullptr, m_pClock);
        // Auto-reset and initially unsignalled: a wait that succeeds also clears the event, so a
        // later wait that times out proves there was no second signal.
        m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Starts at 0 and counts up to 100 releases, so periods that pass while the test is not
        // waiting are still counted.
        m_hSemaphore = CreateSemaphoreW(nullptr, 0, 100, nullptr);
        ASSERT_NE(nullptr, m_hEvent);
        ASSERT_NE(nullptr, m_hSemaphore);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the clock may be null
        // here.
        if (m_pClock != nullptr) {
            m_pClock->Release();
        }
        CloseHandle(m_hEvent);
        CloseHandle(m_hSemaphore);
        ComTest::TearDown();
    }

    REFERENCE_TIME Now() {
        REFERENCE_TIME now = 0;
        EXPECT_TRUE(SUCCEEDED(m_pClock->GetTime(&now))); // S_FALSE: the same time as before
        return now;
    }

    IReferenceClock* m_pClock = nullptr;
    HANDLE m_hEvent = nullptr;
    HANDLE m_hSemaphore = nullptr;
};

TEST_F(SystemClockTest, TimeFollowsTheWallClockInHundredNanosecondUnits) {
    const REFERENCE_TIME before = Now();
    Sleep(50);
    const REFERENCE_TIME elapsed = Now() - before;
    // The bounds are loose on purpose: 10 ms of slack below the 50 ms sleep for coarse timers, and
    // up to a second above it for a busy machine.
    EXPECT_GE(elapsed, 40 * kMillisecond);
    EXPECT_LT(elapsed, 1000 * kMillisecond);
    EXPECT_EQ(E_POINTER, m_pClock->GetTime(nullptr));
}

TEST_F(SystemClockTest, AdviseTimeSignalsTheEventOnceWhenTheTimeComes) {
    const REFERENCE_TIME base = Now();
    DWORD_PTR cookie = 0;
    // The due time is the sum of the first two arguments, 50 ms after base. The 20 ms wait that
    // follows must therefore time out, and the longer one must succeed.
    ASSERT_EQ(S_OK, m_pClock->AdviseTime(base, 50 * kMillisecond,
                                         reinterpret_cast<HEVENT>(m_hEvent), &cookie));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_hEvent, 20));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 2000));
    EXPECT_GE(Now() - base, 45 * kMillisecond);
    // The successful wait has reset the event, so this timeout shows that the advise fired once
    // and did not repeat.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_hEvent, 100));

    // A time already past is signalled at once.
    ASSERT_EQ(S_OK, m_pClock->AdviseTime(base, 0, reinterpret_cast<HEVENT>(m_hEvent), &cookie));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 1000));
}

TEST_F(SystemClockTest, AnUnadvisedTimeIsNeverSignalled) {
    DWORD_PTR cookie = 0;
    ASSERT_EQ(S_OK, m_pClock->AdviseTime(Now(), 60 * kMillisecond,
                                         reinterpret_cast<HEVENT>(m_hEvent), &cookie));
    EXPECT_EQ(S_OK, m_pClock->Unadvise(cookie));
    // 200 ms reaches well past the 60 ms due time, so a signal that was merely late would still be
    // caught.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_hEvent, 200));
    // The cookie no longer stands for a pending advise, which the clock reports with S_FALSE
    // rather than an error.
    EXPECT_EQ(S_FALSE, m_pClock->Unadvise(cookie));
}

TEST_F(SystemClockTest, AdvisePeriodicReleasesTheSemaphoreEveryPeriodUntilUnadvised) {
    DWORD_PTR cookie = 0;
    // The first release is due after 10 ms and the next ones every 20 ms, so the four awaited
    // below fall at about 10, 30, 50 and 70 ms.
    ASSERT_EQ(S_OK, m_pClock->AdvisePeriodic(Now() + 10 * kMillisecond, 20 * kMillisecond,
                                             reinterpret_cast<HSEMAPHORE>(m_hSemaphore), &cookie));
    const REFERENCE_TIME start = Now();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hSemaphore, 2000)) << "period " << i;
    }
    // From start to the fourth release is close to 70 ms; the limit of 50 leaves room for timer
    // jitter.
    EXPECT_GE(Now() - start, 50 * kMillisecond) << "four releases take at least three periods";
    EXPECT_EQ(S_OK, m_pClock->Unadvise(cookie));
    while (WaitForSingleObject(m_hSemaphore, 0) == WAIT_OBJECT_0) {
        // drain a release that raced the unadvise
    }
    // 100 ms covers five periods, so an advise that was still active would show up here.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_hSemaphore, 100));
}

TEST_F(SystemClockTest, RefusesAdvisesItCannotServe) {
    DWORD_PTR cookie = 0;
    const auto event = reinterpret_cast<HEVENT>(m_hEvent);
    const auto semaphore = reinterpret_cast<HSEMAPHORE>(m_hSemaphore);
    EXPECT_EQ(E_POINTER, m_pClock->AdviseTime(Now(), 0, event, nullptr));
    EXPECT_EQ(E_POINTER, m_pClock->AdvisePeriodic(Now(), kMillisecond, semaphore, nullptr));
    // A period must be positive: both zero and a negative one are refused, although the cookie
    // pointer is valid.
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdvisePeriodic(Now(), 0, semaphore, &cookie));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdvisePeriodic(Now(), -kMillisecond, semaphore, &cookie));
}

} // namespace
