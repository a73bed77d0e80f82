// CCommitWake: ours, not part of the wire format. The counts are read and changed with
// interlocked operations alone; no lock of the channel is taken here.
#include "channel/CCommitWake.h"

#include "channel/SharedFormat.h"

#include <algorithm>

namespace {

constexpr LONG MAX_WAKE_RELEASES = 0x7FFFFFFF;
// The most waiters one commit wakes: the count is read from a section any process can write.
// Readers beyond it wake by their time-out.
constexpr LONG MAX_WAKE_WAITERS = 256;
// How long a release taken by the wrong reader is given back, and the pause after each.
constexpr DWORD GIVE_BACK_LIMIT_MS = 50;
constexpr DWORD GIVE_BACK_PAUSE_MS = 1;
// The pause after a release that belongs to nobody: a semaphore released ahead of time holds
// any number of them, and the wait then looks at the commit count this often instead.
constexpr DWORD STRAY_RELEASE_PAUSE_MS = 10;
// The tries to take this reader's place back from a count that other processes change.
constexpr int MAX_STOP_WAITING_TRIES = 64;

DWORD TimeLeft(DWORD dwStart, DWORD dwTimeoutMs) {
    if (dwTimeoutMs == INFINITE) {
        return INFINITE;
    }
    const DWORD dwWaited = GetTickCount() - dwStart;
    return dwWaited >= dwTimeoutMs ? 0 : dwTimeoutMs - dwWaited;
}

// What a wait whose first handle is the abort event ended with, as Wait returns it.
HRESULT AbortedOrNot(DWORD dwResult) {
    if (dwResult == WAIT_OBJECT_0) {
        return S_FALSE;
    }
    return dwResult == WAIT_FAILED ? E_INVALIDARG : S_OK;
}

} // namespace

CCommitWake::CCommitWake() : m_hSection(nullptr), m_pCounts(nullptr), m_hSemaphore(nullptr) {}

CCommitWake::~CCommitWake() {
    Close();
}

BOOL CCommitWake::Open(LPCWSTR pszFullName) {
    Close();
    WCHAR szSectionName[SHM_NAME_CHARS];
    WCHAR szSemaphoreName[SHM_NAME_CHARS];
    if (!FormatObjectName(szSectionName, pszFullName, L"Wake", -1) ||
        !FormatObjectName(szSemaphoreName, pszFullName, L"WakeSemaphore", -1)) {
        return FALSE;
    }
    // Whoever comes first makes them; a new section reads as zeros.
    m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(Counts), szSectionName);
    m_hSemaphore = CreateSemaphoreW(nullptr, 0, MAX_WAKE_RELEASES, szSemaphoreName);
    if (m_hSection && m_hSemaphore) {
        m_pCounts = static_cast<Counts*>(MapViewOfFile(m_hSection, FILE_MAP_WRITE, 0, 0, 0));
    }
    if (!m_pCounts) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CCommitWake::Close() {
    if (m_pCounts) {
        UnmapViewOfFile(m_pCounts);
        m_pCounts = nullptr;
    }
    if (m_hSection) {
        CloseHandle(m_hSection);
        m_hSection = nullptr;
    }
    if (m_hSemaphore) {
        CloseHandle(m_hSemaphore);
        m_hSemaphore = nullptr;
    }
}

void CCommitWake::Signal() {
    if (!m_pCounts) {
        return;
    }
    // The count first: a reader that counts itself in after this sees the new count instead.
    InterlockedIncrement(&m_pCounts->lSequence);
    const LONG cWaiters = InterlockedExchange(&m_pCounts->lWaiters, 0);
    if (cWaiters > 0) {
        ReleaseSemaphore(m_hSemaphore, std::min(cWaiters, MAX_WAKE_WAITERS), nullptr);
    }
}

LONG CCommitWake::Sequence() const {
    return m_pCounts ? InterlockedExchangeAdd(&m_pCounts->lSequence, 0) : 0;
}

