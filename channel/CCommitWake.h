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
    struct Counts {
        LONG lSequence;
        LONG lWaiters;
    };

    // Takes back this reader's place among the waiters, or the release a commit made for it.
    void StopWaiting();

    HANDLE m_hSection;
    Counts* m_pCounts;
    HANDLE m_hSemaphore;
};
