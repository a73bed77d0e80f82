// One of the channel's named mutexes, opened by name and held for a scope if it can be had
// within a time limit: the status reader waits on other processes' locks, but never for ever.
#pragma once

#include "platform/win32.h"

class CHeldMutex {
public:
    // Opens the mutex (never creates it) and waits up to dwTimeoutMs for it. A mutex abandoned by
    // a process that ended while holding it is held too.
    CHeldMutex(LPCWSTR pszName, DWORD dwTimeoutMs);
    ~CHeldMutex();
    CHeldMutex(const CHeldMutex&) = delete;
    CHeldMutex& operator=(const CHeldMutex&) = delete;

    bool Held() const { return m_bHeld; }

private:
    HANDLE m_hMutex;
    bool m_bHeld;
};
