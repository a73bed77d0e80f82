// CCommitWake: ours, not part of the wire format. The section's words are read and changed with
// interlocked operations alone; no lock of the channel is taken here, and m_csSignal only
// orders this process's own signals.
#include "channel/CCommitWake.h"

#include "channel/SharedFormat.h"

namespace {

// The tries at moving the count on while other processes move it too.
constexpr int MAX_COUNT_TRIES = 64;
// A wait that finds its event set for nothing this often stops waiting on it, and looks at the
// count this often instead, as a reader of a writer that gives no wake-up polls.
constexpr int MAX_STALE_SETS = 2;
constexpr DWORD STALE_POLL_MS = 10;

// One more, wrapping as the interlocked operations do: the count comes from a section any
// process can write.
LONG Stepped(LONG lCount, int nStep) {
    return static_cast<LONG>(static_cast<ULONG>(lCount) + static_cast<ULONG>(nStep));
}

LONG ParityBit(LONG lSequence) {
    return 1L << (lSequence & 1);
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

CCommitWake::CCommitWake() : m_hSection(nullptr), m_pCounts(nullptr), m_hEvents() {}

CCommitWake::~CCommitWake() {
    Close();
}

BOOL CCommitWake::Open(LPCWSTR pszFullName) {
    Close();
    WCHAR szSectionName[SHM_NAME_CHARS];
    WCHAR szEventNames[2][SHM_NAME_CHARS];
    if (!FormatObjectName(szSectionName, pszFullName, SHM_COMMIT_WAKE_SUFFIX, -1) ||
        !FormatObjectName(szEventNames[0], pszFullName, SHM_COMMIT_WAKE_SUFFIX, 0) ||
        !FormatObjectName(szEventNames[1], pszFullName, SHM_COMMIT_WAKE_SUFFIX, 1)) {
        return FALSE;
    }
    // Whoever comes first makes them; a new section reads as zeros, both events reset.
    m_hSection = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(Counts), szSectionName);
    for (int i = 0; i < 2; ++i) {
        m_hEvents[i] = CreateEventW(nullptr, TRUE, FALSE, szEventNames[i]);
    }
    if (m_hSection && m_hEvents[0] && m_hEvents[1]) {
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
    for (HANDLE& hEvent : m_hEvents) {
        if (hEvent) {
            CloseHandle(hEvent);
            hEvent = nullptr;
        }
    }
}

void CCommitWake::Signal() {
    if (!m_pCounts) {
        return;
    }
    CAutoLock lock(&m_csSignal);
    const LONG lSequence = Advance();
    // The count moved with a full barrier, and a reader counts itself in with one before it
    // looks at the count: either this sees it counted, or it sees the new count and never
    // waits for this commit.
    if (InterlockedCompareExchange(&m_pCounts->lWaiters, 0, 0) != 0) {
        SetEventOf(lSequence);
    }
}

LONG CCommitWake::Advance() {
    for (int nTry = 0; nTry < MAX_COUNT_TRIES; ++nTry) {
        const LONG lNow = Sequence();
        const LONG lNext = Stepped(lNow, 1);
        // Readers that see the new count wait for the event of the count after it, which must
        // be reset before they can see it.
        ResetEventOf(Stepped(lNext, 1));
        if (InterlockedCompareExchange(&m_pCounts->lSequence, lNext, lNow) == lNow) {
            return lNext;
        }
    }
    // Other processes keep moving the count: the commit is told all the same, and a reader
    // that finds an event left set for an earlier count resets it itself.
    return InterlockedIncrement(&m_pCounts->lSequence);
}

void CCommitWake::ResetEventOf(LONG lSequence) {
    // The bit goes first: a set that comes between marks it again, and its reset is owed.
    if (InterlockedAnd(&m_pCounts->lMaybeSet, ~ParityBit(lSequence)) & ParityBit(lSequence)) {
        ResetEvent(EventOf(lSequence));
    }
}

void CCommitWake::SetEventOf(LONG lSequence) {
    InterlockedOr(&m_pCounts->lMaybeSet, ParityBit(lSequence));
    SetEvent(EventOf(lSequence));
}

LONG CCommitWake::Sequence() const {
    return m_pCounts ? InterlockedCompareExchange(&m_pCounts->lSequence, 0, 0) : 0;
}

HRESULT CCommitWake::LookAtAbort(HANDLE hAbort) {
    const DWORD dwAbort = WaitForSingleObject(hAbort, 0);
    if (dwAbort == WAIT_OBJECT_0) {
        return S_FALSE;
    }
    return dwAbort == WAIT_FAILED ? E_INVALIDARG : S_OK;
}

HRESULT CCommitWake::Wait(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs) {
    if (!m_pCounts) {
        const HANDLE handles[] = {hAbort, hCancel};
        return AbortedOrNot(WaitForMultipleObjects(2, handles, FALSE, dwTimeoutMs));
    }
    InterlockedIncrement(&m_pCounts->lWaiters);
    const HRESULT hr = WaitCounted(lSeen, hAbort, hCancel, dwTimeoutMs);
    InterlockedDecrement(&m_pCounts->lWaiters);
    return hr;
}

// The abort event is looked at only by the waits themselves, or on the way out when there is
// no wait: under Wine every look is a call into the server.
HRESULT CCommitWake::WaitCounted(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs) {
    const HANDLE hEvent = EventOf(Stepped(lSeen, 1));
    const HANDLE handles[] = {hAbort, hEvent, hCancel};
    const DWORD dwStart = GetTickCount();
    for (int cStale = 0; cStale < MAX_STALE_SETS; ++cStale) {
        if (Sequence() != lSeen) {
            return LookAtAbort(hAbort);
        }
        const DWORD dwResult =
            WaitForMultipleObjects(3, handles, FALSE, TimeLeft(dwStart, dwTimeoutMs));
        if (dwResult != WAIT_OBJECT_0 + 1 || Sequence() != lSeen) {
            return AbortedOrNot(dwResult);
        }
        // Set for an earlier count of the same parity and never reset since: signals of two
        // processes crossed, or a process set it for nothing. Reset, it waits for the commit.
        ResetEvent(hEvent);
    }
    // Someone keeps setting it for nothing: the rest of the wait looks at the count instead.
    return PollCount(lSeen, hAbort, hCancel, dwStart, dwTimeoutMs);
}

HRESULT CCommitWake::PollCount(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwStart,
                               DWORD dwTimeoutMs) {
    const HANDLE ends[] = {hAbort, hCancel};
    for (;;) {
        const DWORD dwLeft = TimeLeft(dwStart, dwTimeoutMs);
        const DWORD dwResult =
            WaitForMultipleObjects(2, ends, FALSE, dwLeft < STALE_POLL_MS ? dwLeft : STALE_POLL_MS);
        if (dwResult != WAIT_TIMEOUT || dwLeft <= STALE_POLL_MS || Sequence() != lSeen) {
            return AbortedOrNot(dwResult);
        }
    }
}
