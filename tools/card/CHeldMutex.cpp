// Holding one of the channel's named mutexes for a scope, within a time limit.
#include "tools/card/CHeldMutex.h"

CHeldMutex::CHeldMutex(const CNamedMutex& mutex, DWORD dwTimeoutMs)
    : m_hMutex(mutex.Handle()), m_bHeld(false) {
    if (m_hMutex != nullptr) {
        const DWORD dwWait = WaitForSingleObject(m_hMutex, dwTimeoutMs);
        m_bHeld = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
    }
}

CHeldMutex::~CHeldMutex() {
    if (m_bHeld) {
        ReleaseMutex(m_hMutex);
    }
}
