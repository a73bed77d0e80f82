// Semaphores, named ones shared with other processes.
#include "platform/win32.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UniqueName.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

class NamedSemaphore : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = dv_test::UniqueName(L"dvSemaphore");
        SetLastError(ERROR_INVALID_HANDLE);
        m_semaphore = CreateSemaphoreW(nullptr, 1, 3, m_name.c_str());
        ASSERT_NE(m_semaphore, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    }
    void TearDown() override { CloseHandle(m_semaphore); }

    std::wstring m_name;
    HANDLE m_semaphore = nullptr;
};

TEST_F(NamedSemaphore, CreateOfAnExistingNameOpensItAsItIs) {
    HANDLE other = CreateSemaphoreW(nullptr, 0, 100, m_name.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The count of one and the maximum of three are the first creator's.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_semaphore, 0));
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(m_semaphore, 3, &previous));
    EXPECT_EQ(0, previous);
    EXPECT_FALSE(ReleaseSemaphore(other, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 0)) << i;
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_semaphore, 0));
    CloseHandle(other);
}

TEST_F(NamedSemaphore, AReleaseInAnotherProcessEndsAWaitWithAnEvent) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_semaphore, 0));
    DWORD result = WAIT_FAILED;
    std::thread waiting([&] {
        const HANDLE handles[] = {event, m_semaphore};
        result = WaitForMultipleObjects(2, handles, FALSE, 20000);
    });
    dv_test::ChildProcess child("kernel_child", {L"release-semaphore", m_name, L"2"});
    DWORD code = 0xFFFF;
    EXPECT_TRUE(child.Wait(20000, &code));
    EXPECT_EQ(0u, code);
    waiting.join();
    EXPECT_EQ(WAIT_OBJECT_0 + 1, result);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_semaphore, 0)); // the second count
    CloseHandle(event);
}

TEST_F(NamedSemaphore, AWaitWithAnEventEndsOnWhicheverThisProcessSignals) {
    struct Case {
        const char* what;
        bool setEvent;
        bool release;
        DWORD expected;
    };
    const Case cases[] = {
        {"event", true, false, WAIT_OBJECT_0},
        {"release through another handle", false, true, WAIT_OBJECT_0 + 1},
        {"nothing", false, false, WAIT_TIMEOUT},
    };
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_semaphore, 0));
    HANDLE other = CreateSemaphoreW(nullptr, 0, 3, m_name.c_str());
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD result = WAIT_FAILED;
        const DWORD start = GetTickCount();
        std::thread waiting([&] {
            const HANDLE handles[] = {event, m_semaphore};
            result =
                WaitForMultipleObjects(2, handles, FALSE, c.expected == WAIT_TIMEOUT ? 200 : 20000);
        });
        Sleep(50); // let the wait begin first
        if (c.setEvent) {
            SetEvent(event);
        }
        if (c.release) {
            EXPECT_TRUE(ReleaseSemaphore(other, 1, nullptr));
        }
        waiting.join();
        EXPECT_EQ(c.expected, result) << c.what;
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_LT(elapsed, 10000u) << c.what;
        if (c.expected == WAIT_TIMEOUT) {
            EXPECT_GE(elapsed, 190u) << c.what;
        }
        CloseHandle(event);
    }
    CloseHandle(other);
}

// A wait must wake on another process's release at once, not at its next look: a hand-off to
// and fro takes tens of microseconds, a look every few milliseconds would take longer than the
// whole bound here.
TEST_F(NamedSemaphore, AReleaseInAnotherProcessWakesAWaitAtOnce) {
    constexpr int kRounds = 100;
    const std::wstring replyName = dv_test::UniqueName(L"dvSemaphoreReply");
    HANDLE reply = CreateSemaphoreW(nullptr, 0, 1, replyName.c_str());
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_semaphore, 0));
    dv_test::ChildProcess child("kernel_child",
                                {L"answer-semaphore", m_name, replyName, std::to_wstring(kRounds)});
    // The first round waits for the child to start; the timing starts after it.
    ASSERT_TRUE(ReleaseSemaphore(m_semaphore, 1, nullptr));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reply, 20000));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i < kRounds; ++i) {
        ASSERT_TRUE(ReleaseSemaphore(m_semaphore, 1, nullptr));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reply, 20000)) << i;
    }
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    DWORD code = 0xFFFF;
    EXPECT_TRUE(child.Wait(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_LT(elapsedMs, 100);
    CloseHandle(reply);
}

TEST_F(NamedSemaphore, NameGoesWithItsLastHandle) {
    CloseHandle(m_semaphore);
    m_semaphore = CreateSemaphoreW(nullptr, 0, 1, m_name.c_str());
    ASSERT_NE(m_semaphore, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_semaphore, 0));
}

TEST_F(NamedSemaphore, NameOfAnotherKindAndBadCounts) {
    const std::wstring mutexName = dv_test::UniqueName(L"dvSemaphoreMutex");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 1, mutexName.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(mutex);
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 2, 1, m_name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
