// The other process of the sink tests; it meets the sink on the filters' fixed channel. Commands:
//   read <count|all>  attach as a reader (waiting for the section), report the format and the
//                     slots' lengths, report "ready <tick>" once the cursor lies before <tick>,
//                     then report every packet and each change of the channel's status, until
//                     <count> packets came or (all) the writer stopped after sending something
//   probe             attach once and report the result, then the format and slots if attached
//   hold              mark every slot held by a reader, report "held <n>", wait to be killed
//   sink              connect a sink of its own in a graph of its own, report the result, wait
//                     to be killed
//   play <rate> [<rate2> <n>]
//                     connect such a sink with 16-bit stereo PCM at <rate> Hz once the channel
//                     can be made, run it, report "playing" (or "failed <result>"), then play 10 ms
//                     samples until killed; with <rate2>, sample <n> carries that rate's type,
//                     reported as "carried <tick>", and the samples go on at that rate
#include "baseclasses/MediaTypeFunctions.h"
#include "channel/CSharedMemory.h"
#include "sink/CTulvaneSink.h"
#include "tests/channel/ChannelTestSupport.h"
#include "tests/sink/ReaderReport.h"
#include "tests/sink/ScriptedSource.h"
#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const WCHAR* const CHANNEL = L"AudioStream1";
constexpr DWORD ATTACH_LIMIT_MS = 20000;
constexpr DWORD IDLE_LIMIT_MS = 30000;
constexpr DWORD KILL_WAIT_MS = 60000;

enum ExitCode { CHILD_PASSED = 0, CHILD_USAGE = 1, CHILD_NO_CHANNEL = 2, CHILD_TIMED_OUT = 3 };

std::string Hex(HRESULT hr) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return sz;
}

std::wstring SlotMutexName(int i) {
    return FullName(CHANNEL) + L"MutexStream" + std::to_wstring(i);
}

void ReportFormat(CSharedMemory& reader) {
    ReportedFormat format;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (reader.GetMediaType(&pmt) == S_OK) {
        if (pmt->cbFormat >= sizeof(WAVEFORMATEX)) {
            WAVEFORMATEX wfx;
            std::memcpy(&wfx, pmt->pbFormat, sizeof wfx);
            format.wFormatTag = wfx.wFormatTag;
            format.nChannels = wfx.nChannels;
            format.nSamplesPerSec = wfx.nSamplesPerSec;
            format.wBitsPerSample = wfx.wBitsPerSample;
            format.nAvgBytesPerSec = wfx.nAvgBytesPerSec;
        }
        DeleteMediaType(pmt);
    }
    format.cbPacket = reader.GetPacketSize();
    format.nSlots = reader.GetSlotCount();
    dv_test::Report(FormatFormatLine(format));
}

// Each slot's ActualLength, read under its mutex as any party reads it.
void ReportSlots() {
    RawSection section = RawSection::Open(CHANNEL);
    std::vector<LONGLONG> lengths;
    if (section.IsValid()) {
        CAMMutex header((FullName(CHANNEL) + L"Mutex").c_str());
        CAMMutexLock headerLock(&header);
        const int nSlots = section.At<std::int32_t>(0);
        for (int i = 0; i < nSlots; ++i) {
            CAMMutex slot(SlotMutexName(i).c_str());
            CAMMutexLock slotLock(&slot);
            lengths.push_back(section.ActualLength(i));
        }
    }
    dv_test::Report(FormatSlotsLine(lengths));
}

void ReportPacket(CSharedStream* pSlot) {
    ReportedPacket packet;
    packet.dwTick = GetTickCount();
    packet.cbLength = pSlot->GetActualLength();
    BYTE* pData = nullptr;
    pSlot->GetPointer(&pData);
    packet.uHash = HashBytes(pData, static_cast<size_t>(packet.cbLength));
    pSlot->GetTime(&packet.rtStart, &packet.rtStop);
    pSlot->GetFlags(&packet.wFlags);
    pSlot->Release();
    dv_test::Report(FormatPacketLine(packet));
}

