// What a running source costs while there is nothing to read. It runs a capture graph with a
// writer process and announces each phase on its standard output, so that a script can read
// this process's CPU time (and the Wine server's) from the proc filesystem at each line:
//   source_idle_probe <seconds>
//   "idle <phase>" when a phase starts, "done <phase>" when it ends, for the phases
//   writer-idle (attached, running, sending nothing), writer-stopped (attached, stopped),
//   no-writer (no channel at all) and plain-writer-idle (a writer that knows only the wire format
//   and gives no wake-up, running and sending nothing); then the same with the card set to play
//   silence while idle, prefixed "silence-" (the user's setting is put back afterwards).
#include "settings/CIdleSettings.h"
#include "settings/CSettingsKey.h"
#include "source/CTulvaneSource.h"
#include "tests/source/CaptureRenderer.h"
#include "tests/source/ChannelWriter.h"

#include <cstdio>
#include <string>

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

void Phase(const std::string& name, DWORD dwMs) {
    dv_test::Report("idle " + name);
    Sleep(dwMs);
    dv_test::Report("done " + name);
}

// The four phases of a writer, from a running graph and a writer that is made here; the writer
// is closed at the end.
int WriterPhases(const std::string& prefix, ChannelWriter& writer, DWORD dwMs) {
    if (!writer.WaitForReader()) {
        return Fail("no capture: " + writer.Answer());
    }
    Phase(prefix + "writer-idle", dwMs);
    if (!writer.Stop()) {
        return Fail("writer: " + writer.Answer());
    }
    Phase(prefix + "writer-stopped", dwMs);
    if (!writer.Close()) {
        return Fail("writer: " + writer.Answer());
    }
    Phase(prefix + "no-writer", dwMs);
    if (!writer.CreatePlain(TestFormat::Pcm(44100, 2, 16), 176400) || !writer.WaitForReader()) {
        return Fail("plain writer: " + writer.Answer());
    }
    Phase(prefix + "plain-writer-idle", dwMs);
    if (!writer.Close()) {
        return Fail("writer: " + writer.Answer());
    }
    return 0;
}

// The user's WhenIdle for the probe's length.
class WhenIdleScope {
public:
    explicit WhenIdleScope(LPCWSTR pszMode) : m_key(HKEY_CURRENT_USER) {
        m_bHad = m_key.ReadString(CIdleSettings::WHEN_IDLE, &m_old) != FALSE;
        m_key.WriteString(CIdleSettings::WHEN_IDLE, pszMode);
    }
    ~WhenIdleScope() {
        if (m_bHad) {
            m_key.WriteString(CIdleSettings::WHEN_IDLE, m_old);
        } else {
            m_key.Delete(CIdleSettings::WHEN_IDLE);
        }
    }
    WhenIdleScope(const WhenIdleScope&) = delete;
    WhenIdleScope& operator=(const WhenIdleScope&) = delete;

private:
    CSettingsKey m_key;
    std::wstring m_old;
    bool m_bHad = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Fail("usage: source_idle_probe <seconds>");
    }
    const DWORD dwMs = static_cast<DWORD>(std::stoul(argv[1]) * 1000);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ChannelWriter writer;
    if (!writer.Create(TestFormat::Pcm(44100, 2, 16), 176400)) {
        return Fail("writer: " + writer.Answer());
    }
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    if (pUnknown == nullptr || FAILED(hr)) {
        return Fail("no source filter");
    }
    IBaseFilter* pSource = nullptr;
    pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pSource));
    auto* pRenderer = new CCaptureRenderer(&hr);
    pRenderer->AddRef();
    IGraphBuilder* pGraph = nullptr;
    IMediaControl* pControl = nullptr;
    IMediaFilter* pGraphFilter = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraph)))) {
        return Fail("no filter graph");
    }
    pGraph->AddFilter(pSource, L"source");
    pGraph->AddFilter(pRenderer, L"renderer");
    pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pGraphFilter));
    pGraphFilter->SetSyncSource(nullptr);
    pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
    IPin* pOut = static_cast<CTulvaneSource*>(pUnknown)->GetPin(0);
    int iResult = 0;
    {
        WhenIdleScope waiting(L"wait");
        if (FAILED(pGraph->ConnectDirect(pOut, pRenderer->Pin(), nullptr)) ||
            FAILED(pControl->Run())) {
            return Fail("no capture: " + writer.Answer());
        }
        iResult = WriterPhases("", writer, dwMs);
    }
    if (iResult == 0) {
        // A stopped source reads the setting again when it runs.
        pControl->Stop();
        WhenIdleScope silent(L"silence");
        if (!writer.Create(TestFormat::Pcm(44100, 2, 16), 176400) || FAILED(pControl->Run())) {
            return Fail("silence: " + writer.Answer());
        }
        iResult = WriterPhases("silence-", writer, dwMs);
    }
    if (iResult != 0) {
        return iResult;
    }
    // The measuring script reads this process's CPU time when it sees the last "done".
    Sleep(500);
    pControl->Stop();
    pControl->Release();
    pGraphFilter->Release();
    pGraph->Release();
    pSource->Release();
    pRenderer->Release();
    CoUninitialize();
    return 0;
}
