// Opening one of the channel's named mutexes and keeping it open.
#include "tools/card/CNamedMutex.h"

bool CNamedMutex::Open(LPCWSTR pszName) {
    Close();
    m_hMutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, pszName);
    return m_hMutex != nullptr;
}

void CNamedMutex::Close() {
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}
