/*
 * Adapts pin calls to a CBaseRenderer, whose m_InterfaceLock also serves as the pin's lock. The
 * order of the two sides is mirrored: the base pin goes first in BeginFlush and CompleteConnect,
 * the renderer first in EndFlush and BreakConnect. The renderer is held by a plain pointer, so it
 * must outlive the pin.
 */
#include "baseclasses/CRendererInputPin.h"

#include "baseclasses/CBaseRenderer.h"

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName)
    : CBaseInputPin(NAME("renderer input pin"), pRenderer, &pRenderer->m_InterfaceLock, phr,
                    pPinName),
      m_pRenderer(pRenderer) {}

// Holding the interface lock across this call would keep BeginFlush out until the sample was done.
HRESULT STDMETHODCALLTYPE CRendererInputPin::Receive(IMediaSample* pMediaSample) {
    return m_pRenderer->Receive(pMediaSample);
}

HRESULT STDMETHODCALLTYPE CRendererInputPin::EndOfStream() {
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    const HRESULT hr = CheckStreaming();
    // A success code other than S_OK also ends the call, before the renderer hears of the end.
    if (hr != S_OK) {
        return hr;
    }
    return m_pRenderer->EndOfStream();
}

HRESULT STDMETHODCALLTYPE CRendererInputPin::BeginFlush() {
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

HRESULT STDMETHODCALLTYPE CRendererInputPin::EndFlush() {
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    const HRESULT hr = m_pRenderer->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) {
        return hr;
    }
    return m_pRenderer->CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::BreakConnect() {
    const HRESULT hr = m_pRenderer->BreakConnect();
    // A renderer that refuses leaves the base pin's connection state untouched.
    if (FAILED(hr)) {
        return hr;
    }
    return CBaseInputPin::BreakConnect();
}
