/*
 * Checks a critical section's two promises, re-entry by its owner and exclusion of other threads,
 * on a section that the fixture initialises afresh for each test. Ownership is probed from a
 * helper thread with a try, so a probe cannot block. Helper threads are joined inside the tests,
 * before the fixture deletes the section they use.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&m_cs); }
    void TearDown() override { DeleteCriticalSection(&m_cs); }

    // Needs a second thread, since a try by the owner would succeed as a re-entry. Leaving after a
    // successful try keeps the probe from changing the section's state.
    bool OtherThreadCanEnter() {
        bool entered = false;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&m_cs) != FALSE;
            if (entered)
                LeaveCriticalSection(&m_cs);
        });
        other.join();
        return entered;
    }

    CRITICAL_SECTION m_cs;
};

// The owner may enter again; the section is free for others only after as many leaves.
TEST_F(CriticalSectionTest, IsRecursiveForItsOwner) {
    EnterCriticalSection(&m_cs);
    EXPECT_TRUE(TryEnterCriticalSection(&m_cs));
    EnterCriticalSection(&m_cs);
    EXPECT_FALSE(OtherThreadCanEnter());
    LeaveCriticalSection(&m_cs);
    LeaveCriticalSection(&m_cs);
    // Three enters and two leaves so far: one is still outstanding.
    EXPECT_FALSE(OtherThreadCanEnter());
    LeaveCriticalSection(&m_cs);
    EXPECT_TRUE(OtherThreadCanEnter());
}

// Read-modify-write of plain data under the section from several threads loses nothing.
TEST_F(CriticalSectionTest, ExcludesOtherThreads) {
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&m_cs);
                const long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&m_cs);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

} // namespace
