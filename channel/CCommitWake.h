// Our own wake-up for the channel's readers, in named objects beside the channel's: our writer
// signals every commit, and any number of readers in any processes wait for it together with
// an abort event. A peer that follows the wire format alone knows nothing of it and needs
// nothing of it; our readers poll such a writer as before.
//
// The section "<full name>CommitWake" holds the commit count and the readers waiting; two
// manual-reset events, "<full name>CommitWake0" and "<full name>CommitWake1", take turns by the
// count's parity. A commit to count n resets the event of count n + 1, publishes n, then sets
// the event of n when anyone waits: each waiting reader wakes once, however many wait, and the
// writer's calls do not grow with them. docs/ARCHITECTURE.md tells the whole story.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "baseclasses/CCritSec.h"

class CCommitWake {
public:
    CCommitWake();
    ~CCommitWake();
    CCommitWake(const CCommitWake&) = delete;
    CCommitWake& operator=(const CCommitWake&) = delete;

    // Creates or opens the wake objects of the channel with this full name. FALSE when they
    // cannot be had; the channel works without them.
    BOOL Open(LPCWSTR pszFullName);
    void Close();
    BOOL IsOpen() const { return m_pCounts != nullptr; }

    // The writer has committed a packet (or stopped): every reader waiting now wakes. With
    // nobody waiting, no kernel object is touched.
    void Signal();
    // The commit count now; 0 while not open.
    LONG Sequence() const;
    // Waits until the commit count is no longer lSeen, hCancel is signalled or dwTimeoutMs
    // have passed (S_OK), or hAbort is signalled (S_FALSE, which wins over the others).
    // E_INVALIDARG when hAbort cannot be waited on. A reader that finds the count moved
    // already returns without a wait. One whose wait begins only after a later commit than the
    // one it waits for (it was held between its look at the count and its wait) wakes at the
    // next commit.
    HRESULT Wait(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs);
    // Without a wait: S_FALSE when hAbort is signalled, E_INVALIDARG when it cannot be waited on,
    // else S_OK.
    static HRESULT LookAtAbort(HANDLE hAbort);

private:
    // The section's words, each read and changed with interlocked operations alone. Any process
    // may have written anything into them: a count that makes no sense costs calls, never a
    // wait beyond its time.
    struct Counts {
        LONG lSequence;
        // Readers between their look at the count and the end of their wait.
        LONG lWaiters;
        // Bit p: the event of parity p may be set, so the next commit of that parity's
        // predecessor must reset it.
        LONG lMaybeSet;
        LONG lReserved;
    };
    static_assert(sizeof(Counts) == 16 && sizeof(LONG) == 4, "the section's layout");

    // The event that the commit to a count of this parity sets.
    HANDLE EventOf(LONG lSequence) const { return m_hEvents[lSequence & 1]; }
    // The event of this count is reset, unless nobody set it since it last was.
    void ResetEventOf(LONG lSequence);
    void SetEventOf(LONG lSequence);
    // The count moves on from what it is, the event of the count after the new one reset first.
    // Returns the new count.
    LONG Advance();
    // Counted among the waiters: waits for the count to leave lSeen.
    HRESULT WaitCounted(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs);
    // The rest of a wait begun at dwStart, looking at the count every few milliseconds.
    HRESULT PollCount(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwStart, DWORD dwTimeoutMs);

    HANDLE m_hSection;
    Counts* m_pCounts;
    HANDLE m_hEvents[2];
    // This process's signals, one at a time: a reset and a set of one commit are never crossed
    // by another commit's.
    CCritSec m_csSignal;
};
