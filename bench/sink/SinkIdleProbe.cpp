// What a running sink costs while nothing reaches it: a graph of a push source that sends
// nothing and the sink, run on the graph's clock, announced on the standard output so that
// scripts/bench can read this process's CPU time (and the Wine server's) at each line:
//   sink_idle_probe <seconds>
//   "idle sink-receiving-nothing" when the phase starts, "done sink-receiving-nothing" at its end.
#include "sink/CTulvaneSink.h"
#include "tests/sink/ScriptedSource.h"
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* pszWhat, HRESULT hr) {
    std::fprintf(stderr, "%s: 0x%08lx\n", pszWhat, static_cast<unsigned long>(hr));
    return 1;
}

// Runs the connected graph for dwMs with nothing sent.
int RunIdle(IGraphBuilder* pGraph, DWORD dwMs) {
    IMediaControl* pControl = nullptr;
    HRESULT hr = pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
    if (FAILED(hr)) {
        return Fail("no media control", hr);
    }
    hr = pControl->Run();
    if (SUCCEEDED(hr)) {
        dv_test::Report("idle sink-receiving-nothing");
        Sleep(dwMs);
        dv_test::Report("done sink-receiving-nothing");
        // The measuring script reads this process's CPU time when it sees the "done".
        Sleep(500);
        pControl->Stop();
    }
    pControl->Release();
    return FAILED(hr) ? Fail("cannot run", hr) : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sink_idle_probe <seconds>\n");
        return 1;
    }
    const DWORD dwMs = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10) * 1000);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IGraphBuilder* pGraph = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&pGraph));
    if (FAILED(hr)) {
        return Fail("no filter graph", hr);
    }
    auto* pSource = new CScriptedSource(&hr);
    pSource->AddRef();
    CUnknown* pSink = SUCCEEDED(hr) ? CTulvaneSink::CreateInstance(nullptr, &hr) : nullptr;
    int code = 1;
    if (pSink != nullptr && SUCCEEDED(hr)) {
        auto* pSinkFilter = static_cast<CTulvaneSink*>(pSink);
        pSinkFilter->AddRef();
        const CMediaType mt = PcmType(44100);
        hr = pGraph->AddFilter(pSource, L"source");
        if (SUCCEEDED(hr)) {
            hr = pGraph->AddFilter(pSinkFilter, L"sink");
        }
        if (SUCCEEDED(hr)) {
            hr = pGraph->ConnectDirect(pSource->Pin(), pSinkFilter->GetPin(0), &mt);
        }
        code = SUCCEEDED(hr) ? RunIdle(pGraph, dwMs) : Fail("cannot connect", hr);
        pSinkFilter->Release();
    } else {
        Fail("no sink", hr);
    }
    pGraph->Release();
    pSource->Release();
    CoUninitialize();
    return code;
}