HRESULT CCommitWake::LookAtAbort(HANDLE hAbort) {
    const DWORD dwAbort = WaitForSingleObject(hAbort, 0);
    if (dwAbort == WAIT_OBJECT_0) {
        return S_FALSE;
    }
    return dwAbort == WAIT_FAILED ? E_INVALIDARG : S_OK;
}

// The abort event is looked at only by the waits themselves, or on the way out when there is
// no wait: under Wine every look is a call into the server.
HRESULT CCommitWake::Wait(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs) {
    if (!m_pCounts) {
        const HANDLE handles[] = {hAbort, hCancel};
        return AbortedOrNot(WaitForMultipleObjects(2, handles, FALSE, dwTimeoutMs));
    }
    if (Sequence() != lSeen) {
        return LookAtAbort(hAbort);
    }
    InterlockedIncrement(&m_pCounts->lWaiters);
    // A commit between the first look and counting in has not counted this reader.
    if (Sequence() != lSeen) {
        StopWaiting();
        return LookAtAbort(hAbort);
    }
    const HANDLE handles[] = {hAbort, m_hSemaphore, hCancel};
    const DWORD dwStart = GetTickCount();
    DWORD dwFirstGiveBack = 0;
    BOOL bGivingBack = FALSE;
    for (;;) {
        const DWORD dwLeft = TimeLeft(dwStart, dwTimeoutMs);
        const DWORD dwResult = WaitForMultipleObjects(3, handles, FALSE, dwLeft);
        if (dwResult != WAIT_OBJECT_0 + 1) {
            StopWaiting();
            return AbortedOrNot(dwResult);
        }
        if (Sequence() != lSeen) {
            return S_OK; // the release a commit made for this reader
        }
        // The release of a commit this reader had seen already, made for a reader counted then
        // that has not come to its wait yet: given back for that reader to take, for as long as
        // such a reader can be late. One still coming back after that belongs to nobody (its
        // reader left without it, or a party released the semaphore for nothing) and is dropped,
        // so that it cannot keep waking waits for nothing.
        if (!bGivingBack) {
            bGivingBack = TRUE;
            dwFirstGiveBack = GetTickCount();
        }
        const BOOL bGiveBack = GetTickCount() - dwFirstGiveBack < GIVE_BACK_LIMIT_MS;
        if (bGiveBack) {
            ReleaseSemaphore(m_hSemaphore, 1, nullptr);
        }
        // Out of the semaphore's wait for a moment, so that the reader it was made for takes it,
        // and so that however many releases the semaphore holds, they are never taken in a
        // busy loop.
        const DWORD dwPause = std::min(bGiveBack ? GIVE_BACK_PAUSE_MS : STRAY_RELEASE_PAUSE_MS,
                                       TimeLeft(dwStart, dwTimeoutMs));
        const HANDLE ends[] = {hAbort, hCancel};
        const DWORD dwEnded = WaitForMultipleObjects(2, ends, FALSE, dwPause);
        if (dwEnded == WAIT_OBJECT_0 || dwEnded == WAIT_OBJECT_0 + 1 || dwEnded == WAIT_FAILED ||
            TimeLeft(dwStart, dwTimeoutMs) == 0 || Sequence() != lSeen) {
            StopWaiting();
            return AbortedOrNot(dwEnded);
        }
    }
}

void CCommitWake::StopWaiting() {
    LONG cWaiters = InterlockedExchangeAdd(&m_pCounts->lWaiters, 0);
    for (int nTry = 0; cWaiters > 0 && nTry < MAX_STOP_WAITING_TRIES; ++nTry) {
        const LONG cSeen = InterlockedCompareExchange(&m_pCounts->lWaiters, cWaiters - 1, cWaiters);
        if (cSeen == cWaiters) {
            return;
        }
        cWaiters = cSeen;
    }
    // A commit counted this reader already: take its release back, so that it does not wake
    // another wait for nothing. A release not yet made wakes one later wait early, no more.
    WaitForSingleObject(m_hSemaphore, 0);
}
