// One filter graph of the system's filter graph manager: adding, connecting, running and stopping.
#include "tools/filters/CGraph.h"

// This also runs when Create failed or was not called; Stop then finds no control interface and
// returns S_OK.
CGraph::~CGraph() {
    Stop();
}

// Each step runs only if the one before succeeded. After a failure Stop, NextEvent and EventHandle
// still work, since they test their pointers; Add, Connect, Render and Run do not, and need a
// Create that succeeded.
HRESULT CGraph::Create() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, m_pGraph.ReceiveVoid());
    if (SUCCEEDED(hr)) {
        hr = m_pGraph.QueryInto(IID_IMediaControl, &m_pControl);
    }
    if (SUCCEEDED(hr)) {
        hr = m_pGraph.QueryInto(IID_IMediaEvent, &m_pEvents);
    }
    return hr;
}

HRESULT CGraph::Add(IBaseFilter* pFilter, const wchar_t* pszName) {
    return m_pGraph->AddFilter(pFilter, pszName);
}

HRESULT CGraph::Connect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt) {
    // ConnectDirect puts no other filter between the pins, so they must agree on a type
    // themselves; Render may add filters.
    return m_pGraph->ConnectDirect(pOut, pIn, pmt);
}

HRESULT CGraph::Render(IPin* pOut) {
    return m_pGraph->Render(pOut);
}

HRESULT CGraph::Run() {
    return m_pControl->Run();
}

HRESULT CGraph::Stop() {
    return m_pControl ? m_pControl->Stop() : S_OK;
}

bool CGraph::NextEvent(LONG* plCode, LONG_PTR* plParam1) {
    LONG_PTR lParam2 = 0;
    // The timeout of 0 makes this a poll: an empty queue returns at once with a code other than
    // S_OK.
    if (!m_pEvents || m_pEvents->GetEvent(plCode, plParam1, &lParam2, 0) != S_OK) {
        return false;
    }
    // The events the commands act on carry plain values, which stay valid once freed.
    m_pEvents->FreeEventParams(*plCode, *plParam1, lParam2);
    return true;
}

HANDLE CGraph::EventHandle() const {
    OAEVENT hEvent = 0;
    if (!m_pEvents || FAILED(m_pEvents->GetEventHandle(&hEvent))) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(hEvent);
}

CComPointer<IPin> CGraph::FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction) {
    CComPointer<IEnumPins> pPins;
    if (FAILED(pFilter->EnumPins(pPins.Receive()))) {
        return CComPointer<IPin>();
    }
    CComPointer<IPin> pPin;
    while (pPins->Next(1, pPin.Receive(), nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        // A pin that cannot tell its direction is passed over, and the search goes on with the
        // next.
        if (SUCCEEDED(pPin->QueryDirection(&pinDirection)) && pinDirection == direction) {
            return pPin;
        }
    }
    return CComPointer<IPin>();
}
