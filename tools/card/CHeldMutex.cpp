// Opening one of the channel's named mutexes and holding it for a scope, within a time limit.
#include "tools/card/CHeldMutex.h"

CHeldMutex::CHeldMutex(LPCWSTR pszName, DWORD dwTimeoutMs)
    : m_hMutex(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, pszName)), m_bHeld(false) {
    if (m_hMutex != nullptr) {
        const DWORD dwWait = WaitForSingleObject(m_hMutex, dwTimeoutMs);
        m_bHeld = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
    }
}

CHeldMutex::~CHeldMutex() {
    if (m_bHeld) {
        ReleaseMutex(m_hMutex);
    }
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
    }
}
