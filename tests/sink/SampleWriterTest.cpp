// What the sink writes for each sample it receives, as a reader in another process finds it:
// packets of at most 10 ms with their lengths, times and flags, the samples it leaves out, types
// carried by samples, and a writer that cannot get a slot.
#include "tests/sink/SinkGraphTest.h"

#include <memory>
#include <numeric>
#include <string>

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
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    WORD wFlags;
};

} // namespace

TEST_F(SampleWriterTest, EachSampleBecomesPacketsOfAtMostTenMillisecondsWithItsTimesAndFlags) {
    // 4,410 bytes are 25 ms at 176,400 bytes per second, two packets of 10 ms and one of 5; a
    // sample without times continues from the stop time of the one before. A graph without a
    // clock has every packet written at once.
    const WriteCase cases[] = {
        {"untimed, sync point and discontinuity", WithFlags(Untimed(4410, 1), true, true), true, 0,
         250000, 0x0005},
        {"untimed, neither", Untimed(4410, 2), true, 250000, 500000, 0},
        {"untimed, sync point", WithFlags(Untimed(4410, 3), true, false), true, 500000, 750000,
         0x0001},
        {"a start without a stop", WithFlags(StartOnly(17640, 4, 1000000), false, true), true,
         1000000, 2000000, 0x0004},
        {"timed", Timed(4410, 5, 5000000, 6000000), true, 5000000, 6000000, 0},
        {"one block", Timed(4, 6, 6000000, 6000226), true, 6000000, 6000226, 0},
        {"untimed after timed", Untimed(4410, 7), true, 6000226, 6250226, 0},
        {"timed and empty", Timed(0, 8, 7000000, 8000000), false, 0, 0, 0},
        {"untimed after an empty one", Untimed(4410, 9), true, 8000000, 8250000, 0},
        {"a second, within the section's slots", Untimed(CD_BYTES_PER_SECOND, 10), true, 8250000,
         18250000, 0},
        {"untimed after a second", Untimed(4410, 11), true, 18250000, 18500000, 0},
    };
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    ChannelReader reader(L"all");
    ASSERT_TRUE(reader.Ready());
    RunWithoutClock();
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Deliver(c.sample);
        if (!c.bWritten) {
            continue; // the next packet's times show it left no trace
        }
        ExpectSample(reader, c.sample.lLength, c.sample.iSeed, c.rtStart, c.rtStop, c.wFlags);
    }
    for (HRESULT hr : m_pOut->Results()) {
        EXPECT_EQ(S_OK, hr);
    }
}

TEST_F(SampleWriterTest, PrerollAndFlushedSamplesAreLeftOut) {
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    ChannelReader reader(L"6"); // two samples of three packets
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
    ExpectSample(reader, 4410, 2, 0, 250000);

    ASSERT_EQ(S_OK, m_pIn->BeginFlush());
    Deliver(Untimed(4410, 3));
    ASSERT_EQ(S_OK, m_pIn->EndFlush());
    // The flush also started the stream's time again.
    Deliver(Untimed(4410, 4));
    ExpectSample(reader, 4410, 4, 0, 250000);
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

    ChannelReader reader(L"6"); // two samples of three packets
    ASSERT_TRUE(reader.Ready());
    EXPECT_EQ(48000u, reader.Format().nSamplesPerSec);
    EXPECT_EQ(1920, reader.Format().cbPacket);
    // The packets written before anyone attached are still in the section readers find.
    const std::vector<LONGLONG>& lengths = reader.SlotLengths();
    EXPECT_EQ(4800, std::accumulate(lengths.begin(), lengths.end(), LONGLONG{0}))
        << FormatSlotsLine(lengths);
    const LONGLONG cbPerSecond = 192000;
    Deliver(Untimed(4800, 2));
    ExpectSample(reader, 4800, 2, 250000, 500000, 0, cbPerSecond);
    Deliver(Untimed(4800, 3));
    ExpectSample(reader, 4800, 3, 500000, 750000, 0, cbPerSecond);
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

// With every slot held for good the writer gives a sample up after a bounded wait, all of its
// packets with the first, and Stop cuts that wait short.
TEST_F(SampleWriterTest, AWriterThatFindsNoSlotGivesTheSampleUpSoonAndStopEndsItsWait) {
    ASSERT_EQ(S_OK, Connect(PcmType(44100)));
    auto holder = StartHelper({L"hold"}, "held " + std::to_string(CTulvaneSink::SLOT_COUNT));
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
