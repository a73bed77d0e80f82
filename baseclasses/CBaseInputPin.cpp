/*
 * Guards the entry of samples into a filter and keeps the allocator they come from. While
 * connecting, upstream may ask GetAllocator for an allocator and then names its choice through
 * NotifyAllocator. While streaming, Receive asks CheckStreaming before it looks at a sample, and
 * the flushing and error flags decide the answer. Inactive and BreakConnect decommit the
 * allocator, which also frees an upstream thread waiting for a buffer; BreakConnect then lets it
 * go.
 */
#include "baseclasses/CBaseInputPin.h"

#include "baseclasses/CBaseFilter.h"
#include "baseclasses/CMemAllocator.h"
#include "baseclasses/MediaTypeFunctions.h"

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_pAllocator(nullptr),
      m_bReadOnly(FALSE), m_bFlushing(FALSE) {}

CBaseInputPin::~CBaseInputPin() {
    ReleaseAllocator();
}

void CBaseInputPin::ReleaseAllocator() {
    if (m_pAllocator != nullptr) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin) {
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    *ppAllocator = nullptr;
    // The allocator is made on first demand and kept, so later calls return the same one, or the
    // one recorded by NotifyAllocator. The pin keeps its own reference and the caller gets
    // another.
    if (m_pAllocator == nullptr) {
        const HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr)) {
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator,
                                                         BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // Upstream often chooses the very allocator that GetAllocator gave it; taking the new
    // reference first keeps that object alive through ReleaseAllocator.
    pAllocator->AddRef();
    ReleaseAllocator();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    // S_FALSE while flushing must end the call too, so the test is for S_OK and not for success.
    if (hr != S_OK) {
        return hr;
    }
    AM_MEDIA_TYPE* pCarried = nullptr;
    if (pSample->GetMediaType(&pCarried) == S_OK && pCarried != nullptr) {
        CMediaType carried;
        hr = carried.Set(*pCarried);
        // GetMediaType hands over a type that the caller must free; it goes right after the copy,
        // so every path below is covered.
        DeleteMediaType(pCarried);
        if (SUCCEEDED(hr)) {
            hr = CheckMediaType(&carried);
        }
        // A failed copy counts as a refusal, and so does S_FALSE from CheckMediaType.
        if (hr != S_OK) {
            // The stream cannot go on in a type we refuse: stop taking samples and tell the graph.
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            // Later samples get VFW_E_RUNTIME_ERROR from CheckStreaming until EndFlush or Inactive
            // clears the flag.
            m_bRunTimeError = TRUE;
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                                         LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // The processed count doubles as the index. If the third of 4 samples gives S_FALSE, the
        // count stays at 2 and S_FALSE is returned; with no samples the result is S_OK and 0.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) {
            break;
        }
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_OK means that Receive may block, S_FALSE that it will not. One connected peer answering
// anything but S_FALSE settles it as S_OK. An unconnected output still counts as an output, so a
// filter with only such outputs answers S_FALSE.
HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveCanBlock() {
    // Blocking is passed on from downstream; a filter without outputs (a renderer) may block.
    bool anyOutput = false;
    const int count = m_pFilter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = m_pFilter->GetPin(i);
        PIN_DIRECTION dir;
        if (pPin == nullptr || FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) {
            continue;
        }
        anyOutput = true;
        IPin* pPeer = pPin->GetConnected();
        if (pPeer == nullptr) {
            continue;
        }
        IMemInputPin* pPeerInput = nullptr;
        if (SUCCEEDED(
                pPeer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pPeerInput)))) {
            const HRESULT hr = pPeerInput->ReceiveCanBlock();
            pPeerInput->Release();
            if (hr != S_FALSE) {
                return S_OK;
            }
        }
    }
    return anyOutput ? S_FALSE : S_OK;
}

// Only the flag changes here: samples arriving from now on get S_FALSE, and nothing is passed
// downstream.
HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // A flush also ends the error state, so samples are accepted again after a refused type.
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // Decommitting comes first, while the pin's reference still guarantees that the allocator
        // exists.
        m_pAllocator->Decommit();
        ReleaseAllocator();
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // Both flags are cleared before the allocator is looked at, so the next start begins afresh
    // even when this returns VFW_E_NO_ALLOCATOR.
    m_bRunTimeError = FALSE;
    m_bFlushing = FALSE;
    if (m_pAllocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    // The allocator is kept, unlike in BreakConnect, because the connection outlasts a stop.
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming() {
    // The lock is never held across a wait, so the streaming thread may take it here.
    CAutoLock lock(m_pLock);
    // The order sets the priority: a stopped filter reports VFW_E_WRONG_STATE even while flushing,
    // and a flush hides a streaming error behind S_FALSE.
    if (IsStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (m_bFlushing) {
        return S_FALSE;
    }
    if (m_bRunTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}
