// One of the channel's named mutexes as a looker opens it: by name, never created, and kept open
// for as long as its owner likes. Taking it is CHeldMutex's, for a scope.
#pragma once

#include "platform/win32.h"

class CNamedMutex {
public:
    CNamedMutex() = default;
    ~CNamedMutex() { Close(); }
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // FALSE when there is no mutex of that name (or it cannot be opened).
    bool Open(LPCWSTR pszName);
    void Close();
    bool IsOpen() const { return m_hMutex != nullptr; }
    HANDLE Handle() const { return m_hMutex; }

private:
    HANDLE m_hMutex = nullptr;
};
