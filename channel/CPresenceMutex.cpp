// CPresenceMutex: ours. The mutex is held by a thread of this object's own; no lock of the
// channel is taken here.
#include "channel/CPresenceMutex.h"

#include "channel/SharedFormat.h"

namespace {

BOOL IsTaken(DWORD dwWait) {
    return dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
}

} // namespace

CPresenceMutex::CPresenceMutex()
    : m_hMutex(nullptr), m_hThread(nullptr), m_dwWaitMs(0), m_evHeld(TRUE), m_evLetGo(TRUE) {}

CPresenceMutex::~CPresenceMutex() {
    Close();
}

BOOL CPresenceMutex::Open(LPCWSTR pszFullName, LPCWSTR pszSuffix, int nIndex) {
    Close();
    WCHAR szName[SHM_NAME_CHARS];
    if (!FormatObjectName(szName, pszFullName, pszSuffix, nIndex)) {
        return FALSE;
    }
    m_hMutex = CreateMutexW(nullptr, FALSE, szName);
    return m_hMutex != nullptr;
}

void CPresenceMutex::Close() {
    if (m_hThread) {
        m_evLetGo.Set();
        // The thread waits for nothing else once it holds the mutex, and at most m_dwWaitMs
        // before.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        // Only a holding thread sets them.
        m_evHeld.Reset();
        m_evLetGo.Reset();
    }
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}

BOOL CPresenceMutex::Hold(DWORD dwWaitMs) {
    if (!m_hMutex || m_hThread || dwWaitMs == INFINITE) {
        return FALSE;
    }
    m_dwWaitMs = dwWaitMs;
    DWORD dwThreadId = 0;
    m_hThread = CreateThread(nullptr, 0, HoldingThread, this, 0, &dwThreadId);
    if (!m_hThread) {
        return FALSE;
    }
    // Either the thread holds the mutex or it gave up and ended.
    HANDLE handles[] = {m_evHeld, m_hThread};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
        return TRUE;
    }
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return FALSE;
}

BOOL CPresenceMutex::IsVacant() {
    if (!m_hMutex || !IsTaken(WaitForSingleObject(m_hMutex, 0))) {
        return FALSE;
    }
    ReleaseMutex(m_hMutex);
    return TRUE;
}

DWORD WINAPI CPresenceMutex::HoldingThread(LPVOID pv) {
    auto* pPresence = static_cast<CPresenceMutex*>(pv);
    if (!IsTaken(WaitForSingleObject(pPresence->m_hMutex, pPresence->m_dwWaitMs))) {
        return 1;
    }
    pPresence->m_evHeld.Set();
    pPresence->m_evLetGo.Wait(INFINITE);
    ReleaseMutex(pPresence->m_hMutex);
    return 0;
}
