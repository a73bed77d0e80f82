// The listen graph: the card's source, its capture pin rendered to the default audio output.
#include "panel/window/CListenGraph.h"

#include "tools/card/CardIdentity.h"
#include "tools/console/ResultText.h"

HRESULT CListenGraph::Start(std::wstring* pProblem) {
    Stop();
    auto pGraph = std::make_unique<CGraph>();
    HRESULT hr = pGraph->Create();
    if (FAILED(hr)) {
        *pProblem = L"no filter graph could be made: " + DescribeResult(hr);
        return hr;
    }
    CComPointer<IBaseFilter> pSource;
    hr = CoCreateInstance(CLSID_CardSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          pSource.ReceiveVoid());
    if (FAILED(hr)) {
        *pProblem = L"the card's capture filter cannot be made: " + DescribeResult(hr);
        return hr;
    }
    hr = pGraph->Add(pSource.Get(), CARD_NAME);
    const CComPointer<IPin> pPin = CGraph::FindPin(pSource.Get(), PINDIR_OUTPUT);
    if (SUCCEEDED(hr) && !pPin) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        hr = pGraph->Render(pPin.Get());
        if (FAILED(hr)) {
            // The usual cause: a card that waits for a player offers no format before one.
            *pProblem = L"the card's audio cannot be played here (" + DescribeResult(hr) +
                        L"); with nothing playing, the card offers audio only when it is kept on";
            return hr;
        }
    }
    if (SUCCEEDED(hr)) {
        hr = pGraph->Run();
    }
    if (FAILED(hr)) {
        *pProblem = L"the listen graph does not run: " + DescribeResult(hr);
        return hr;
    }
    m_pGraph = std::move(pGraph);
    return S_OK;
}

void CListenGraph::Stop() {
    // CGraph stops the graph as it goes; its filters go with it.
    m_pGraph.reset();
}

bool CListenGraph::StillRunning(std::wstring* pProblem) {
    if (!m_pGraph) {
        return false;
    }
    LONG lCode = 0;
    LONG_PTR lParam1 = 0;
    while (m_pGraph->NextEvent(&lCode, &lParam1)) {
        if (lCode == EC_ERRORABORT || lCode == EC_USERABORT || lCode == EC_COMPLETE) {
            *pProblem = lCode == EC_ERRORABORT
                            ? L"listening ended: " + DescribeResult(static_cast<HRESULT>(lParam1))
                            : L"listening ended";
            Stop();
            return false;
        }
    }
    return true;
}
