/*
 * Passes one request at a time to a worker thread and one answer back, through two plain fields
 * ordered by two auto-reset events. CallWorker writes m_dwParam and sets m_EventSend; the worker
 * reads it and calls Reply, which writes m_dwReturnVal and sets m_EventComplete. Each request
 * taken needs exactly one Reply, since a surplus one would release the next CallWorker early.
 */
#include "baseclasses/CAMThread.h"

CAMThread::CAMThread(HRESULT* phr)
    : m_hThread(nullptr), m_EventSend(FALSE, phr), m_EventComplete(FALSE, phr),
      m_bRequestPending(false), m_dwParam(0), m_dwReturnVal(0) {}

CAMThread::~CAMThread() {
    Close();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) {
        return FALSE;
    }
    DWORD threadId = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &threadId);
    return m_hThread != nullptr;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
    auto* pThread = static_cast<CAMThread*>(pv);
    // COM is there for the worker's own use, as on any thread that calls other filters.
    HRESULT hrCoInit = CoInitializeEx(nullptr, COINIT_DISABLE_OLE1DDE);
    DWORD dwResult = pThread->ThreadProc();
    if (SUCCEEDED(hrCoInit)) {
        CoUninitialize();
    }
    return dwResult;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) {
        return static_cast<DWORD>(E_FAIL);
    }
    m_dwParam = dwParam;
    m_bRequestPending.store(true, std::memory_order_release);
    m_EventSend.Set();
    // Either the reply comes or the worker ends without giving one.
    HANDLE handles[] = {m_EventComplete, m_hThread};
    // When both handles are signalled the lower index is reported, so a worker that replies and
    // ends at once still delivers its answer.
    DWORD dwWait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (dwWait != WAIT_OBJECT_0) {
        return static_cast<DWORD>(E_FAIL);
    }
    return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait(INFINITE);
    // The next request comes only after this one's reply.
    m_bRequestPending.store(false, std::memory_order_relaxed);
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    // The flag may be up a moment before the event is set; Check then finds nothing and a later
    // call takes the request.
    if (!m_bRequestPending.load(std::memory_order_acquire) || !m_EventSend.Check()) {
        return FALSE;
    }
    m_bRequestPending.store(false, std::memory_order_relaxed);
    if (pParam != nullptr) {
        *pParam = m_dwParam;
    }
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal = dw;
    m_EventComplete.Set();
}

void CAMThread::Close() {
    // The exchange hands the handle to a single caller, so two Close calls cannot both close it.
    // ThreadExists is FALSE already during the wait.
    HANDLE hThread = static_cast<HANDLE>(InterlockedExchangePointer(&m_hThread, nullptr));
    if (hThread != nullptr) {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
}
