// A party's sign of life, a named mutex of our own beside the channel's, held for the party's
// whole attachment: our writer holds "<full name>Writer", each of our readers one
// "<full name>ReaderRoll<k>". When the party's process ends without a Close, the mutex is
// abandoned, so another party that can take it knows the holder is gone although the header
// still counts it. A peer that follows the wire format alone neither holds one nor needs one.
//
// The mutex is held by a thread of this object's own: a mutex belongs to the thread that took
// it, and the channel's Open and Close may come from different threads.
#pragma once

#include "platform/win32.h"
#include "baseclasses/CAMEvent.h"

class CPresenceMutex {
public:
    CPresenceMutex();
    ~CPresenceMutex();
    CPresenceMutex(const CPresenceMutex&) = delete;
    CPresenceMutex& operator=(const CPresenceMutex&) = delete;

    // Creates or opens the mutex pszFullName + pszSuffix (+ nIndex in decimal when not
    // negative). FALSE when it cannot be had; the channel works without it.
    BOOL Open(LPCWSTR pszFullName, LPCWSTR pszSuffix, int nIndex);
    // Ends any Hold and closes the mutex.
    void Close();

    // Takes the mutex and holds it until Close. FALSE when it cannot be taken within dwWaitMs.
    BOOL Hold(DWORD dwWaitMs);
    // TRUE when no thread holds the mutex any more (its holder ended or let it go).
    BOOL IsVacant();

private:
    static DWORD WINAPI HoldingThread(LPVOID pv);

    HANDLE m_hMutex;
    HANDLE m_hThread;
    DWORD m_dwWaitMs;   // the holding thread's wait for the mutex
    CAMEvent m_evHeld;  // the thread has taken the mutex
    CAMEvent m_evLetGo; // the thread is to let it go and end
};
