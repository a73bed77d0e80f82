// A worker thread driven by requests: the creator calls CallWorker(request), the worker takes it
// with GetRequest or CheckRequest and answers with Reply; CallWorker returns that answer.
#pragma once

#include "baseclasses/CAMEvent.h"
#include "baseclasses/CCritSec.h"

#include <atomic>

class CAMThread {
public:
    // phr receives E_OUTOFMEMORY when an event cannot be created.
    explicit CAMThread(HRESULT* phr = nullptr);
    // Waits for the thread to end; a thread still running must be asked to end beforehand.
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts ThreadProc on a new thread. FALSE when a thread exists already or none can start.
    BOOL Create();
    // Hands dwParam to the worker and waits for its Reply; E_FAIL without a thread.
    DWORD CallWorker(DWORD dwParam);
    // Worker side: waits for the next request.
    DWORD GetRequest();
    // Worker side: takes a waiting request into *pParam (when not NULL) without blocking. While
    // no request waits it makes no kernel call, so a worker may call it for every sample.
    BOOL CheckRequest(DWORD* pParam);
    // Worker side: answers the current request, releasing its CallWorker.
    void Reply(DWORD dw);

    BOOL ThreadExists() const { return m_hThread != nullptr; }
    // Waits for the thread to end and closes its handle.
    void Close();
    // The event a worker may wait on together with other handles; it is set while a request waits.
    // A worker that takes a request through it, rather than through GetRequest or CheckRequest,
    // leaves CheckRequest one kernel call per look until the next request.
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    // The thread's work; its result is the thread's exit code.
    virtual DWORD ThreadProc() = 0;

    // The worker's entry point; pv is the CAMThread.
    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    CCritSec m_AccessLock; // serialises the callers of CallWorker
    CCritSec m_WorkerLock; // held by the worker while it runs a request

protected:
    HANDLE m_hThread;

private:
    CAMEvent m_EventSend;     // auto reset: a request waits
    CAMEvent m_EventComplete; // auto reset: the reply is ready
    // Raised before m_EventSend is set and lowered once the worker has taken the request, so it
    // is up whenever the event is set: CheckRequest looks at the event only while it is up.
    std::atomic<bool> m_bRequestPending;
    DWORD m_dwParam;
    DWORD m_dwReturnVal;
};
