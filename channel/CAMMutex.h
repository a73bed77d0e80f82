// One named, cross-process mutex of the channel: the header mutex, a slot mutex, or one of our
// own side mutexes. It keeps no order of its own: the channel takes the header mutex before any
// slot mutex, never the reverse.
#pragma once

#include "platform/win32.h"

class CAMMutex {
public:
    // Creates the named mutex, or opens it when creating gives no handle.
    explicit CAMMutex(LPCWSTR pszName);
    virtual ~CAMMutex();

    CAMMutex(const CAMMutex&) = delete;
    CAMMutex& operator=(const CAMMutex&) = delete;

    // Waits without a time limit. A mutex abandoned by a holder that ended also counts as taken:
    // the caller owns it then and must Unlock it like any other.
    BOOL Lock();
    // Takes the mutex only when that needs no wait. WAIT_OBJECT_0 or WAIT_ABANDONED: taken, and
    // the caller must Unlock it; anything else: not taken.
    DWORD TryLock();
    void Unlock();

private:
    HANDLE m_hMutex;
};

// Holds a CAMMutex for a scope when it could be taken; Locked() tells whether it was.
class CAMMutexLock {
public:
    explicit CAMMutexLock(CAMMutex* pMutex)
        : m_pMutex(pMutex), m_bLocked(pMutex && pMutex->Lock()) {}
    ~CAMMutexLock() {
        if (m_bLocked) {
            m_pMutex->Unlock();
        }
    }
    CAMMutexLock(const CAMMutexLock&) = delete;
    CAMMutexLock& operator=(const CAMMutexLock&) = delete;

    BOOL Locked() const { return m_bLocked; }

private:
    CAMMutex* m_pMutex;
    BOOL m_bLocked;
};
