// What a running sink costs while nothing reaches it, beside two baselines: a running graph
// with no filter at all, and the same graph as the sink's with the system's own Null Renderer
// in the sink's place. A push source that sends nothing feeds the renderers; every graph runs
// on one system clock. Each phase is announced on the standard output, so that scripts/bench
// can read this process's CPU time (and the Wine server's) at each line:
//   sink_idle_probe <seconds>
//   "idle <phase>" when a phase starts, "done <phase>" at its end, for the phases empty-graph,
//   null-renderer-receiving-nothing (only where the system has a Null Renderer) and
//   sink-receiving-nothing.
// A renderer completes its pause with its first sample, so no graph here gets past the pause
// to running; a graph manager that waits for that completion pays for its wait in every phase
// but the empty graph's.
#include "sink/CTulvaneSink.h"
#include "tests/sink/ScriptedSource.h"
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The system's Null Renderer (qedit), {C1F400A4-3F08-11D3-9F0B-006008039E37}.
const GUID CLSID_NullRenderer = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

int Fail(const char* pszWhat, HRESULT hr) {
    std::fprintf(stderr, "%s: 0x%08lx\n", pszWhat, static_cast<unsigned long>(hr));
    return 1;
}

IGraphBuilder* NewGraph(IReferenceClock* pClock) {
    IGraphBuilder* pGraph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraph)))) {
        return nullptr;
    }
    IMediaFilter* pGraphFilter = nullptr;
    if (FAILED(pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pGraphFilter))) ||
        FAILED(pGraphFilter->SetSyncSource(pClock))) {
        pGraph->Release();
        pGraph = nullptr;
    }
    if (pGraphFilter != nullptr) {
        pGraphFilter->Release();
    }
    return pGraph;
}

// Runs the graph for dwMs as phase pszPhase.
int RunIdle(IGraphBuilder* pGraph, const char* pszPhase, DWORD dwMs) {
    IMediaControl* pControl = nullptr;
    HRESULT hr = pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
    if (FAILED(hr)) {
        return Fail("no media control", hr);
    }
    hr = pControl->Run();
    if (SUCCEEDED(hr)) {
        dv_test::Report(std::string("idle ") + pszPhase);
        Sleep(dwMs);
        dv_test::Report(std::string("done ") + pszPhase);
        // The measuring script reads this process's CPU time when it sees the "done".
        Sleep(500);
        pControl->Stop();
    }
    pControl->Release();
    return FAILED(hr) ? Fail("cannot run", hr) : 0;
}

int RunEmptyGraph(IReferenceClock* pClock, DWORD dwMs) {
    IGraphBuilder* pGraph = NewGraph(pClock);
    if (pGraph == nullptr) {
        return Fail("no filter graph", E_FAIL);
    }
    const int code = RunIdle(pGraph, "empty-graph", dwMs);
    pGraph->Release();
    return code;
}

// The push source that sends nothing, connected to pRenderer's first pin, run for dwMs.
int RunIdleRenderer(IReferenceClock* pClock, IBaseFilter* pRenderer, const char* pszPhase,
                    DWORD dwMs) {
    IGraphBuilder* pGraph = NewGraph(pClock);
    if (pGraph == nullptr) {
        return Fail("no filter graph", E_FAIL);
    }
    HRESULT hr = S_OK;
    auto* pSource = new CScriptedSource(&hr);
    pSource->AddRef();
    IPin* pIn = nullptr;
    IEnumPins* pPins = nullptr;
    if (SUCCEEDED(hr)) {
        hr = pRenderer->EnumPins(&pPins);
    }
    if (SUCCEEDED(hr)) {
        hr = pPins->Next(1, &pIn, nullptr) == S_OK ? S_OK : E_FAIL;
        pPins->Release();
    }
    const CMediaType mt = PcmType(44100);
    if (SUCCEEDED(hr)) {
        hr = pGraph->AddFilter(pSource, L"source");
    }
    if (SUCCEEDED(hr)) {
        hr = pGraph->AddFilter(pRenderer, L"renderer");
    }
    if (SUCCEEDED(hr)) {
        hr = pGraph->ConnectDirect(pSource->Pin(), pIn, &mt);
    }
    const int code = SUCCEEDED(hr) ? RunIdle(pGraph, pszPhase, dwMs) : Fail("cannot connect", hr);
    if (pIn != nullptr) {
        pIn->Release();
    }
    pGraph->Release();
    pSource->Release();
    return code;
}

int RunIdleSink(IReferenceClock* pClock, DWORD dwMs) {
    HRESULT hr = S_OK;
    CUnknown* pSink = CTulvaneSink::CreateInstance(nullptr, &hr);
    if (pSink == nullptr || FAILED(hr)) {
        delete pSink;
        return Fail("no sink", hr);
    }
    auto* pSinkFilter = static_cast<CTulvaneSink*>(pSink);
    pSinkFilter->AddRef();
    const int code = RunIdleRenderer(pClock, pSinkFilter, "sink-receiving-nothing", dwMs);
    pSinkFilter->Release();
    return code;
}

// The system's own Null Renderer in the sink's place, where the system has one (not our
// stand-in): what the graph manager spends on any renderer that no sample reaches.
int RunIdleNullRenderer(IReferenceClock* pClock, DWORD dwMs) {
    IBaseFilter* pNull = nullptr;
    if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&pNull)))) {
        return 0;
    }
    const int code = RunIdleRenderer(pClock, pNull, "null-renderer-receiving-nothing", dwMs);
    pNull->Release();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sink_idle_probe <seconds>\n");
        return 1;
    }
    const DWORD dwMs = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10) * 1000);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IReferenceClock* pClock = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IReferenceClock, reinterpret_cast<void**>(&pClock));
    int code = FAILED(hr) ? Fail("no system clock", hr) : RunEmptyGraph(pClock, dwMs);
    if (code == 0) {
        code = RunIdleNullRenderer(pClock, dwMs);
    }
    if (code == 0) {
        code = RunIdleSink(pClock, dwMs);
    }
    if (pClock != nullptr) {
        pClock->Release();
    }
    CoUninitialize();
    return code;
}
