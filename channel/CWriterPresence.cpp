#include "channel/CWriterPresence.h"

#include "channel/SharedFormat.h"

namespace {

// A reader takes the mutex only for a look that does not wait, so a new writer that finds it
// taken finds it free again at once; this bounds the take should that ever not hold.
constexpr DWORD HOLD_WAIT_MS = 2000;

BOOL IsTaken(DWORD dwWait) {
    return dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
}

} // namespace

CWriterPresence::CWriterPresence()
    : m_hMutex(nullptr), m_hThread(nullptr), m_evHeld(TRUE), m_evLetGo(TRUE) {}

CWriterPresence::~CWriterPresence() {
    Close();
}

BOOL CWriterPresence::Open(LPCWSTR pszFullName) {
    Close();
    WCHAR szName[SHM_NAME_CHARS];
    if (!FormatObjectName(szName, pszFullName, L"Writer", -1)) {
        return FALSE;
    }
    m_hMutex = CreateMutexW(nullptr, FALSE, szName);
    return m_hMutex != nullptr;
}

void CWriterPresence::Close() {
    if (m_hThread) {
        m_evLetGo.Set();
        // The thread waits for nothing else once it holds the mutex, and at most HOLD_WAIT_MS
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

BOOL CWriterPresence::Hold() {
    if (!m_hMutex || m_hThread) {
        return FALSE;
    }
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

BOOL CWriterPresence::IsVacant() {
    if (!m_hMutex || !IsTaken(WaitForSingleObject(m_hMutex, 0))) {
        return FALSE;
    }
    ReleaseMutex(m_hMutex);
    return TRUE;
}

DWORD WINAPI CWriterPresence::HoldingThread(LPVOID pv) {
    auto* pPresence = static_cast<CWriterPresence*>(pv);
    if (!IsTaken(WaitForSingleObject(pPresence->m_hMutex, HOLD_WAIT_MS))) {
        return 1;
    }
    pPresence->m_evHeld.Set();
    pPresence->m_evLetGo.Wait(INFINITE);
    ReleaseMutex(pPresence->m_hMutex);
    return 0;
}
