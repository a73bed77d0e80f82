// Named events, shared with other processes: what the channel's commit wake-up rests on.
#include "platform/win32.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UniqueName.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct OpenCase {
    const char* what;
    BOOL manualReset;
    // A set through one handle, then two 0 ms waits through the other.
    DWORD firstWait;
    DWORD secondWait;
};

// The second create opens the first one's event, whatever kind and state it asks for.
TEST(NamedEvent, CreateOfAnExistingNameOpensItAsItIs) {
    const OpenCase cases[] = {
        {"manual reset", TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"auto reset", FALSE, WAIT_OBJECT_0, WAIT_TIMEOUT},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = dv_test::UniqueName(L"dvEvent");
        HANDLE first = CreateEventW(nullptr, c.manualReset, FALSE, name.c_str());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(ERROR_SUCCESS, GetLastError());
        HANDLE second = CreateEventW(nullptr, !c.manualReset, TRUE, name.c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(second, 0));
        ASSERT_TRUE(SetEvent(first));
        EXPECT_EQ(c.firstWait, WaitForSingleObject(second, 0));
        EXPECT_EQ(c.secondWait, WaitForSingleObject(second, 0));
        ASSERT_TRUE(ResetEvent(second));
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(first, 0));
        CloseHandle(second);
        CloseHandle(first);
    }
    const std::wstring mutexName = dv_test::UniqueName(L"dvEventMutex");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(nullptr, CreateEventW(nullptr, TRUE, FALSE, mutexName.c_str()));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    CloseHandle(mutex);
}

// A set of a manual-reset event in another process, reset again at once, ends every wait that
// began before it, here and in other processes, beside an event of the waiter's own: the
// waiters must not miss it because the event is no longer set by the time they run.
TEST(NamedEvent, ASetResetAtOnceEndsEveryWaitThatBeganBeforeIt) {
    const std::wstring name = dv_test::UniqueName(L"dvEventSet");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    HANDLE own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(own, nullptr);
    std::vector<DWORD> results(4, WAIT_FAILED);
    std::vector<std::thread> threads;
    for (DWORD& result : results) {
        threads.emplace_back([&] {
            const HANDLE handles[] = {own, event};
            result = WaitForMultipleObjects(2, handles, FALSE, 20000);
        });
    }
    std::vector<std::unique_ptr<dv_test::ChildProcess>> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(std::make_unique<dv_test::ChildProcess>(
            "kernel_child", std::vector<std::wstring>{L"wait-event", name}));
        ASSERT_EQ("waiting", waiters.back()->ReadLine(20000));
    }
    Sleep(200); // every waiter well inside its wait
    const DWORD dwStart = GetTickCount();
    dv_test::ChildProcess setter("kernel_child", {L"set-reset-event", name});
    DWORD code = 0xFFFF;
    EXPECT_TRUE(setter.Wait(20000, &code));
    EXPECT_EQ(0u, code);
    for (auto& thread : threads) {
        thread.join();
    }
    for (DWORD result : results) {
        EXPECT_EQ(WAIT_OBJECT_0 + 1, result);
    }
    for (auto& waiter : waiters) {
        code = 0xFFFF;
        EXPECT_TRUE(waiter->Wait(20000, &code));
        EXPECT_EQ(0u, code) << "1: the wait timed out";
    }
    EXPECT_LT(GetTickCount() - dwStart, 5000u);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    CloseHandle(own);
    CloseHandle(event);
}

} // namespace
