// The reader thread's watch over the pin: asleep while the pin waits inside its fill, woken by
// its going away, it says so once the pin has stayed away for a while and not when the pin came
// back in time; the stop ends it at once.
#include "source/CPinWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

class PinWatchTest : public ::testing::Test {
protected:
    PinWatchTest() : m_watch(nullptr) {
        m_watch.Reset();
        m_watch.Entering();
    }
    ~PinWatchTest() override {
        m_evStop.Set();
        if (m_waiting.valid()) {
            m_waiting.wait();
        }
    }
    void StartWatching() {
        m_waiting =
            std::async(std::launch::async, [this] { return m_watch.WaitUntilAway(m_evStop); });
    }

    CAMEvent m_evStop{TRUE};
    CPinWatch m_watch;
    std::future<BOOL> m_waiting;
};

TEST_F(PinWatchTest, TellsOnlyOfAPinThatStaysAway) {
    StartWatching();
    // Asleep: the pin has been inside for long.
    EXPECT_EQ(std::future_status::timeout, m_waiting.wait_for(100ms));
    m_watch.Leaving();
    m_watch.Entering();
    EXPECT_EQ(std::future_status::timeout,
              m_waiting.wait_for(std::chrono::milliseconds(2 * CPinWatch::AWAY_MS)))
        << "the pin came back in time";
    const DWORD dwLeft = GetTickCount();
    m_watch.Leaving();
    ASSERT_EQ(std::future_status::ready, m_waiting.wait_for(5s));
    EXPECT_TRUE(m_waiting.get());
    EXPECT_GE(GetTickCount() - dwLeft + 1, CPinWatch::AWAY_MS);
}

TEST_F(PinWatchTest, TheStopEndsTheWatchAtOnce) {
    StartWatching();
    EXPECT_EQ(std::future_status::timeout, m_waiting.wait_for(50ms));
    m_evStop.Set();
    ASSERT_EQ(std::future_status::ready, m_waiting.wait_for(1s));
    EXPECT_FALSE(m_waiting.get());
}

} // namespace
