// One of the channel's named mutexes held for a scope if it can be had within a time limit: a
// looker waits on other processes' locks, but never for ever.
#pragma once

#include "platform/win32.h"
#include "tools/card/CNamedMutex.h"

class CHeldMutex {
public:
    // Waits up to dwTimeoutMs for the opened mutex (0: only if it is free now). A mutex
    // abandoned by a process that ended while holding it is held too.
    CHeldMutex(const CNamedMutex& mutex, DWORD dwTimeoutMs);
    ~CHeldMutex();
    CHeldMutex(const CHeldMutex&) = delete;
    CHeldMutex& operator=(const CHeldMutex&) = delete;

    bool Held() const { return m_bHeld; }

private:
    HANDLE m_hMutex;
    bool m_bHeld;
};
