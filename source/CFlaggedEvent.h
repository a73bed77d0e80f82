// A manual-reset event with a flag beside it, for the source's stop and for its running: the
// event for the waits of its threads, the flag for their looks between waits. Under Wine every
// look at an event is a call into the Wine server, and the threads look once for every packet.
#pragma once

#include "baseclasses/CAMEvent.h"

#include <atomic>

class CFlaggedEvent {
public:
    explicit CFlaggedEvent(HRESULT* phr) : m_event(TRUE, phr), m_bSet(false) {}

    // The flag first: a thread that wakes from the event finds it set.
    void Set() {
        m_bSet.store(true, std::memory_order_release);
        m_event.Set();
    }
    // The flag first: a thread that finds it set may still find the event set a moment later,
    // and look again.
    void Reset() {
        m_bSet.store(false, std::memory_order_release);
        m_event.Reset();
    }
    BOOL Check() const { return m_bSet.load(std::memory_order_acquire) ? TRUE : FALSE; }
    // TRUE once set, within dwMs.
    BOOL Wait(DWORD dwMs) { return m_event.Wait(dwMs); }
    operator HANDLE() const { return m_event; }

private:
    CAMEvent m_event;
    std::atomic<bool> m_bSet;
};
