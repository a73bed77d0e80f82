// What the sink writes for each sample it receives, as a reader in another process finds it:
// lengths, times, flags, the samples it leaves out, types carried by samples, and a writer that
// cannot get a slot.
#include "tests/sink/SinkGraphTest.h"

#include <algorithm>
#include <memory>

namespace {

using SampleWriterTest = SinkGraphTest;

ScriptedSample Timed(LONG lLength, int iSeed, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    ScriptedSample sample = Untimed(lLength, iSeed);
    sample.timing = SampleTiming::StartAndStop;
    sample.rtStart = rtStart;
    sample.rtStop = rtStop;
    return sample;
}

ScriptedSample StartOnly(LONG lLength, int iSeed, REFERENCE_TIME rtStart) {
    ScriptedSample sample = Untimed(lLength, iSeed);
    sample.timing = SampleTiming::StartOnly;
    sample.rtStart = rtStart;
    return sample;
}

ScriptedSample WithFlags(ScriptedSample sample, bool bSyncPoint, bool bDiscontinuity) {
    sample.bSyncPoint = bSyncPoint;
    sample.bDiscontinuity = bDiscontinuity;
    return sample;
}

ScriptedSample Carrying(ScriptedSample sample, const CMediaType& mt) {
    sample.pCarried = std::make_shared<const CMediaType>(mt);
    return sample;
}

struct WriteCase {
    const char* name;
    ScriptedSample sample;
    bool bWritten;
    LONGLONG cbPacket;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    WORD wFlags;
};

} // namespace

TEST_F(SampleWriterTest, EachSampleBecomesOnePacketWithItsTimesAndFlags) {
    // 4,410 bytes are 25 ms at 176,400 bytes per second; a sample without times continues from
    // the stop time of the one before.
    const WriteCase cases[] = {
        {"untimed, sync point and discontinuity", WithFlags(Untimed(4410, 1), true, true), true,
         4410, 0, 250000, 0x0005},
        {"untimed, neither", Untimed(4410, 2), true, 4410, 250000, 500000, 0},
        {"untimed, sync point", WithFlags(Untimed(4410, 3), true, false), true, 4410, 500000,
         750000, 0x0001},
        {"a start without a stop", WithFlags(StartOnly(17640, 4, 1000000), false, true), true,
         17640, 1000000, 2000000, 0x0004},
        {"timed", Timed(4410, 5, 5000000, 6000000), true, 4410, 5000000, 6000000, 0},
        {"untimed after timed", Untimed(4410, 6), true, 4410, 6000000, 6250000, 0},
        {"timed and empty", Timed(0, 7, 7000000, 8000000), false, 0, 0, 0, 0},
        {"untimed after an empty one", Untimed(4410, 8), true, 4410, 8000000, 8250000, 0},
        {"two seconds", Untimed(2 * CD_BYTES_PER_SECOND, 9), true, CD_BYTES_PER_SECOND, 8250000,
         28250000, 0},
        {"untimed after two seconds", Untimed(4410, 10), true, 4410, 28250000, 28500000, 0},
    };
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    ChannelReader reader(L"9");
    ASSERT_TRUE(reader.Ready());
    RunWithoutClock();
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Deliver(c.sample);
        if (!c.bWritten) {
            continue; // the next packet's times show it left no trace
        }
        ReportedPacket packet;
        ASSERT_TRUE(reader.NextPacket(&packet));
        EXPECT_EQ(c.cbPacket, packet.cbLength);
        EXPECT_EQ(PatternHash(c.sample.iSeed, static_cast<LONG>(c.cbPacket)), packet.uHash);
        EXPECT_EQ(c.rtStart, packet.rtStart);
        EXPECT_EQ(c.rtStop, packet.rtStop);
        EXPECT_EQ(c.wFlags, packet.wFlags);
    }
    for (HRESULT hr : m_pOut->Results()) {
        EXPECT_EQ(S_OK, hr);
    }
}

TEST_F(SampleWriterTest, PrerollAndFlushedSamplesAreLeftOut) {
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    ChannelReader reader(L"2");
    ASSERT_TRUE(reader.Ready());
    ASSERT_TRUE(SUCCEEDED(m_pGraphFilter->SetSyncSource(nullptr)));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
    ScriptedSample preroll = Untimed(4410, 1);
    preroll.bPreroll = true;
    Deliver(preroll);
    // Not even the base saw it: a paused renderer would hold it and complete the pause.
    FILTER_STATE state;
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, m_pSink->GetState(0, &state));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    Deliver(Untimed(4410, 2));
    ExpectPacket(reader, 4410, 2, 0, 250000);

    ASSERT_EQ(S_OK, m_pIn->BeginFlush());
    Deliver(Untimed(4410, 3));
    ASSERT_EQ(S_OK, m_pIn->EndFlush());
    // The flush also started the stream's time again.
    Deliver(Untimed(4410, 4));
    ExpectPacket(reader, 4410, 4, 0, 250000);
    const std::vector<HRESULT> results = m_pOut->Results();
    ASSERT_EQ(4u, results.size());
    EXPECT_EQ(S_OK, results[0]);
    EXPECT_EQ(S_FALSE, results[2]);
}