int ReadPackets(long lCount) {
    CSharedMemory reader;
    const DWORD dwStart = GetTickCount();
    while (reader.OpenExisting(CHANNEL) != S_OK) {
        if (GetTickCount() - dwStart > ATTACH_LIMIT_MS) {
            dv_test::Report("no channel");
            return CHILD_NO_CHANNEL;
        }
        Sleep(1);
    }
    ReportFormat(reader);
    ReportSlots();
    long lGot = 0;
    CSharedStream* pSlot = nullptr;
    if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
        ReportPacket(pSlot);
        ++lGot;
    }
    dv_test::Report("ready " + std::to_string(GetTickCount()));
    std::string lastStatus;
    DWORD dwIdleSince = GetTickCount();
    while (lCount < 0 || lGot < lCount) {
        if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
            ReportPacket(pSlot);
            ++lGot;
            // The first status after a packet is always reported.
            lastStatus.clear();
            dwIdleSince = GetTickCount();
            continue;
        }
        const bool bStopped = reader.IsStopped() != FALSE;
        const std::string status = FormatStatusLine(bStopped, reader.IsWriterPresent() != FALSE);
        if (status != lastStatus) {
            dv_test::Report(status);
            lastStatus = status;
        }
        if (lCount < 0 && lGot > 0 && bStopped && !reader.HasReadableSlot()) {
            break;
        }
        if (GetTickCount() - dwIdleSince > IDLE_LIMIT_MS) {
            dv_test::Report("timeout");
            return CHILD_TIMED_OUT;
        }
        Sleep(1);
    }
    dv_test::Report("done");
    return CHILD_PASSED;
}

int Probe() {
    CSharedMemory reader;
    const HRESULT hr = reader.OpenExisting(CHANNEL);
    dv_test::Report("open " + Hex(hr));
    if (SUCCEEDED(hr)) {
        ReportFormat(reader);
        ReportSlots();
    }
    return CHILD_PASSED;
}

// As if every slot were held by a reader that never lets go.
int HoldSlots() {
    RawSection section = RawSection::Open(CHANNEL);
    if (!section.IsValid()) {
        dv_test::Report("no channel");
        return CHILD_NO_CHANNEL;
    }
    int nSlots = 0;
    {
        CAMMutex header((FullName(CHANNEL) + L"Mutex").c_str());
        CAMMutexLock headerLock(&header);
        nSlots = section.At<std::int32_t>(0);
        for (int i = 0; i < nSlots; ++i) {
            CAMMutex slot(SlotMutexName(i).c_str());
            CAMMutexLock slotLock(&slot);
            section.Put<std::int32_t>(section.SlotOffset(i) + 8, SLOT_READING);
        }
    }
    dv_test::Report("held " + std::to_string(nSlots));
    Sleep(KILL_WAIT_MS);
    return CHILD_TIMED_OUT;
}

