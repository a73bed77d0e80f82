// A player process for the tests: plays a WAV file into the card's sink, created through COM
// from the registered module, as a user's player program would, and reports its progress.
//
//   player_child FILE.wav [--untidy] [--tool-upstream]
//
// Under Wine the sink's upstream is the system's own File Source and WAVE Parser
// (AddSourceFilter, then Connect to the sink's "In" pin). Natively, whose runtime has no file
// source, and under Wine with --tool-upstream, it is the vacard tool's player filter reading the
// file, connected directly. The graph runs to EC_COMPLETE and is stopped. By default everything
// is then released and COM uninitialised; with --untidy the program returns from main with the
// graph alive, as many players do.
//
// Lines on standard output, each as it happens (times are GetTickCount values, in ms):
//   connected <tick>     the upstream is connected to the sink (the channel is made)
//   running              the graph runs
//   complete <tick>      EC_COMPLETE came
//   stopped              the graph is stopped
//   released             (tidy only) every reference is released and COM uninitialised
//   failed <step> <hr>   a step failed; the program exits with 2 (3 when the play took too long)
// Exit code 0 when the file was played, 1 for a wrong command line.
#include "platform/com.h"
#include "platform/directshow.h"
#include "tests/support/ChildProcess.h"
#include "tools/card/CardIdentity.h"
#include "tools/com/ComPointer.h"
#include "tools/console/Text.h"

#include "tools/filters/CGraph.h"
#include "tools/filters/CPlaySource.h"
#include "tools/wav/CWavReader.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

enum ExitCode { PLAYED = 0, USAGE = 1, FAILED_STEP = 2, TOO_LONG = 3 };

// However long the file, a test's play ends well within this.
constexpr LONG COMPLETE_LIMIT_MS = 60000;

std::string Hex(HRESULT hr) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return sz;
}

int Fail(const char* step, HRESULT hr) {
    dv_test::Report(std::string("failed ") + step + " " + Hex(hr));
    return FAILED_STEP;
}

// What the program holds while it plays; an untidy exit leaves all of it alive.
struct Player {
    CComPointer<IGraphBuilder> pGraph;
    CComPointer<IMediaControl> pControl;
    CComPointer<IMediaEvent> pEvents;
    CComPointer<IBaseFilter> pSink;
    CComPointer<IBaseFilter> pUpstream;
};

// The upstream filter, added to the graph, with its output pin.
HRESULT AddUpstream(Player& player, const std::wstring& path, bool bToolUpstream,
                    CComPointer<IPin>* ppOut) {
    HRESULT hr = S_OK;
    if (!bToolUpstream) {
        hr = player.pGraph->AddSourceFilter(path.c_str(), L"file", player.pUpstream.Receive());
    } else {
        std::unique_ptr<CWavReader> pReader(new CWavReader);
        std::wstring problem;
        if (!pReader->Open(path, &problem)) {
            dv_test::Report("problem " + ToUtf8(problem));
            return E_FAIL;
        }
        auto* pSource = new CPlaySource(std::move(pReader), false, -1, &hr);
        player.pUpstream.Attach(pSource);
        if (SUCCEEDED(hr)) {
            hr = player.pGraph->AddFilter(pSource, L"player");
        }
    }
    if (SUCCEEDED(hr)) {
        *ppOut = CGraph::FindPin(player.pUpstream.Get(), PINDIR_OUTPUT);
        hr = *ppOut ? S_OK : E_FAIL;
    }
    return hr;
}

int Play(Player& player, const std::wstring& path, bool bToolUpstream) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, player.pGraph.ReceiveVoid());
    if (SUCCEEDED(hr)) {
        hr = player.pGraph.QueryInto(IID_IMediaControl, &player.pControl);
    }
    if (SUCCEEDED(hr)) {
        hr = player.pGraph.QueryInto(IID_IMediaEvent, &player.pEvents);
    }
    if (FAILED(hr)) {
        return Fail("graph", hr);
    }
    hr = CoCreateInstance(CLSID_CardSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          player.pSink.ReceiveVoid());
    if (SUCCEEDED(hr)) {
        hr = player.pGraph->AddFilter(player.pSink.Get(), CARD_SINK_NAME);
    }
    if (FAILED(hr)) {
        return Fail("sink", hr);
    }
    CComPointer<IPin> pSinkIn = CGraph::FindPin(player.pSink.Get(), PINDIR_INPUT);
    CComPointer<IPin> pOut;
    if (!pSinkIn || FAILED(hr = AddUpstream(player, path, bToolUpstream, &pOut))) {
        return Fail("upstream", pSinkIn ? hr : E_FAIL);
    }
    if (FAILED(hr = player.pGraph->Connect(pOut.Get(), pSinkIn.Get()))) {
        return Fail("connect", hr);
    }
    dv_test::Report("connected " + std::to_string(GetTickCount()));
    if (FAILED(hr = player.pControl->Run())) {
        return Fail("run", hr);
    }
    dv_test::Report("running");
    LONG lCode = 0;
    hr = player.pEvents->WaitForCompletion(COMPLETE_LIMIT_MS, &lCode);
    if (hr == VFW_E_WRONG_STATE || hr == E_ABORT) {
        player.pControl->Stop();
        dv_test::Report("failed complete " + Hex(hr));
        return TOO_LONG;
    }
    if (FAILED(hr) || lCode != EC_COMPLETE) {
        player.pControl->Stop();
        return Fail("complete", FAILED(hr) ? hr : E_FAIL);
    }
    dv_test::Report("complete " + std::to_string(GetTickCount()));
    if (FAILED(hr = player.pControl->Stop())) {
        return Fail("stop", hr);
    }
    dv_test::Report("stopped");
    return PLAYED;
}

} // namespace

int main(int argc, char** argv) {
    bool bUntidy = false;
    // Natively the runtime has no file source.
#ifdef _WIN32
    bool bToolUpstream = false;
#else
    bool bToolUpstream = true;
#endif
    std::wstring path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--untidy") {
            bUntidy = true;
        } else if (arg == "--tool-upstream") {
            bToolUpstream = true;
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = FromUtf8(arg);
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: player_child FILE.wav [--untidy] [--tool-upstream]\n");
        return USAGE;
    }
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hrCom)) {
        return Fail("com", hrCom);
    }
    // An untidy exit never deletes it, so nothing of the graph is released; held from here it
    // stays reachable, which is no leak to a leak checker at exit.
    static Player* pPlayer = nullptr;
    pPlayer = new Player;
    const int code = Play(*pPlayer, path, bToolUpstream);
    if (bUntidy) {
        return code;
    }
    delete pPlayer;
    CoUninitialize();
    if (code == PLAYED) {
        dv_test::Report("released");
    }
    return code;
}
