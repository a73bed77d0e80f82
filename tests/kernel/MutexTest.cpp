#include "platform/win32.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UniqueName.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// What the child's try-mutex reports (see KernelChild.cpp).
constexpr DWORD kChildOwned = 0;
constexpr DWORD kChildAbandoned = 1;
constexpr DWORD kChildTimedOut = 2;

DWORD OtherThreadWait(HANDLE mutex, DWORD milliseconds) {
    DWORD result = WAIT_FAILED;
    std::thread other([&] {
        result = WaitForSingleObject(mutex, milliseconds);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
            ReleaseMutex(mutex);
    });
    other.join();
    return result;
}

DWORD ChildTry(const std::wstring& name) {
    dv_test::ChildProcess child("kernel_child", {L"try-mutex", name});
    DWORD code = 0xFFFF;
    EXPECT_TRUE(child.Started());
    EXPECT_TRUE(child.Wait(20000, &code));
    return code;
}

void ExpectReady(dv_test::ChildProcess& child) {
    ASSERT_TRUE(child.Started());
    const std::string line = child.ReadLine(20000);
    if (line != "ready") {
        DWORD code = 0;
        child.Wait(1000, &code);
        FAIL() << "child said '" << line << "', exit code " << code;
    }
}

class NamedMutex : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = dv_test::UniqueName(L"dvMutex");
        SetLastError(ERROR_INVALID_HANDLE);
        m_mutex = CreateMutexW(nullptr, FALSE, m_name.c_str());
        ASSERT_NE(m_mutex, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    }
    void TearDown() override { CloseHandle(m_mutex); }

    std::wstring m_name;
    HANDLE m_mutex = nullptr;
};

TEST_F(NamedMutex, CreateOfAnExistingNameAndOpenOfAMissingOne) {
    SetLastError(0);
    HANDLE again = CreateMutexW(nullptr, TRUE, m_name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The existing mutex is not taken by the initial-owner request of a later create.
    EXPECT_EQ(OtherThreadWait(m_mutex, 0), WAIT_OBJECT_0);
    CloseHandle(again);

    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, m_name.c_str());
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);

    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, dv_test::UniqueName(L"dvNoMutex").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The owner thread may wait again, through any handle of the mutex, and must release as
