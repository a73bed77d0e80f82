#include "tests/sink/SinkGraphTest.h"

#include "baseclasses/CRendererInputPin.h"
#include "tests/channel/PacketPattern.h"

#include <vector>

namespace {

constexpr DWORD HELPER_START_MS = 20000;
const char* const HELPER = "sink_child";

// The channel's tick stamps are compared as the writer's and the reader's ticks; processes may
// see the tick count a step apart.
void WaitForTick(DWORD dwTick) {
    while (static_cast<std::int32_t>(GetTickCount() - dwTick) < 0) {
        Sleep(1);
    }
}

} // namespace

std::uint32_t PatternHash(int iSeed, LONG cb) {
    std::vector<BYTE> data(static_cast<size_t>(cb));
    for (LONG i = 0; i < cb; ++i) {
        data[static_cast<size_t>(i)] = PatternByte(iSeed, static_cast<UINT>(i));
    }
    return HashBytes(data.data(), data.size());
}

void SinkGraphTest::SetUp() {
    m_lBaseline = CBaseObject::ObjectsActive();
    m_hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph)));
    ASSERT_EQ(S_OK,
              m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter,
                                             reinterpret_cast<void**>(&m_pGraphFilter)));
    HRESULT hr = S_OK;
    m_pSink = static_cast<CTulvaneSink*>(CTulvaneSink::CreateInstance(nullptr, &hr));
    ASSERT_EQ(S_OK, hr);
    m_pSink->AddRef();
    m_pSource = new CScriptedSource(&hr);
    m_pSource->AddRef();
    ASSERT_EQ(S_OK, hr);
    m_pOut = m_pSource->Pin();
    m_pIn = m_pSink->GetPin(0);
    ASSERT_NE(nullptr, m_pIn);
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSource, L"source"));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSink, L"sink"));
}

void SinkGraphTest::TearDown() {
    if (m_pControl) {
        m_pControl->Stop();
        m_pControl->Release();
    }
    if (m_pEvent) {
        m_pEvent->Release();
    }
    if (m_pGraphFilter) {
        m_pGraphFilter->Release();
    }
    // Releasing the graph removes the filters, which disconnects them.
    if (m_pGraph) {
        EXPECT_EQ(0u, m_pGraph->Release());
    }
    if (m_pSource) {
        EXPECT_EQ(0u, m_pSource->Release());
    }
    if (m_pSink) {
        EXPECT_EQ(0u, m_pSink->Release());
    }
    EXPECT_EQ(m_lBaseline, CBaseObject::ObjectsActive());
    if (SUCCEEDED(m_hrCom)) {
        CoUninitialize();
    }
}

HRESULT SinkGraphTest::Connect(const CMediaType& mt) {
    m_pOut->Offer(mt);
    return m_pGraph->ConnectDirect(m_pOut, m_pIn, &mt);
}

void SinkGraphTest::RunWithoutClock() {
    ASSERT_EQ(S_OK, m_pGraphFilter->SetSyncSource(nullptr));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
}

HRESULT SinkGraphTest::Stop() {
    return m_pControl->Stop();
}

void SinkGraphTest::Deliver(const ScriptedSample& sample) {
    const size_t cBefore = m_pOut->Results().size();
    m_pOut->Push(sample);
    ASSERT_TRUE(m_pOut->WaitForDelivered(cBefore + 1, 5000));
}

size_t CountOf(const std::vector<GraphEvent>& events, LONG lCode) {
    size_t n = 0;
    for (const GraphEvent& event : events) {
        n += event.lCode == lCode ? 1 : 0;
    }
    return n;
}

std::vector<GraphEvent> SinkGraphTest::TakeEvents() {
    std::vector<GraphEvent> events;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // Under Wine GetEvent on an empty queue answers at once whatever its time-out.
    while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        events.push_back({code, param1});
        m_pEvent->FreeEventParams(code, param1, param2);
    }
    return events;
}

std::unique_ptr<dv_test::ChildProcess> StartHelper(const std::vector<std::wstring>& arguments,
                                                   const std::string& expected,
                                                   std::string* pLine) {
    auto child = std::make_unique<dv_test::ChildProcess>(HELPER, arguments);
    EXPECT_TRUE(child->Started());
    const std::string line = child->ReadLine(HELPER_START_MS);
    EXPECT_EQ(expected, line.substr(0, expected.size())) << line;
    if (pLine) {
        *pLine = line;
    }
    return child;
}

ChannelReader::ChannelReader(const std::wstring& count) : m_child(HELPER, {L"read", count}) {
    EXPECT_TRUE(m_child.Started());
    const std::string format = m_child.ReadLine(HELPER_START_MS);
    if (!ParseFormatLine(format, &m_format)) {
        ADD_FAILURE() << "the reader did not attach: " << format;
        return;
    }
    const std::string slots = m_child.ReadLine(HELPER_START_MS);
    EXPECT_TRUE(ParseSlotsLine(slots, &m_slotLengths)) << slots;
    const std::string ready = m_child.ReadLine(HELPER_START_MS);
    if (ready.compare(0, 6, "ready ") != 0) {
        ADD_FAILURE() << "the reader is not ready: " << ready;
        return;
    }
    WaitForTick(static_cast<DWORD>(std::stoul(ready.substr(6))));
    m_bReady = true;
}

bool ChannelReader::NextPacket(ReportedPacket* pPacket, DWORD dwMs) {
    const DWORD dwStart = GetTickCount();
    for (;;) {
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwMs) {
            return false;
        }
        const std::string line = m_child.ReadLine(dwMs - dwElapsed);
        if (ParsePacketLine(line, pPacket)) {
            return true;
        }
        if (line.compare(0, 7, "status ") != 0) {
            return false;
        }
    }
}

bool ChannelReader::WaitForStatus(const std::string& status, DWORD dwMs) {
    const DWORD dwStart = GetTickCount();
    for (;;) {
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (dwElapsed >= dwMs) {
            return false;
        }
        const std::string line = m_child.ReadLine(dwMs - dwElapsed);
        if (line == status) {
            return true;
        }
        if (line.compare(0, 7, "status ") != 0) {
            return false;
        }
    }
}

void ExpectPacket(ChannelReader& reader, LONGLONG cbLength, int iSeed, REFERENCE_TIME rtStart,
                  REFERENCE_TIME rtStop) {
    ReportedPacket packet;
    ASSERT_TRUE(reader.NextPacket(&packet));
    EXPECT_EQ(cbLength, packet.cbLength);
    EXPECT_EQ(PatternHash(iSeed, static_cast<LONG>(cbLength)), packet.uHash);
    EXPECT_EQ(rtStart, packet.rtStart);
    EXPECT_EQ(rtStop, packet.rtStop);
}

ChannelProbe ProbeChannel() {
    ChannelProbe probe;
    std::string line;
    auto child = StartHelper({L"probe"}, "open ", &line);
    probe.open = line.substr(5);
    if (probe.open == "0x00000000") {
        EXPECT_TRUE(ParseFormatLine(child->ReadLine(HELPER_START_MS), &probe.format));
        EXPECT_TRUE(ParseSlotsLine(child->ReadLine(HELPER_START_MS), &probe.slotLengths));
    }
    return probe;
}
