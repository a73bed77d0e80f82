/*
 * Builds a DirectShow graph around two filters, joins the given pins, and starts and stops the
 * streaming. Connect has to come first, since it fetches the control interface that Run and Stop
 * work through; until then both answer E_UNEXPECTED. The destructor stops the graph before it lets
 * go of it.
 */
#include "bench/filters/CBenchGraph.h"

CBenchGraph::~CBenchGraph() {
    if (m_pControl != nullptr) {
        m_pControl->Stop();
        m_pControl->Release();
    }
    if (m_pGraph != nullptr) {
        m_pGraph->Release();
    }
}

HRESULT CBenchGraph::Connect(IBaseFilter* pUpstream, IPin* pOut, IBaseFilter* pDownstream,
                             IPin* pIn, const AM_MEDIA_TYPE* pmt) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_pGraph->AddFilter(pUpstream, L"upstream");
    if (SUCCEEDED(hr)) {
        hr = m_pGraph->AddFilter(pDownstream, L"downstream");
    }
    // After the filters are in: the graph gives its filters its clock as they are added.
    if (SUCCEEDED(hr) && !m_bClocked) {
        hr = RemoveClock();
    }
    // ConnectDirect puts no other filter between the pins, so pins that cannot agree on a type
    // fail here.
    return SUCCEEDED(hr) ? m_pGraph->ConnectDirect(pOut, pIn, pmt) : hr;
}

// A null sync source set on the graph itself makes the graph manager run without a clock.
HRESULT CBenchGraph::RemoveClock() {
    IMediaFilter* pGraphFilter = nullptr;
    HRESULT hr =
        m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pGraphFilter));
    if (SUCCEEDED(hr)) {
        hr = pGraphFilter->SetSyncSource(nullptr);
        pGraphFilter->Release();
    }
    return hr;
}

HRESULT CBenchGraph::Run() {
    return m_pControl != nullptr ? m_pControl->Run() : E_UNEXPECTED;
}

HRESULT CBenchGraph::Stop() {
    return m_pControl != nullptr ? m_pControl->Stop() : E_UNEXPECTED;
}
