#include "HandleTable.h"
#include "KernelObject.h"
#include "Mutex.h"

#include <pthread.h>
#include <unistd.h>

namespace dv_kernel {
namespace {

class Thread : public Waitable {
public:
    bool TryTakeLocked(bool* abandoned) override {
        *abandoned = false;
        return m_bEnded;
    }

    // Called by the thread itself when its routine has returned and it owns no mutex any more.
    void End(DWORD exitCode) {
        std::lock_guard<std::mutex> lock(WaitLock());
        m_dwExitCode = exitCode;
        m_bEnded = true;
        NotifyWaitersLocked(*this);
    }

    DWORD ExitCode() {
        std::lock_guard<std::mutex> lock(WaitLock());
        return m_dwExitCode;
    }

    void PublishId(DWORD id) {
        std::lock_guard<std::mutex> lock(WaitLock());
        m_dwId = id;
        m_idKnown.notify_all();
    }

    DWORD AwaitId() {
        std::unique_lock<std::mutex> lock(WaitLock());
        m_idKnown.wait(lock, [this] { return m_dwId != 0; });
        return m_dwId;
    }

private:
    // All guarded by WaitLock.
    bool m_bEnded = false;
    DWORD m_dwExitCode = STILL_ACTIVE;
    DWORD m_dwId = 0;
    std::condition_variable m_idKnown;
};

struct ThreadStart {
    std::shared_ptr<Thread> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

void* RunThread(void* argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    start->thread->PublishId(GetCurrentThreadId());
    const DWORD exitCode = start->routine(start->parameter);
    // A waiter woken by the end of this thread must already find its mutexes abandoned.
    AbandonMutexesOwnedByThisThread();
    start->thread->End(exitCode);
    return nullptr;
}

// Sanitizers and the C++ runtime need more than the few KiB a Win32 caller may ask for, so a
// requested stack size can only enlarge the default.
bool ApplyStackSize(pthread_attr_t* attributes, SIZE_T requested) {
    size_t current = 0;
    if (pthread_attr_getstacksize(attributes, &current) != 0)
        return false;
    return requested <= current || pthread_attr_setstacksize(attributes, requested) == 0;
}

} // namespace
} // namespace dv_kernel

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwCreationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto thread = std::make_shared<dv_kernel::Thread>();
    auto start = std::make_unique<dv_kernel::ThreadStart>(
        dv_kernel::ThreadStart{thread, lpStartAddress, lpParameter});
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_t id;
    const bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                         dv_kernel::ApplyStackSize(&attributes, dwStackSize) &&
                         pthread_create(&id, &attributes, dv_kernel::RunThread, start.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    start.release(); // the new thread owns it now
    if (lpThreadId)
        *lpThreadId = thread->AwaitId();
    return dv_kernel::InsertHandle(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto thread = dv_kernel::LookupHandleAs<dv_kernel::Thread>(hThread);
    if (!thread)
        return FALSE;
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(gettid());
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}
