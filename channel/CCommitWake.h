// Our own wake-up for the channel's readers, in named objects beside the channel's: our writer
// signals every commit, and any number of readers in any processes wait for it together with
// an abort event. A peer that follows the wire format alone knows nothing of it and needs
// nothing of it; our readers poll such a writer as before.
//
// The section "<full name>Wake" counts the commits and the readers waiting; at a commit the
// semaphore "<full name>WakeSemaphore" is released once for every reader then waiting.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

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

    // The writer has committed a packet (or stopped): every reader waiting now wakes.
    void Signal();
    // The commit count now; 0 while not open.
    LONG Sequence() const;
    // Waits until the commit count is no longer lSeen, hCancel is signalled or dwTimeoutMs
    // have passed (S_OK), or hAbort is signalled (S_FALSE, which wins over the others).
    // E_INVALIDARG when hAbort cannot be waited on.
    HRESULT Wait(LONG lSeen, HANDLE hAbort, HANDLE hCancel, DWORD dwTimeoutMs);
    // Without a wait: S_FALSE when hAbort is signalled, E_INVALIDARG when it cannot be waited on,
    // else S_OK.
    static HRESULT LookAtAbort(HANDLE hAbort);

private:
    // The section's two counts, laid out as every version of ours lays them out: the commit
    // count at offset 0, the readers waiting at offset 4. This version reads and changes them
    // as one 64-bit word, so that a reader is counted among the waiters of exactly one commit
    // count: it counts itself in only while the commit count is the one it has seen, a commit
    // takes every waiter counted then, and a reader counts itself out only while no commit has
    // taken it.
    struct Counts {
        LONG lSequence;
        LONG lWaiters;
    };
    static_assert(sizeof(Counts) == 8 && sizeof(LONG) == 4, "the counts make one 64-bit word");

    LONGLONG LoadCounts() const;
    BOOL ChangeCounts(LONGLONG llBefore, LONGLONG llAfter);
    // Counts this reader among the waiters for the commit after lSeen; FALSE when the count has
    // moved on from lSeen (or other processes kept changing the counts meanwhile).
    BOOL CountIn(LONG lSeen);
    // A wait that ends without a release: a reader no commit has taken counts itself out; one
    // that a commit took leaves the release made for it to whoever comes for it.
    void CountOut(LONG lSeen);
    // The commits since lSeen, as the count tells now.
    ULONG CommitsSince(LONG lSeen) const;

    HANDLE m_hSection;
    Counts* m_pCounts;
    HANDLE m_hSemaphore;
};