TEST_F(SampleWriterTest, ACarriedTypeMakesANewSectionThatKeepsTheSampleCarryingIt) {
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    RunWithoutClock();
    // 4,800 bytes are 25 ms at 48 kHz.
    const CMediaType next = PcmType(48000);
    Deliver(Carrying(Untimed(4800, 1), next));
    EXPECT_EQ(S_OK, m_pOut->Results()[0]);
    CMediaType connection;
    ASSERT_EQ(S_OK, m_pIn->ConnectionMediaType(&connection));
    EXPECT_TRUE(connection == next);

    ChannelReader reader(L"2");
    ASSERT_TRUE(reader.Ready());
    EXPECT_EQ(48000u, reader.Format().nSamplesPerSec);
    EXPECT_EQ(192000, reader.Format().cbPacket);
    // The packet written before anyone attached is still in the section readers find.
    const std::vector<LONGLONG>& lengths = reader.SlotLengths();
    EXPECT_EQ(1, std::count(lengths.begin(), lengths.end(), 4800)) << FormatSlotsLine(lengths);
    Deliver(Untimed(4800, 2));
    ExpectPacket(reader, 4800, 2, 250000, 500000);
    Deliver(Untimed(4800, 3));
    ExpectPacket(reader, 4800, 3, 500000, 750000);
    EXPECT_EQ(0u, CountOf(TakeEvents(), EC_ERRORABORT));
}

namespace {

void ExpectOneAbort(const std::vector<GraphEvent>& events, HRESULT hrReason) {
    ASSERT_EQ(1u, CountOf(events, EC_ERRORABORT));
    for (const GraphEvent& event : events) {
        if (event.lCode == EC_ERRORABORT) {
            EXPECT_EQ(hrReason, static_cast<HRESULT>(event.lParam1));
        }
    }
}

} // namespace

TEST_F(SampleWriterTest, ARefusedCarriedTypeAbortsAndLaterSamplesAreRefused) {
    struct RefusedCase {
        const char* name;
        CMediaType mt;
    };
    std::vector<RefusedCase> cases;
    {
        CMediaType shortBlock = PcmType(48000);
        shortBlock.ReallocFormatBuffer(16);
        cases.push_back({"a 16-byte block", shortBlock});
        CMediaType otherFormat = PcmType(48000);
        otherFormat.SetFormatType(&GUID_NULL);
        cases.push_back({"another format type", otherFormat});
        CMediaType longCbSize = PcmType(48000);
        reinterpret_cast<WAVEFORMATEX*>(longCbSize.Format())->cbSize = 22;
        cases.push_back({"a cbSize running past the block", longCbSize});
        CMediaType noRate = PcmType(48000);
        auto* pwfx = reinterpret_cast<WAVEFORMATEX*>(noRate.Format());
        pwfx->nAvgBytesPerSec = 0;
        pwfx->nBlockAlign = 0;
        pwfx->wBitsPerSample = 0;
        cases.push_back({"no byte rate", noRate});
    }
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t cBefore = m_pOut->Results().size();
        RunWithoutClock();
        Deliver(Carrying(Untimed(4800, 1), c.mt));
        ExpectOneAbort(TakeEvents(), VFW_E_TYPE_NOT_ACCEPTED);
        // The stream has no channel now: later samples are refused at once, without a
        // second event, until the graph starts again.
        const DWORD dwStart = GetTickCount();
        Deliver(Untimed(4410, 2));
        EXPECT_LT(GetTickCount() - dwStart, 100u);
        EXPECT_EQ(0u, CountOf(TakeEvents(), EC_ERRORABORT));
        const std::vector<HRESULT> results = m_pOut->Results();
        EXPECT_EQ(std::vector<HRESULT>(2, VFW_E_RUNTIME_ERROR),
                  std::vector<HRESULT>(results.begin() + cBefore, results.end()));
        ASSERT_NO_FATAL_FAILURE(Stop());
    }
    // Started again without a channel, the first sample tells the graph, and is refused.
    const size_t cBefore = m_pOut->Results().size();
    RunWithoutClock();
    Deliver(Untimed(4410, 3));
    ExpectOneAbort(TakeEvents(), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, m_pOut->Results().at(cBefore));
    // No section is left behind: nothing was written anywhere.
    EXPECT_EQ("0x80070002", ProbeChannel().open);
}

// With every slot held for good the writer gives a sample up after a bounded wait, and Stop
// cuts that wait short.
TEST_F(SampleWriterTest, AWriterThatFindsNoSlotGivesTheSampleUpSoonAndStopEndsItsWait) {
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    auto holder = StartHelper({L"hold"}, "held 6");
    RunWithoutClock();
    DWORD dwStart = GetTickCount();
    m_pOut->Push(Untimed(4410, 1));
    ASSERT_TRUE(m_pOut->WaitForDelivered(1, 2000));
    const DWORD dwGivenUp = GetTickCount() - dwStart;
    EXPECT_GE(dwGivenUp, 90u);
    EXPECT_LT(dwGivenUp, 1000u);
    m_pOut->Push(Untimed(4410, 2));
    // The sample is in the sink, which finds no slot to write it into.
    ASSERT_FALSE(m_pOut->WaitForDelivered(2, 30));
    ASSERT_EQ(2u, m_pOut->Started());
    dwStart = GetTickCount();
    Stop();
    EXPECT_LT(GetTickCount() - dwStart, 100u);
    EXPECT_TRUE(m_pOut->WaitForDelivered(2, 0));
}
