#include "platform/win32.h"

#include <gtest/gtest.h>

namespace {

struct Gate {
    HANDLE release;
    DWORD seenId;
};

DWORD WINAPI WaitForGateThenReturn(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    gate->seenId = GetCurrentThreadId();
    WaitForSingleObject(gate->release, INFINITE);
    return 42;
}

// The handle stays unsignalled and the exit code STILL_ACTIVE until the thread returns; then
// the handle is signalled and the code is the thread's result.
TEST(Thread, HandleIsSignalledWhenTheThreadEnds) {
    Gate gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    ASSERT_NE(gate.release, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenReturn, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // stays signalled
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.seenId, id);
    CloseHandle(thread);
    CloseHandle(gate.release);
}

// A thread may outlive its handle; the handle's closing does not stop it.
struct GatedWork {
    Gate* gate;
    HANDLE done;
};

DWORD WINAPI WaitForGateThenSignal(LPVOID parameter) {
    auto* w = static_cast<GatedWork*>(parameter);
    WaitForSingleObject(w->gate->release, INFINITE);
    SetEvent(w->done);
    return 0;
}

TEST(Thread, RunsOnAfterItsHandleIsClosed) {
    Gate gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    GatedWork work{&gate, done};
    HANDLE thread = CreateThread(nullptr, 0, WaitForGateThenSignal, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    CloseHandle(done);
    CloseHandle(gate.release);
}

} // namespace
