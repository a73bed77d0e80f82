// The source's stop: an event for the waits of its threads, and a flag beside it for their looks
// between waits. Under Wine every look at an event is a call into the Wine server, and the reader
// thread and the pin look once for every packet.
#pragma once

#include "baseclasses/CAMEvent.h"

#include <atomic>

class CStopSignal {
public:
    explicit CStopSignal(HRESULT* phr) : m_event(TRUE, phr), m_bSet(false) {}

    // The flag first: a thread that wakes from the event finds it set.
    void Set() {
        m_bSet.store(true, std::memory_order_release);
        m_event.Set();
    }
    // Only while no thread waits or looks.
    void Reset() {
        m_event.Reset();
        m_bSet.store(false, std::memory_order_release);
    }
    BOOL Check() const { return m_bSet.load(std::memory_order_acquire) ? TRUE : FALSE; }
    // TRUE once set, within dwMs.
    BOOL Wait(DWORD dwMs) { return m_event.Wait(dwMs); }
    operator HANDLE() const { return m_event; }

private:
    CAMEvent m_event;
    std::atomic<bool> m_bSet;
};
