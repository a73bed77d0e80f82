// CCommitWake: ours, not part of the wire format. The counts are read and changed with
// interlocked operations alone, as one word (see Counts); no lock of the channel is taken here.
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
// The tries at changing the counts, which other processes change as well.
constexpr int MAX_COUNT_TRIES = 64;

// The counts as one little-endian word: the commit count in its low half, the waiters in its
// high half.
LONG SequenceOf(LONGLONG llCounts) {
    return static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(llCounts)));
}

LONG WaitersOf(LONGLONG llCounts) {
    return static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(llCounts) >> 32));
}

// One more or one less, wrapping as the interlocked operations do: the counts come from a
// section any process can write.
LONG Stepped(LONG lCount, int nStep) {
    return static_cast<LONG>(static_cast<ULONG>(lCount) + static_cast<ULONG>(nStep));
}

LONGLONG CountsOf(LONG lSequence, LONG lWaiters) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<ULONG>(lWaiters)) << 32) |
                                 static_cast<ULONG>(lSequence));
}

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
    // The count moves on and the waiters counted for it are taken, in one change: a reader
    // counted in after it waits for the next commit.
    LONG cWaiters = 0;
    BOOL bChanged = FALSE;
    for (int nTry = 0; !bChanged && nTry < MAX_COUNT_TRIES; ++nTry) {
        const LONGLONG llCounts = LoadCounts();
        cWaiters = WaitersOf(llCounts);
        bChanged = ChangeCounts(llCounts, CountsOf(Stepped(SequenceOf(llCounts), 1), 0));
    }
    if (!bChanged) {
        // Other processes keep changing the counts: the commit is told all the same.
        InterlockedIncrement(&m_pCounts->lSequence);
        cWaiters = InterlockedExchange(&m_pCounts->lWaiters, 0);
    }
    if (cWaiters > 0) {
        ReleaseSemaphore(m_hSemaphore, std::min(cWaiters, MAX_WAKE_WAITERS), nullptr);
    }
}

LONG CCommitWake::Sequence() const {
    return m_pCounts ? SequenceOf(LoadCounts()) : 0;
}

LONGLONG CCommitWake::LoadCounts() const {
    return InterlockedCompareExchange64(reinterpret_cast<LONGLONG volatile*>(m_pCounts), 0, 0);
}

BOOL CCommitWake::ChangeCounts(LONGLONG llBefore, LONGLONG llAfter) {
    return InterlockedCompareExchange64(reinterpret_cast<LONGLONG volatile*>(m_pCounts), llAfter,
                                        llBefore) == llBefore;
}

ULONG CCommitWake::CommitsSince(LONG lSeen) const {
    return static_cast<ULONG>(Sequence()) - static_cast<ULONG>(lSeen);
}

BOOL CCommitWake::CountIn(LONG lSeen) {
    for (int nTry = 0; nTry < MAX_COUNT_TRIES; ++nTry) {
        const LONGLONG llCounts = LoadCounts();
        if (SequenceOf(llCounts) != lSeen) {
            return FALSE;
        }
        if (ChangeCounts(llCounts, CountsOf(lSeen, Stepped(WaitersOf(llCounts), 1)))) {
            return TRUE;
        }
    }
    return FALSE;
}

void CCommitWake::CountOut(LONG lSeen) {
    for (int nTry = 0; nTry < MAX_COUNT_TRIES; ++nTry) {
        const LONGLONG llCounts = LoadCounts();
        // A commit has taken this reader: the release made for it is another waiter's to take,
        // or, once nobody comes for it, to drop. Taking one back now could take a later
        // reader's.
        if (SequenceOf(llCounts) != lSeen || WaitersOf(llCounts) <= 0) {
            return;
        }
        if (ChangeCounts(llCounts, CountsOf(lSeen, Stepped(WaitersOf(llCounts), -1)))) {
            return;
        }
    }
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
//
// The semaphore's releases are all alike, so a reader tells by the commit count whose release it
// took. One commit since lSeen: the commit that took this reader, whose release is this reader's
// or, as good, another's it took then. More: this reader was taken by the first of them and
// comes late, and the release may be a later waiter's: it is given back. None: the release of a
// commit this reader had seen already, made for a reader taken then that has not come to its
// wait yet; it is given back for that reader to take, for as long as such a reader can be late.
// One still coming back after that belongs to nobody (its reader ended, or a party released the
// semaphore for nothing) and is dropped, so that it cannot keep waking waits for nothing; a
// reader held for longer than that loses its wake-up to its time-out, never another's.
HRESULT CCommitWake::Wait(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs) {
    if (!m_pCounts) {
        const HANDLE handles[] = {hAbort, hCancel};
        return AbortedOrNot(WaitForMultipleObjects(2, handles, FALSE, dwTimeoutMs));
    }
    if (!CountIn(lSeen)) {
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
            CountOut(lSeen);
            return AbortedOrNot(dwResult);
        }
        const ULONG cCommits = CommitsSince(lSeen);
        if (cCommits > 1) {
            ReleaseSemaphore(m_hSemaphore, 1, nullptr);
        }
        if (cCommits > 0) {
            return S_OK;
        }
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
        if (CommitsSince(lSeen) == 1) {
            // The commit that took this reader came meanwhile: its release is this reader's.
            WaitForSingleObject(m_hSemaphore, 0);
            return AbortedOrNot(dwEnded);
        }
        if (dwEnded == WAIT_OBJECT_0 || dwEnded == WAIT_OBJECT_0 + 1 || dwEnded == WAIT_FAILED ||
            TimeLeft(dwStart, dwTimeoutMs) == 0 || CommitsSince(lSeen) > 0) {
            CountOut(lSeen);
            return AbortedOrNot(dwEnded);
        }
    }
}
