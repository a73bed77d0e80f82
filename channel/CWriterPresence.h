// Our writer's sign of life, a named mutex of our own beside the channel's: the writer holds
// "<full name>Writer" for its whole attachment. When the writer's process ends without a Close,
// the mutex is abandoned, so a reader that can take it knows the writer is gone although the
// header still shows it present. A peer that follows the wire format alone neither holds it
// nor needs it; the writer announces it in the header's Extensions.
//
// The mutex is held by a thread of this object's own: a mutex belongs to the thread that took
// it, and the channel's Open and Close may come from different threads.
#pragma once

#include "platform/win32.h"
#include "baseclasses/CAMEvent.h"

class CWriterPresence {
public:
    CWriterPresence();
    ~CWriterPresence();
    CWriterPresence(const CWriterPresence&) = delete;
    CWriterPresence& operator=(const CWriterPresence&) = delete;

    // Creates or opens the mutex of the channel with this full name. FALSE when it cannot be
    // had; the channel works without it.
    BOOL Open(LPCWSTR pszFullName);
    // Ends any Hold and closes the mutex.
    void Close();

    // Writer: takes the mutex and holds it until Close. FALSE when it cannot be taken in time.
    BOOL Hold();
    // Reader: TRUE when no thread holds the mutex any more (its holder ended or let it go).
    BOOL IsVacant();

private:
    static DWORD WINAPI HoldingThread(LPVOID pv);

    HANDLE m_hMutex;
    HANDLE m_hThread;
    CAMEvent m_evHeld;  // the thread has taken the mutex
    CAMEvent m_evLetGo; // the thread is to let it go and end
};
