/*
 * Puts a scripted source and the sink into one graph, and checks what a reader in another process
 * gets from the channel. Samples go in through Deliver; the helper answers in lines of text, which
 * ChannelReader takes strictly in order: format, slots, ready, then packets with status lines
 * among them. ExpectSample joins the two ends by computing the pattern's hash again for each
 * reported packet. A ChannelReader whose start failed still exists, so callers ask Ready() first.
 */
#include "tests/sink/SinkGraphTest.h"

#include "baseclasses/CRendererInputPin.h"
#include "tests/channel/PacketPattern.h"

#include <vector>

namespace {

// The limit holds for each line awaited, not for the whole start: the ChannelReader constructor
// waits for up to three such lines.
constexpr DWORD HELPER_START_MS = 20000;
const char* const HELPER = "sink_child";

// The channel's tick stamps are compared as the writer's and the reader's ticks; processes may
// see the tick count a step apart.
void WaitForTick(DWORD dwTick) {
    // The signed difference keeps the order right when the tick count wraps: at 0xFFFFFFFE,
    // waiting for 5, it is -7 and the loop goes on.
    while (static_cast<std::int32_t>(GetTickCount() - dwTick) < 0) {
        Sleep(1);
    }
}

} // namespace

std::uint32_t PatternHashAt(int iSeed, LONG offset, LONG cb) {
    std::vector<BYTE> data(static_cast<size_t>(cb));
    for (LONG i = 0; i < cb; ++i) {
        data[static_cast<size_t>(i)] = PatternByte(iSeed, static_cast<UINT>(offset + i));
    }
    return HashBytes(data.data(), data.size());
}

void SinkGraphTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(CreateGraph());
    HRESULT hr = S_OK;
    m_pSink = static_cast<CTulvaneSink*>(CTulvaneSink::CreateInstance(nullptr, &hr));
    ASSERT_EQ(S_OK, hr);
    m_pSink->AddRef();
    HandOver(m_pSink);
    m_pSource = new CScriptedSource(&hr);
    m_pSource->AddRef();
    HandOver(m_pSource);
    ASSERT_EQ(S_OK, hr);
    // No reference is taken here on either pin, so both pointers are good only while their filters
    // live.
    m_pOut = m_pSource->Pin();
    m_pIn = m_pSink->GetPin(0);
    ASSERT_NE(nullptr, m_pIn);
    ASSERT_NO_FATAL_FAILURE(AddFilter(m_pSource, L"source"));
    ASSERT_NO_FATAL_FAILURE(AddFilter(m_pSink, L"sink"));
}

void SinkGraphTest::TearDown() {
    ReleaseGraph();
}

HRESULT SinkGraphTest::Connect(const CMediaType& mt) {
    m_pOut->Offer(mt);
    // ConnectDirect puts no other filter between the pins, so a type the sink refuses comes back
    // as a failure instead of being converted on the way.
    return m_pGraph->ConnectDirect(m_pOut, m_pIn, &mt);
}

void SinkGraphTest::Deliver(const ScriptedSample& sample) {
    // Counted before the push: the sample may be delivered before Push returns, and a count taken
    // later would then wait for one delivery too many.
    const size_t cBefore = m_pOut->Results().size();
    m_pOut->Push(sample);
    ASSERT_TRUE(m_pOut->WaitForDelivered(cBefore + 1, 5000));
}

std::unique_ptr<dv_test::ChildProcess> StartHelper(const std::vector<std::wstring>& arguments,
                                                   const std::string& expected,
                                                   std::string* pLine) {
    auto child = std::make_unique<dv_test::ChildProcess>(HELPER, arguments);
    EXPECT_TRUE(child->Started());
    const std::string line = child->ReadLine(HELPER_START_MS);
    // On a line shorter than expected, substr gives what there is, so an empty line fails the
    // comparison and does not throw.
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
        // A constructor cannot use the ASSERT macros, so it records the failure and returns with
        // m_bReady still false.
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

// The limit covers the whole call: with 5000 ms, a status line after 1200 ms leaves 3800 ms for
// the next line.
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

// Lines read here are gone: a packet that ends the wait is not seen by a later NextPacket.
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

std::vector<ReportedPacket> ExpectSample(ChannelReader& reader, LONGLONG cbLength, int iSeed,
                                         REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, WORD wFlags,
                                         LONGLONG cbPerSecond) {
    std::vector<ReportedPacket> packets;
    // At 176,400 bytes a second, 10 ms make 1,764 bytes.
    const LONGLONG cbMost = cbPerSecond * CTulvaneSink::PACKET_MS / 1000;
    REFERENCE_TIME rtNext = rtStart;
    for (LONGLONG cbAt = 0; cbAt < cbLength;) {
        ReportedPacket packet;
        if (!reader.NextPacket(&packet)) {
            ADD_FAILURE() << "no packet at byte " << cbAt << " of " << cbLength;
            break;
        }
        packets.push_back(packet);
        const LONG cb = static_cast<LONG>(packet.cbLength);
        EXPECT_GT(cb, 0) << "at byte " << cbAt;
        EXPECT_LE(cb, cbMost) << "at byte " << cbAt;
        EXPECT_EQ(PatternHashAt(iSeed, static_cast<LONG>(cbAt), cb), packet.uHash)
            << "at byte " << cbAt;
        EXPECT_EQ(rtNext, packet.rtStart) << "at byte " << cbAt;
        // Of a 17,640-byte sample lasting 1,000,000 units, a 1,764-byte packet gets 100,000. One
        // unit is allowed for rounding; the exact start and stop checks keep such errors from
        // adding up.
        const double dShare = static_cast<double>(rtStop - rtStart) * cb / cbLength;
        EXPECT_NEAR(dShare, static_cast<double>(packet.rtStop - packet.rtStart), 1.0)
            << "at byte " << cbAt;
        EXPECT_EQ(cbAt == 0 ? wFlags : wFlags & SLOT_SYNCPOINT, packet.wFlags)
            << "at byte " << cbAt;
        rtNext = packet.rtStop;
        // An empty packet has failed above; stepping over the whole length ends the loop, which
        // would otherwise stay at the same byte.
        cbAt += cb > 0 ? cb : cbLength;
    }
    EXPECT_EQ(rtStop, rtNext);
    return packets;
}

ChannelProbe ProbeChannel() {
    ChannelProbe probe;
    std::string line;
    auto child = StartHelper({L"probe"}, "open ", &line);
    probe.open = line.substr(5);
    // Format and slots are read only after a successful attach; otherwise those fields keep their
    // defaults.
    if (probe.open == "0x00000000") {
        EXPECT_TRUE(ParseFormatLine(child->ReadLine(HELPER_START_MS), &probe.format));
        EXPECT_TRUE(ParseSlotsLine(child->ReadLine(HELPER_START_MS), &probe.slotLengths));
    }
    return probe;
}