// A scripted source and a sink of this process's own, in a graph of its own.
class OwnSinkGraph {
public:
    OwnSinkGraph() : m_hrCom(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~OwnSinkGraph() {
        if (m_pGraph) {
            m_pGraph->Release();
        }
        if (m_pSource) {
            m_pSource->Release();
        }
        if (SUCCEEDED(m_hrCom)) {
            CoUninitialize();
        }
    }
    OwnSinkGraph(const OwnSinkGraph&) = delete;
    OwnSinkGraph& operator=(const OwnSinkGraph&) = delete;

    HRESULT Connect(DWORD dwRate) {
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph));
        if (SUCCEEDED(hr)) {
            m_pSource = new CScriptedSource(&hr);
            m_pSource->AddRef();
        }
        CUnknown* pSink = nullptr;
        if (SUCCEEDED(hr)) {
            pSink = CTulvaneSink::CreateInstance(nullptr, &hr);
        }
        if (FAILED(hr)) {
            return hr;
        }
        IBaseFilter* pSinkFilter = static_cast<CTulvaneSink*>(pSink);
        pSinkFilter->AddRef();
        hr = m_pGraph->AddFilter(m_pSource, L"source");
        if (SUCCEEDED(hr)) {
            hr = m_pGraph->AddFilter(pSinkFilter, L"sink");
        }
        if (SUCCEEDED(hr)) {
            const CMediaType mt = PcmType(dwRate);
            hr = m_pGraph->ConnectDirect(m_pSource->Pin(),
                                         static_cast<CTulvaneSink*>(pSink)->GetPin(0), &mt);
        }
        pSinkFilter->Release();
        return hr;
    }

    HRESULT Run() {
        IMediaControl* pControl = nullptr;
        HRESULT hr =
            m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
        if (SUCCEEDED(hr)) {
            hr = pControl->Run();
            pControl->Release();
        }
        return hr;
    }

    CScriptedPin* Pin() const { return m_pSource->Pin(); }

private:
    HRESULT m_hrCom;
    IGraphBuilder* m_pGraph = nullptr;
    CScriptedSource* m_pSource = nullptr;
};

int ConnectOwnSink() {
    OwnSinkGraph graph;
    const HRESULT hr = graph.Connect(44100);
    dv_test::Report("connected " + Hex(hr));
    // The connection holds the section until this process is killed.
    Sleep(KILL_WAIT_MS);
    return CHILD_TIMED_OUT;
}

// Connects as soon as the channel can be made (an earlier section may still be held by readers
// that have not yet left it), runs, and plays 10 ms samples of the pattern until killed; sample
// iCarry (when not negative) carries the type of dwCarriedRate, the rate from then on.
int PlayOwnSink(DWORD dwRate, DWORD dwCarriedRate, int iCarry) {
    std::unique_ptr<OwnSinkGraph> pGraph;
    HRESULT hr = E_FAIL;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        pGraph = std::make_unique<OwnSinkGraph>();
        hr = pGraph->Connect(dwRate);
        if (SUCCEEDED(hr) || GetTickCount() - dwStart >= ATTACH_LIMIT_MS) {
            break;
        }
        Sleep(10);
    }
    if (SUCCEEDED(hr)) {
        hr = pGraph->Run();
    }
    // Run may answer S_FALSE: the graph is on its way to running.
    dv_test::Report(SUCCEEDED(hr) ? std::string("playing") : "failed " + Hex(hr));
    if (FAILED(hr)) {
        return CHILD_NO_CHANNEL;
    }
    for (int k = 0; GetTickCount() - dwStart < KILL_WAIT_MS; ++k) {
        ScriptedSample sample;
        if (k == iCarry) {
            dwRate = dwCarriedRate;
            sample.pCarried = std::make_shared<const CMediaType>(PcmType(dwRate));
            dv_test::Report("carried " + std::to_string(GetTickCount()));
        }
        sample.lLength = static_cast<LONG>(dwRate * 4 / 100);
        sample.iSeed = k;
        pGraph->Pin()->Push(sample);
        Sleep(10);
    }
    return CHILD_TIMED_OUT;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 3 && command == "read") {
        const std::string count = argv[2];
        return ReadPackets(count == "all" ? -1 : std::atol(count.c_str()));
    }
    if (argc == 2 && command == "probe") {
        return Probe();
    }
    if (argc == 2 && command == "hold") {
        return HoldSlots();
    }
    if (argc == 2 && command == "sink") {
        return ConnectOwnSink();
    }
    if ((argc == 3 || argc == 5) && command == "play") {
        const DWORD dwRate = static_cast<DWORD>(std::atol(argv[2]));
        if (argc == 3) {
            return PlayOwnSink(dwRate, dwRate, -1);
        }
        return PlayOwnSink(dwRate, static_cast<DWORD>(std::atol(argv[3])), std::atoi(argv[4]));
    }
    return CHILD_USAGE;
}