// often; nobody else gets it in between, and only the owner may release it.
TEST_F(NamedMutex, IsRecursiveForItsOwnerThread) {
    HANDLE second = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, m_name.c_str());
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WaitForSingleObject(m_mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(m_mutex, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(OtherThreadWait(m_mutex, 50), WAIT_TIMEOUT);

    bool releasedByOther = true;
    DWORD otherError = 0;
    std::thread other([&] {
        releasedByOther = ReleaseMutex(m_mutex) != FALSE;
        otherError = GetLastError();
    });
    other.join();
    EXPECT_FALSE(releasedByOther);
    EXPECT_EQ(otherError, ERROR_NOT_OWNER);

    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_TRUE(ReleaseMutex(m_mutex));
    EXPECT_EQ(OtherThreadWait(m_mutex, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m_mutex));
    EXPECT_EQ(OtherThreadWait(m_mutex, 0), WAIT_OBJECT_0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m_mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(second);
}

// Counting under the mutex from several threads, each with its own handle, loses nothing.
TEST_F(NamedMutex, ExcludesOtherThreads) {
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            HANDLE own = OpenMutexW(SYNCHRONIZE, FALSE, m_name.c_str());
            for (int i = 0; i < 2000; ++i) {
                if (WaitForSingleObject(own, INFINITE) != WAIT_OBJECT_0)
                    return;
                const long seen = counter;
                counter = seen + 1;
                ReleaseMutex(own);
            }
            CloseHandle(own);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 8000);
}

DWORD WINAPI TakeAndEnd(LPVOID mutex) {
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
}

// A thread that ends owning the mutex abandons it: the next wait owns it and says so once.
TEST_F(NamedMutex, IsAbandonedWhenItsOwnerThreadEnds) {
    HANDLE thread = CreateThread(nullptr, 0, TakeAndEnd, m_mutex, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD ownerResult = 1;
    GetExitCodeThread(thread, &ownerResult);
    ASSERT_EQ(ownerResult, WAIT_OBJECT_0);
    CloseHandle(thread);

    EXPECT_EQ(WaitForSingleObject(m_mutex, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m_mutex));
    EXPECT_EQ(WaitForSingleObject(m_mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m_mutex));
}

TEST_F(NamedMutex, ExcludesOtherProcesses) {
    ASSERT_EQ(WaitForSingleObject(m_mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ChildTry(m_name), kChildTimedOut);
    ASSERT_TRUE(ReleaseMutex(m_mutex));
    EXPECT_EQ(ChildTry(m_name), kChildOwned);

    dv_test::ChildProcess holder("kernel_child", {L"hold-mutex", m_name});
    ExpectReady(holder);
    EXPECT_EQ(WaitForSingleObject(m_mutex, 100), WAIT_TIMEOUT);
}

// Killed while holding it, or ended without releasing it, the owner process abandons the
// mutex: the next waiter owns it with WAIT_ABANDONED, and it works normally after that.
TEST_F(NamedMutex, IsAbandonedByAnOwnerProcessThatDies) {
    {
        dv_test::ChildProcess holder("kernel_child", {L"hold-mutex", m_name});
        ExpectReady(holder);
        EXPECT_EQ(WaitForSingleObject(m_mutex, 0), WAIT_TIMEOUT);
        holder.Kill();
        EXPECT_EQ(WaitForSingleObject(m_mutex, 10000), WAIT_ABANDONED);
        EXPECT_TRUE(ReleaseMutex(m_mutex));
    }
    EXPECT_EQ(ChildTry(m_name), kChildOwned);
    {
        dv_test::ChildProcess leaver("kernel_child", {L"exit-holding-mutex", m_name});
        DWORD code = 0xFFFF;
        ASSERT_TRUE(leaver.Wait(20000, &code));
        EXPECT_EQ(code, 0u);
    }
    EXPECT_EQ(ChildTry(m_name), kChildAbandoned);
    EXPECT_EQ(WaitForSingleObject(m_mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m_mutex));
}

// Waiting on a mutex among other objects: the mutex is taken (abandoned or not) only when it
// is the lowest signalled index.
TEST_F(NamedMutex, WaitForMultipleObjectsTakesItByIndex) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE both[2] = {event, m_mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(OtherThreadWait(m_mutex, 0), WAIT_OBJECT_0) << "the mutex was not taken";
    ResetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(OtherThreadWait(m_mutex, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m_mutex));

    dv_test::ChildProcess holder("kernel_child", {L"hold-mutex", m_name});
    ExpectReady(holder);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 50), WAIT_TIMEOUT);
    std::thread killer([&] {
        Sleep(50);
        holder.Kill();
    });
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_ABANDONED_0 + 1);
    killer.join();
    EXPECT_TRUE(ReleaseMutex(m_mutex));
    CloseHandle(event);
}

// The name goes with the last handle, even while a thread still owns the mutex: the name then
// makes a new, unowned one.
TEST(NamedMutexName, GoesWithTheLastHandleEvenWhileOwned) {
    const std::wstring name = dv_test::UniqueName(L"dvOwnedClosed");
    std::thread owner([&] {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
        CloseHandle(mutex);
        SetLastError(0);
        HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_EQ(OtherThreadWait(again, 0), WAIT_OBJECT_0);
        CloseHandle(again);
    });
    owner.join(); // and the thread ends owning the nameless old mutex
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(UnnamedMutex, InitialOwnerOwnsIt) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(OtherThreadWait(mutex, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(OtherThreadWait(mutex, 0), WAIT_OBJECT_0);
    CloseHandle(mutex);
}

} // namespace
