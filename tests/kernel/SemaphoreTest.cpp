// Semaphores, named ones shared with other processes.
#include "platform/win32.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UniqueName.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Each test starts with its own named semaphore, created with a count of 1 and a maximum of 3.
class NamedSemaphore : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = dv_test::UniqueName(L"dvSemaphore");
        // A stale error is planted first, so ERROR_SUCCESS below must come from the create call
        // and shows that no object had this name yet.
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
    // The 0 and 100 asked for here are ignored, because the name already exists.
    HANDLE other = CreateSemaphoreW(nullptr, 0, 100, m_name.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The count of one and the maximum of three are the first creator's.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 0));
    // The wait through the other handle took the only count, so this handle finds none left.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(m_semaphore, 0));
    LONG previous = -1;
    // From 0, releasing 3 just reaches the maximum. One more would make 4, so that release fails
    // and adds nothing, and exactly three waits succeed afterwards.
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
    // Uses up the initial count, so that only the child's release can end the thread's wait.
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
    // The thread writes result, so it is read only after the join.
    waiting.join();
    EXPECT_EQ(WAIT_OBJECT_0 + 1, result);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_semaphore, 0)); // the second count
    CloseHandle(event);
}

TEST_F(NamedSemaphore, NameGoesWithItsLastHandle) {
    // This is the only handle, so closing it ends the object. Had the old one survived, its count
    // of 1 would satisfy the wait below.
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
    // Although this name exists, an initial count above the maximum is refused, not ignored as
    // valid counts are.
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 2, 1, m_name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
