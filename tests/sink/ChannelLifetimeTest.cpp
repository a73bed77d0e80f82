// The channel's section through the sink's connections and state changes, as readers in another
// process find it.
#include "tests/sink/SinkGraphTest.h"

namespace {

using ChannelLifetimeTest = SinkGraphTest;

struct PacketSizeCase {
    const char* name;
    DWORD nAvgBytesPerSec;
    DWORD nSamplesPerSec;
    WORD nChannels;
    WORD wBitsPerSample;
    WORD nBlockAlign;
    // The byte rate the sink takes from them, and the packet it makes.
    LONGLONG cbPerSecond;
    LONGLONG cbPacket;
};

const PacketSizeCase PACKET_SIZE_CASES[] = {
    {"44.1 kHz stereo", 176400, 44100, 2, 16, 4, 176400, 1764},
    {"no average byte rate", 0, 48000, 2, 16, 4, 192000, 1920},
    {"an average above the blocks and bits", 100000, 48000, 1, 16, 2, 100000, 1000},
    // 10 ms are 220.5 frames: the packet holds whole ones.
    {"22.05 kHz mono", 44100, 22050, 1, 16, 2, 44100, 440},
    {"24-bit 5.1 at 192 kHz", 3456000, 192000, 6, 24, 18, 3456000, 34560},
    // 2^31 samples a second: the block and bit products wrap to 0 at 32 bits.
    {"products that wrap", 1000, 0x80000000u, 2, 16, 4, 1000, 8},
};

CMediaType TypeOf(const PacketSizeCase& c) {
    CMediaType mt = PcmType(c.nSamplesPerSec, c.nChannels, c.wBitsPerSample);
    auto* pwfx = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
    pwfx->nAvgBytesPerSec = c.nAvgBytesPerSec;
    pwfx->nBlockAlign = c.nBlockAlign;
    return mt;
}

} // namespace

// Packets of at most 10 ms in whole blocks, and slots enough that over a second of audio stays
// in the section for a reader that falls behind, while the section stays a few seconds long.
TEST_F(ChannelLifetimeTest, TheSectionHoldsSlotsOfTenMillisecondsOfTheConnectionFormat) {
    for (const PacketSizeCase& c : PACKET_SIZE_CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, Connect(TypeOf(c)));
        const ChannelProbe probe = ProbeChannel();
        EXPECT_EQ("0x00000000", probe.open);
        EXPECT_EQ(c.cbPacket, probe.format.cbPacket);
        const double dSeconds =
            static_cast<double>(probe.format.nSlots) * c.cbPacket / c.cbPerSecond;
        EXPECT_GE(dSeconds, 1.0);
        EXPECT_LE(dSeconds, 3.0);
        EXPECT_EQ(c.nSamplesPerSec, probe.format.nSamplesPerSec);
        EXPECT_EQ(c.nChannels, probe.format.nChannels);
        EXPECT_EQ(c.nAvgBytesPerSec, probe.format.nAvgBytesPerSec);
        ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pOut));
        ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pIn));
        // Disconnecting left the section, and nobody else holds it.
        EXPECT_EQ("0x80070002", ProbeChannel().open);
    }
}

TEST_F(ChannelLifetimeTest, ASecondSinkConnectsOnlyOnceTheFirstHasLeftTheSection) {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSink::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    auto* pSecond = static_cast<CTulvaneSink*>(pUnknown);
    CScriptedSource* pSecondSource = new CScriptedSource(&hr);
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pSecond, L"second sink"));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pSecondSource, L"second source"));
    const CMediaType mt = PcmType(44100);
    pSecondSource->Pin()->Offer(mt);

    ASSERT_EQ(S_OK, Connect(mt));
    EXPECT_EQ(HR_ALREADY_EXISTS,
              m_pGraph->ConnectDirect(pSecondSource->Pin(), pSecond->GetPin(0), &mt));
    IPin* pPeer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pSecond->GetPin(0)->ConnectedTo(&pPeer));
    ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pOut));
    ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pIn));
    EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pSecondSource->Pin(), pSecond->GetPin(0), &mt));
    // The graph holds the second pair and lets them go with the fixture's graph.
}

TEST_F(ChannelLifetimeTest, ASinkInAnotherProcessHoldsTheSectionUntilItEnds) {
    auto other = StartHelper({L"sink"}, "connected 0x00000000");
    EXPECT_EQ(HR_ALREADY_EXISTS, Connect(PcmType(44100)));
    other->Kill();
    EXPECT_EQ(S_OK, Connect(PcmType(44100)));
}

TEST_F(ChannelLifetimeTest, StopLeavesTheSectionOpenAndStoppedAndTheNextRunWritesIntoIt) {
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    // Four samples of three packets each.
    ChannelReader reader(L"12");
    ASSERT_TRUE(reader.Ready());
    RunWithoutClock();
    Deliver(Untimed(4410, 1));
    ExpectSample(reader, 4410, 1, 0, 250000);
    Deliver(Untimed(4410, 2));
    ExpectSample(reader, 4410, 2, 250000, 500000);
    // Pausing a running sink keeps the stream's time.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    Deliver(Untimed(4410, 3));
    ExpectSample(reader, 4410, 3, 500000, 750000);

    ASSERT_NO_FATAL_FAILURE(Stop());
    // Still the writer of the same section, marked stopped.
    EXPECT_TRUE(reader.WaitForStatus(FormatStatusLine(true, true)));
    // Leaving the stopped state starts the time again.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    Deliver(Untimed(4410, 4));
    ExpectSample(reader, 4410, 4, 0, 250000);
}
