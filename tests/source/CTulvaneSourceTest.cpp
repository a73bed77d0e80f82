// The filter and its reading of the channel: creation, the live-source states, the formats it
// refuses, a long packet split into samples, and what stopping does to the threads and the
// channel.
#include "source/SourceIds.h"
#include "tests/sink/CFailingAllocation.h"
#include "tests/source/SourceGraphTest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace {

constexpr DWORD STOP_LIMIT_MS = 5000;

using SourceFilterTest = SourceGraphTest;

// Covers creation without an outer object: a null result pointer yields no object, and a good one
// yields a filter that reports its class and marks itself as a source.
TEST(SourceFactoryTest, CreatesAnAggregatableSourceAndRefusesANullResult) {
    EXPECT_EQ(nullptr, CTulvaneSource::CreateInstance(nullptr, nullptr));
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    IBaseFilter* pFilter = nullptr;
    // The new object starts without a counted reference; this query takes the first, and pFilter
    // owns the object from here on.
    ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&pFilter)));
    CLSID clsid = CLSID_NULL;
    EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_TulvaneSource, clsid));
    IAMFilterMiscFlags* pFlags = nullptr;
    ASSERT_EQ(S_OK,
              pFilter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&pFlags)));
    EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE), pFlags->GetMiscFlags());
    pFlags->Release();
    // Starts out as a non-null value so that the check below shows the failed query clearing it.
    IUnknown* pOther = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_NOINTERFACE,
              pFilter->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pOther)));
    EXPECT_EQ(nullptr, pOther);
    // A count of 0 shows that the queries above left no reference behind. The object is gone after
    // this, so pUnknown must not be used again.
    EXPECT_EQ(0u, pFilter->Release());
}

