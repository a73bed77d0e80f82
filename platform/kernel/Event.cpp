/*
 * Implements Win32 events as a flag guarded by the process-wide WaitLock: SetEvent and ResetEvent
 * find the object by its handle and change the flag, and waits test it through TryTakeLocked.
 */
#include "HandleTable.h"
#include "KernelObject.h"

namespace dv_kernel {
namespace {

class Event : public Waitable {
public:
    Event(bool manualReset, bool signalled)
        : m_bManualReset(manualReset), m_bSignalled(signalled) {}

    bool TryTakeLocked(bool* abandoned) override {
        *abandoned = false;
        if (!m_bSignalled)
            return false;
        // An auto-reset event's signal is used up under the caller's WaitLock, so one Set lets one
        // wait through; two Sets before a wait still count as one.
        if (!m_bManualReset)
            m_bSignalled = false;
        return true;
    }

    void Set() {
        std::lock_guard<std::mutex> lock(WaitLock());
        m_bSignalled = true;
        NotifyWaitersLocked(*this);
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(WaitLock());
        m_bSignalled = false;
    }

private:
    const bool m_bManualReset;
    bool m_bSignalled; // guarded by WaitLock
};

} // namespace
} // namespace dv_kernel

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    // Even an empty name is refused, unlike in CreateMutexW.
    if (lpName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return dv_kernel::InsertHandle(
        std::make_shared<dv_kernel::Event>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
    // The shared pointer keeps the event alive if another thread closes the handle meanwhile.
    auto event = dv_kernel::LookupHandleAs<dv_kernel::Event>(hEvent);
    if (!event)
        return FALSE;
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = dv_kernel::LookupHandleAs<dv_kernel::Event>(hEvent);
    if (!event)
        return FALSE;
    event->Reset();
    return TRUE;
}
