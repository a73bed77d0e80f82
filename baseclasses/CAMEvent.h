// A Win32 event object owned by its wrapper: auto reset unless asked for manual reset.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

class CAMEvent {
public:
    // phr receives E_OUTOFMEMORY when the event cannot be created; it is left alone otherwise.
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    explicit CAMEvent(HRESULT* phr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }

    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    // TRUE when the event was signalled within the time-out (an auto-reset event is then reset).
    BOOL Wait(DWORD dwTimeout = INFINITE) {
        return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0;
    }
    // Wait without blocking.
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};