TEST_F(SourceFilterTest, AnUnconnectedSourcePausesAndRunsWithoutAReader) {
    // The channel exists and has a format, so the reader count of 0 below comes from the missing
    // connection and not from a missing channel.
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(E_POINTER, m_pFilter->GetState(0, nullptr));
    EXPECT_EQ(S_OK, m_pFilter->Pause());
    EXPECT_EQ(VFW_S_CANT_CUE, m_pFilter->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    EXPECT_EQ(S_OK, m_pFilter->Run(0));
    EXPECT_EQ(S_OK, m_pFilter->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    EXPECT_EQ(0, m_writer.Readers());
    EXPECT_EQ(S_OK, m_pFilter->Stop());
}

TEST_F(SourceFilterTest, ARunningSourceIsLiveAndItsReaderLeavesTheChannelWhenStopped) {
    StartCapture(CdFormat(), 1000);
    FILTER_STATE state = State_Stopped;
    // SUCCEEDED rather than S_OK, because the graph may answer S_FALSE while a filter's state
    // change is still under way.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
    // VFW_S_CANT_CUE is a success code: the filter is paused, but as a live source it has no data
    // to give until it runs.
    EXPECT_EQ(VFW_S_CANT_CUE, m_pFilter->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    Run();
    EXPECT_EQ(1, m_writer.Readers());
    Stop();
    // Read without any waiting, so the reader has to be detached by the time Stop() returns.
    EXPECT_EQ(0, m_writer.Readers());
}

// A writer that stops and stays attached keeps its reader, which reads on when it writes again.
TEST_F(SourceFilterTest, AStoppedWriterKeepsItsReaderAndIsReadWhenItWritesAgain) {
    StartCapture(CdFormat(), 4410);
    ASSERT_TRUE(m_writer.Write(2, 4410)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(2 * 4410, 5000));
    ASSERT_TRUE(m_writer.Stop()) << m_writer.Answer();
    for (int look = 0; look < 5; ++look) {
        Sleep(60);
        EXPECT_EQ(1, m_writer.Readers()) << "look " << look;
    }
    ASSERT_TRUE(m_writer.Write(2, 4410)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(4 * 4410, 5000));
    std::uint64_t n = 0;
    for (const CapturedSample& sample : m_pRenderer->Samples()) {
        for (BYTE b : sample.data) {
            ASSERT_EQ(StreamByte(n), b) << "byte " << n;
            ++n;
        }
    }
    EXPECT_EQ(4u * 4410u, n);
}

TEST_F(SourceFilterTest, StoppingWhileThePinWaitsForAPacketEndsTheWaitAndTheStream) {
    StartCapture(CdFormat(), 1000);
    // The renderer runs on: only the source stops, so the end of stream reaches it.
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_OK, m_pFilter->Stop());
    // The unsigned difference stays right even when the tick count wraps between the two readings.
    EXPECT_LT(GetTickCount() - dwStart, 1000u);
    EXPECT_TRUE(m_pRenderer->WaitForEndOfStream(1000));
    // Nothing was written, so the end of stream must arrive alone, without an empty sample before
    // it.
    EXPECT_TRUE(m_pRenderer->Samples().empty());
}

// A packet the reader gets no buffer for is lost, and its slot given back all the same: the
// stream goes on with the packets after it, and Stop, which waits for every slot the reader
// holds, returns.
TEST_F(SourceFilterTest, APacketLostForWantOfABufferGivesItsSlotBack) {
    constexpr UINT cbPacket = 4410;
    // Longer than the packets before it, so that no buffer they gave back can take it.
    constexpr UINT cbLost = 4416;
    CFailingAllocation failing(cbLost, CFailingAllocation::Threads::All);
    StartCapture(CdFormat(), cbLost);
    ASSERT_TRUE(m_writer.Write(2, cbPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(1, cbLost)) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(2, cbPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(4 * cbPacket, 5000));
    EXPECT_EQ(1, failing.Failures()) << "the lost packet's buffer was asked for once";
    std::vector<BYTE> expected = SentBytes(0, 2 * cbPacket);
    const std::vector<BYTE> after = SentBytes(2 * cbPacket + cbLost, 2 * cbPacket);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(expected, CapturedBytes(m_pRenderer->Samples()));

    std::future<HRESULT> stopped =
        std::async(std::launch::async, [this] { return m_pFilter->Stop(); });
    if (stopped.wait_for(std::chrono::milliseconds(STOP_LIMIT_MS)) != std::future_status::ready) {
        ADD_FAILURE() << "Stop did not return within " << STOP_LIMIT_MS
                      << " ms: the reader still holds the slot of the packet it lost";
        // A source that cannot stop cannot be released either: the run ends here, its failure
        // reported, rather than hang in the teardown.
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    EXPECT_EQ(S_OK, stopped.get());
}

struct FormatCase {
    const char* pszWhat;
    TestFormat format;
    bool bOffered;
};

// Applies one change to a copy of the CD format. The parameter is a plain function pointer, so the
// lambdas passed in cannot capture anything.
TestFormat Varied(void (*change)(TestFormat&)) {
    TestFormat format = CdFormat();
    change(format);
    return format;
}

class PublishedFormatTest : public SourceGraphTest,
                            public ::testing::WithParamInterface<FormatCase> {};

// A format the stamps could not be counted in is never offered; one without an average rate
// but with blocks is, and counts at blocks x rate: 1,764 bytes last 10 ms.
TEST_P(PublishedFormatTest, IsOfferedOnlyWhenItGivesAByteRate) {
    const FormatCase formatCase = GetParam();
    ASSERT_TRUE(m_writer.Create(formatCase.format, 1000)) << m_writer.Answer();
    CMediaType mt;
    if (!formatCase.bOffered) {
        EXPECT_EQ(VFW_S_NO_MORE_ITEMS, OfferedType(0, &mt));
        EXPECT_NE(S_OK, m_pGraph->ConnectDirect(m_pPin, m_pRenderer->Pin(), nullptr));
        return;
    }
    ASSERT_EQ(S_OK, OfferedType(0, &mt));
    EXPECT_TRUE(mt == TypeOf(formatCase.format));
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(2, 1000)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(2000, 5000));
    const CapturedSample first = m_pRenderer->Samples()[0];
    ASSERT_EQ(1764u, first.data.size());
    // The times split packet times in proportion to the bytes: within a unit.
    EXPECT_NEAR(100000, first.rtStop - first.rtStart, 1);
}

// A 14-byte block ends just before wBitsPerSample. NoRate clears the block size along with the
// average rate, because BlocksOnly shows that the block size alone is enough.
INSTANTIATE_TEST_SUITE_P(
    Formats, PublishedFormatTest,
    ::testing::Values(
        FormatCase{"ShortBlock", Varied([](TestFormat& f) { f.cbFormat = 14; }), false},
        FormatCase{"NotWave", Varied([](TestFormat& f) { f.bWave = false; }), false},
        FormatCase{"NoRate", Varied([](TestFormat& f) { f.nAvgBytesPerSec = f.nBlockAlign = 0; }),
                   false},
        FormatCase{"BlocksOnly", Varied([](TestFormat& f) { f.nAvgBytesPerSec = 0; }), true}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.pszWhat; });

// One packet of 2.5 s goes out in samples of 10 ms, each lasting its bytes, one after another.
TEST_F(SourceFilterTest, APacketLongerThanTheSampleGoesOnInTheNextSamples) {
    // 8,000 bytes a second: samples of 80 bytes, a packet of 20,000.
    StartCapture(TestFormat::Pcm(8000, 1, 8), 20000);
    ASSERT_TRUE(m_writer.Write(1, 20000)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(20000, 5000));
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    ASSERT_EQ(250u, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(80u, samples[i].data.size()) << "sample " << i;
        ASSERT_EQ(100000, samples[i].rtStop - samples[i].rtStart) << "sample " << i;
        if (i > 0) {
            ASSERT_EQ(samples[i - 1].rtStop, samples[i].rtStart) << "sample " << i;
        }
    }
    EXPECT_EQ(SentBytes(0, 20000), CapturedBytes(samples));
}

} // namespace
