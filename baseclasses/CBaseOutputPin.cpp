/*
 * Holds two things for the length of a connection: the peer's IMemInputPin, taken in CheckConnect,
 * and an allocator, settled in CompleteConnect; BreakConnect gives both back. While streaming, a
 * buffer comes from GetDeliveryBuffer and leaves through Deliver, which uses the IMemInputPin,
 * whereas end of stream, flushes and segments go through the peer's IPin in m_Connected. Active
 * must commit the allocator before buffers can be had, and Inactive decommits it.
 */
#include "baseclasses/CBaseOutputPin.h"

#include "baseclasses/CMemAllocator.h"

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT), m_pAllocator(nullptr),
      m_pInputPin(nullptr) {}

CBaseOutputPin::~CBaseOutputPin() {
    // Virtual calls made in a destructor do not reach derived classes, so a derived pin must
    // release what its own BreakConnect would have released.
    CBaseOutputPin::BreakConnect();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) {
        return hr;
    }
    IMemInputPin* pInputPin = nullptr;
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInputPin));
    if (FAILED(hr)) {
        return hr;
    }
    // QueryInterface has already added the reference that is kept, so there is no AddRef; a
    // pointer left from an earlier check is released first.
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
    }
    m_pInputPin = pInputPin;
    return S_OK;
}

// Runs once the peer has accepted the type, so a failure here makes AttemptConnection disconnect
// the peer again.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

// Runs after failed attempts, on Disconnect and from the destructor. Clearing both pointers lets a
// repeated call find nothing to release.
HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::OfferAllocator(IMemInputPin* pPin, IMemAllocator* pAlloc) {
    ALLOCATOR_PROPERTIES request = {};
    // The peer may state no requirements; its answer is advice only.
    pPin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) {
        request.cbAlign = 1;
    }
    HRESULT hr = DecideBufferSize(pAlloc, &request);
    if (SUCCEEDED(hr)) {
        // The peer hears of the allocator only after it has been sized; FALSE says that the
        // samples are not read-only.
        hr = pPin->NotifyAllocator(pAlloc, FALSE);
    }
    return hr;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CheckPointer(pPin, E_POINTER);
    CheckPointer(ppAlloc, E_POINTER);
    // *ppAlloc holds the candidate while it is sized, so that DecideBufferSize can see it there.
    *ppAlloc = nullptr;
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
        hr = OfferAllocator(pPin, *ppAlloc);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    // The peer's allocator could not be used, so its reference goes before InitAllocator reuses
    // the slot.
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = OfferAllocator(pPin, *ppAlloc);
        if (SUCCEEDED(hr)) {
            return S_OK;
        }
    }
    if (*ppAlloc != nullptr) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    // The result comes from the attempt with our own allocator; why the peer's was turned down is
    // not reported.
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    CheckPointer(ppAlloc, E_POINTER);
    return CreateMemoryAllocator(ppAlloc);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    CheckPointer(ppSample, E_POINTER);
    if (m_pAllocator == nullptr) {
        *ppSample = nullptr;
        return E_NOINTERFACE;
    }
    // GetBuffer may block until a sample is free, unless dwFlags says not to wait.
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (m_pInputPin == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    if (m_Connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    // Cleared first, so that a pin without an allocator also leaves its error state.
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    // Decommitting also releases a thread that is blocked in GetBuffer, which then gets a failure.
    return m_pAllocator->Decommit();
}

// Replaces the base's S_OK, so stream control sent to the wrong end is reported as an error.
HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}
HRESULT STDMETHODCALLTYPE CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}
HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}
