// CAMMutex: a thin owner of one named mutex handle; a wait that finds it abandoned owns it.
#include "channel/CAMMutex.h"

CAMMutex::CAMMutex(LPCWSTR pszName) : m_hMutex(CreateMutexW(nullptr, FALSE, pszName)) {
    if (!m_hMutex) {
        m_hMutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, pszName);
    }
}

CAMMutex::~CAMMutex() {
    if (m_hMutex) {
        CloseHandle(m_hMutex);
    }
}

BOOL CAMMutex::Lock() {
    if (!m_hMutex) {
        return FALSE;
    }
    const DWORD dwResult = WaitForSingleObject(m_hMutex, INFINITE);
    return dwResult == WAIT_OBJECT_0 || dwResult == WAIT_ABANDONED;
}

DWORD CAMMutex::TryLock() {
    return m_hMutex ? WaitForSingleObject(m_hMutex, 0) : WAIT_FAILED;
}

void CAMMutex::Unlock() {
    if (m_hMutex) {
        ReleaseMutex(m_hMutex);
    }
}
