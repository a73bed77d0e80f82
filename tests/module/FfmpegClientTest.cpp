// A real capture program, ffmpeg with its DirectShow input, finding the registered card, the
// format a graph of ours plays into it and the formats it may choose.
#include "tests/filters/TestPushSource.h"
#include "tests/module/ModuleClasses.h"
#include "tests/module/RegSvr32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace dv_test;

namespace {

// How ffmpeg lists the card among the audio devices.
const char kListedCard[] = "\"Dravenholt Virtual Audio Card\"";

ProgramRun RunFfmpeg(const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> command = {L"-hide_banner", L"-f", L"dshow"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(HostFileForWindows(DV_FFMPEG), command, 120000);
}

// Only the finish is checked, not the exit code: the option asks for the list instead of a
// capture, so "dummy" need not name a device.
std::string ListedAudioDevices() {
    const ProgramRun run = RunFfmpeg({L"-list_devices", L"true", L"-i", L"dummy"});
    EXPECT_TRUE(run.bFinished);
    return run.output;
}

// A player's graph: the test push source playing an endless stereo 16-bit 44.1 kHz stream into
// the card's sink, created through COM from the registered module.
class PlayGraph {
public:
    PlayGraph() {
        HRESULT hr = S_OK;
        m_pSource = new CTestPushSource(&hr);
        // This reference keeps the source alive whether or not a graph ever takes it, and the
        // destructor gives it back.
        m_pSource->AddRef();
        m_pSource->Pin()->m_iSamplesPerRun = -1;
        // A source that failed to construct keeps its own error, and no graph is built around it.
        m_hr = FAILED(hr) ? hr : Build();
    }
    ~PlayGraph() {
        // Stopping comes before the releases so that no samples are still flowing while the
        // filters go. The null checks cover a Build that ended early; the source always exists.
        if (m_pControl != nullptr) {
            m_pControl->Stop();
            m_pControl->Release();
        }
        if (m_pSink != nullptr) {
            m_pSink->Release();
        }
        if (m_pGraph != nullptr) {
            m_pGraph->Release();
        }
        m_pSource->Release();
    }
    HRESULT Result() const { return m_hr; }

private:
    // Each step runs only while the ones before it succeeded. The first failure falls through to
    // the return, and what was created by then is left to the destructor.
    HRESULT Build() {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph));
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(kSinkClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&m_pSink));
        }
        if (SUCCEEDED(hr)) {
            hr = m_pGraph->AddFilter(m_pSource, L"Player");
        }
        if (SUCCEEDED(hr)) {
            hr = m_pGraph->AddFilter(m_pSink, kSinkName);
        }
        IPin* pIn = nullptr;
        if (SUCCEEDED(hr)) {
            hr = m_pSink->FindPin(L"In", &pIn);
        }
        if (SUCCEEDED(hr)) {
            // A direct connection puts no converter between the pins, so the sink receives the
            // source's own format.
            hr = m_pGraph->ConnectDirect(m_pSource->Pin(), pIn, nullptr);
            pIn->Release();
        }
        if (SUCCEEDED(hr)) {
            hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl));
        }
        // Run may return S_FALSE while the graph is still changing state, which counts as success
        // here.
        return SUCCEEDED(hr) ? m_pControl->Run() : hr;
    }

    HRESULT m_hr;
    CTestPushSource* m_pSource = nullptr;
    IBaseFilter* m_pSink = nullptr;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
};

class FfmpegClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(INVALID_FILE_ATTRIBUTES,
                  GetFileAttributesW(HostFileForWindows(DV_FFMPEG).c_str()))
            << "scripts/install-deps installs ffmpeg.exe at " << DV_FFMPEG;
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override {
        RunRegSvr32(true);
        CoUninitialize();
    }
};

TEST_F(FfmpegClientTest, ListsTheCardWithThePlayedAndTheChoosableFormatsWhileItIsRegistered) {
    const ProgramRun registered = RunRegSvr32(false);
    ASSERT_TRUE(registered.bFinished && registered.dwExitCode == 0) << registered.output;
    const std::string listed = ListedAudioDevices();
    EXPECT_NE(std::string::npos, listed.find(kListedCard)) << listed;

    {
        PlayGraph player;
        ASSERT_TRUE(SUCCEEDED(player.Result())) << std::hex << player.Result();
        const ProgramRun options =
            RunFfmpeg({L"-list_options", L"true", L"-i", L"audio=Dravenholt Virtual Audio Card"});
        ASSERT_TRUE(options.bFinished);
        // The format the sink published first, then its rate in other sizes and the formats a
        // recorder may choose, with their ranges.
        const std::regex listed("min ch=2 bits=16 rate= *44100 max ch=2 bits=16 rate= *44100\\s+"
                                ".*min ch=1 bits=16 rate= *44100 max ch=2 bits=32 rate= *44100\\s+"
                                ".*min ch=1 bits=16 rate= *8000 max ch=2 bits=32 rate= *8000");
        EXPECT_TRUE(std::regex_search(options.output, listed)) << options.output;
    }

    const ProgramRun unregistered = RunRegSvr32(true);
    ASSERT_TRUE(unregistered.bFinished && unregistered.dwExitCode == 0) << unregistered.output;
    const std::string gone = ListedAudioDevices();
    EXPECT_EQ(std::string::npos, gone.find(kListedCard)) << gone;
}

// ffmpeg asks for 20 ms buffers through IAMBufferNegotiation: every packet it gets is a sample of
// at most 20 ms (3,528 bytes of 44.1 kHz 16-bit stereo), and whole ones are exactly that, where
// without the suggestion they would be 10 ms.
TEST_F(FfmpegClientTest, AskedFor20MsBuffersItGetsSamplesOfAtMost20Ms) {
    const ProgramRun registered = RunRegSvr32(false);
    ASSERT_TRUE(registered.bFinished && registered.dwExitCode == 0) << registered.output;
    PlayGraph player;
    ASSERT_TRUE(SUCCEEDED(player.Result())) << std::hex << player.Result();
    const ProgramRun run =
        RunFfmpeg({L"-audio_buffer_size", L"20", L"-i", L"audio=Dravenholt Virtual Audio Card",
                   L"-t", L"1", L"-c:a", L"copy", L"-f", L"framecrc", L"-"});
    ASSERT_TRUE(run.bFinished) << run.output;
    // framecrc's lines: stream, dts, pts, duration, size, checksum.
    const std::regex packet("(^|\\n)0, +-?[0-9]+, +-?[0-9]+, +[0-9]+, +([0-9]+), 0x");
    size_t nPackets = 0;
    unsigned long cbLargest = 0;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), packet);
         it != std::sregex_iterator(); ++it) {
        const unsigned long cb = std::stoul((*it)[2].str());
        EXPECT_LE(cb, 3528u) << "packet " << nPackets;
        cbLargest = std::max(cbLargest, cb);
        ++nPackets;
    }
    EXPECT_GE(nPackets, 25u) << run.output;
    EXPECT_EQ(3528u, cbLargest) << run.output;
}

} // namespace
