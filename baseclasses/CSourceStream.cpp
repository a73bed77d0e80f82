/*
 * Produces samples on a worker thread that is steered by request and reply. Active creates the
 * thread and sends Init, then Pause; Inactive decommits, then stops the thread and waits for its
 * end. ThreadProc takes the commands and enters DoBufferProcessingLoop on run or pause, where
 * buffers are fetched, filled and delivered until a stop, the end of the data or an error. Each
 * request gets one Reply, which its sender waits for. Code on the worker must not wait for the
 * filter's state lock, which Active and Inactive hold meanwhile.
 */
#include "baseclasses/CSourceStream.h"

#include "baseclasses/CSource.h"

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, pms, pms->pStateLock(), phr, pName),
      m_pFilter(pms) {
    const HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr != nullptr) {
        *phr = hr;
    }
}

CSourceStream::~CSourceStream() {
    // The worker uses this object, so it must end before the pin leaves the list and is destroyed.
    StopThread();
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) {
        return S_FALSE;
    }
    if (!IsConnected()) {
        return S_OK;
    }
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) {
        return hr;
    }
    if (!Create()) {
        return E_FAIL;
    }
    hr = Init();
    if (FAILED(hr)) {
        // The thread ended after refusing to start.
        Close();
        return hr;
    }
    // CMD_PAUSE enters the buffer loop just as CMD_RUN does, so samples flow before the filter
    // runs.
    return Pause();
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) {
        return S_OK;
    }
    // Decommitting first releases a thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    const HRESULT hrThread = StopThread();
    return FAILED(hr) ? hr : hrThread;
}

HRESULT CSourceStream::StopThread() {
    if (!ThreadExists()) {
        return S_OK;
    }
    // Stop has to come before Exit: inside the buffer loop an exit request is answered with
    // E_UNEXPECTED and the thread runs on, so Close would wait for a thread that does not end.
    HRESULT hr = Stop();
    const HRESULT hrExit = Exit();
    if (SUCCEEDED(hr)) {
        hr = hrExit;
    }
    Close();
    return hr;
}

// Until a derived pin supplies its type here, CheckMediaType refuses every type.
HRESULT CSourceStream::GetMediaType(CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 0) {
        // This is a success code, so SUCCEEDED alone does not tell a caller that a type was filled
        // in.
        return VFW_S_NO_MORE_ITEMS;
    }
    return GetMediaType(pMediaType);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    CMediaType mt;
    if (FAILED(GetMediaType(&mt)) || mt != *pMediaType) {
        return E_FAIL;
    }
    return S_OK;
}

DWORD CSourceStream::ThreadProc() {
    DWORD command;
    do {
        command = GetRequest();
        if (command != CMD_INIT) {
            Reply(static_cast<DWORD>(E_UNEXPECTED));
        }
    } while (command != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        // Also called after a failed OnThreadCreate, so an override must cope with a partial
        // setup.
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(static_cast<DWORD>(S_OK));

    for (;;) {
        command = GetRequest();
        switch (command) {
        case CMD_EXIT:
            OnThreadDestroy();
            Reply(static_cast<DWORD>(S_OK));
            return 0;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(static_cast<DWORD>(S_OK));
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(static_cast<DWORD>(S_OK));
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    }
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    for (;;) {
        DWORD command;
        while (!CheckRequest(&command)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr) || pSample == nullptr) {
                // No buffer yet (decommitted, or the pin declined): try again shortly.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(pSample);
            // S_OK sends the sample on and S_FALSE ends the stream normally; any other result,
            // success codes included, ends it and raises EC_ERRORABORT.
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                if (hr != S_OK) {
                    // Downstream stopped taking samples; it has said why, if it needed to.
                    return S_OK;
                }
                continue;
            }
            pSample->Release();
            DeliverEndOfStream();
            if (hr != S_FALSE) {
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
            return S_OK;
        }
        // The request was taken off the thread's queue here, so it is answered here too.
        switch (command) {
        // A change between pause and run is just acknowledged: the loop goes on without another
        // OnThreadStartPlay.
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(static_cast<DWORD>(S_OK));
            break;
        case CMD_STOP:
            Reply(static_cast<DWORD>(S_OK));
            return S_FALSE;
        default:
            Reply(static_cast<DWORD>(E_UNEXPECTED));
            break;
        }
    }
}

HRESULT CSourceStream::OnThreadCreate() {
    return S_OK;
}
HRESULT CSourceStream::OnThreadDestroy() {
    return S_OK;
}
// Called at each entry to the buffer loop; the loop ignores its result.
HRESULT CSourceStream::OnThreadStartPlay() {
    return S_OK;
}
