// The samples a recorder gets, by length and by time: the length it asked for at the pace a
// writer plays, stamped by its graph's clock from the time their audio came; a writer's pause
// as a gap in the stamps; a recorder held up for a moment losing nothing; several recorders each
// getting every packet; and each run on its own stream time.
#include "tests/source/SourceGraphTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>

namespace {

constexpr REFERENCE_TIME MS = 10000;
const TestFormat kDvd = TestFormat::Pcm(48000, 2, 16);
constexpr UINT kPacket = 1920; // 10 ms
constexpr size_t kBytesPerMs = 192;
// The most slots a section has: 640 ms of 10 ms packets for a late reader.
constexpr int kMostSlots = 64;

using SampleTimingTest = SourceGraphTest;

// How long after its start's stream time each sample reached the renderer, in ms: the least,
// the median and the most. A writer whose packets come in bursts (a coarse tick under Wine) has
// its samples arrive late by up to a burst, while their stamps keep the even pace of its audio.
struct Arrivals {
    double dLeast;
    double dMedian;
    double dMost;
};

Arrivals ArrivalsAfterStart(const std::vector<CapturedSample>& samples) {
    std::vector<REFERENCE_TIME> after;
    for (const CapturedSample& sample : samples) {
        after.push_back(sample.rtArrival - sample.rtStart);
    }
    std::sort(after.begin(), after.end());
    return {static_cast<double>(after.front()) / MS,
            static_cast<double>(after[after.size() / 2]) / MS,
            static_cast<double>(after.back()) / MS};
}

// Every sample follows the one before it, but where the stamps say a gap came.
void ExpectContiguous(const std::vector<CapturedSample>& samples) {
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!samples[i].bDiscontinuity) {
            ASSERT_EQ(samples[i - 1].rtStop, samples[i].rtStart) << "sample " << i;
        }
    }
}

void Suggest(IAMBufferNegotiation* pNegotiation, LONG cbBuffer) {
    const ALLOCATOR_PROPERTIES props = {-1, cbBuffer, -1, -1};
    EXPECT_EQ(S_OK, pNegotiation->SuggestAllocatorProperties(&props));
}

struct LengthCase {
    const char* pszName;
    LONG lSuggestedMs; // 0: none
    LONG lSampleMs;
};

class SampleLengthTest : public SourceGraphTest,
                         public ::testing::WithParamInterface<LengthCase> {};

// A writer's 10 ms packets at the pace of playback, joined into samples of the length asked for,
// each stamped from the time its last byte came on the recorder's graph clock.
TEST_P(SampleLengthTest, SamplesHaveTheLengthAskedForAndTheTimeTheirAudioCame) {
    const LengthCase& c = GetParam();
    UseSystemClock();
    ASSERT_TRUE(m_writer.Create(kDvd, kPacket, kMostSlots)) << m_writer.Answer();
    if (c.lSuggestedMs != 0) {
        IAMBufferNegotiation* pNegotiation =
            PinInterface<IAMBufferNegotiation>(IID_IAMBufferNegotiation);
        Suggest(pNegotiation, static_cast<LONG>(kBytesPerMs) * c.lSuggestedMs);
        pNegotiation->Release();
    }
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    // The stream's audio after the graph's start (audio from before it is stamped from the
    // start, and the stamps reach the arrivals within the first window: CArrivalStampsTest).
    ASSERT_TRUE(m_pRenderer->WaitForStreamTime(2 * 10 * MS, 1000));
    ASSERT_TRUE(m_writer.Stream(kPacket, true)) << m_writer.Answer();
    const size_t cbSample = kBytesPerMs * static_cast<size_t>(c.lSampleMs);
    ASSERT_TRUE(m_pRenderer->WaitForBytes(std::max<size_t>(8 * cbSample, 300 * kBytesPerMs), 5000));
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    size_t nWhole = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_LE(samples[i].data.size(), cbSample) << "sample " << i;
        if (samples[i].data.size() == cbSample) {
            ++nWhole;
            EXPECT_EQ(c.lSampleMs * MS, samples[i].rtStop - samples[i].rtStart) << "sample " << i;
        }
    }
    // One cut short where the writer came late by a gap, on a loaded machine.
    EXPECT_GE(nWhole * 10, samples.size() * 9);
    ExpectContiguous(samples);
    const Arrivals arrivals = ArrivalsAfterStart(samples);
    std::printf("%zu samples of %ld ms, each reached the renderer %.2f to %.2f ms after its "
                "start's time (median %.2f)\n",
                samples.size(), static_cast<long>(c.lSampleMs), arrivals.dLeast, arrivals.dMost,
                arrivals.dMedian);
    // The promptest within 5 ms of its stamp; none ahead of the clock it came by by more than a
    // burst of the writer's.
    EXPECT_GE(arrivals.dLeast, -10.0);
    EXPECT_LE(arrivals.dLeast, 5.0);
    EXPECT_EQ(SentBytes(0, CapturedBytes(samples).size()), CapturedBytes(samples));
}

INSTANTIATE_TEST_SUITE_P(Lengths, SampleLengthTest,
                         ::testing::Values(LengthCase{"NoneAsked", 0, 10},
                                           LengthCase{"TwentyMs", 20, 20},
                                           LengthCase{"HundredMs", 100, 100}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                             return std::string(info.param.pszName);
                         });

// Three packets of 25 ms, a pause, three more: two runs of samples, each contiguous, the first
// ending in what it had, the second marked where the stamps jump by about the pause.
TEST_F(SampleTimingTest, AWriterThatPausesLeavesAGapInTheStampsAndNoSampleAcrossIt) {
    StartCapture(CdFormat(), 4410);
    ASSERT_TRUE(m_writer.Write(3, 4410)) << m_writer.Answer();
    Sleep(300);
    ASSERT_TRUE(m_writer.Write(3, 4410)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(6 * 4410, 5000));
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    std::vector<size_t> gaps;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].bDiscontinuity) {
            gaps.push_back(i);
        }
    }
    ASSERT_EQ(1u, gaps.size());
    const size_t j = gaps[0];
    // 13,230 bytes before the pause: seven samples of 10 ms and one of 882 bytes.
    EXPECT_EQ(8u, j);
    EXPECT_EQ(882u, samples[j - 1].data.size());
    EXPECT_GE(samples[j].rtStart - samples[j - 1].rtStop, 200 * MS);
    ExpectContiguous(samples);
    EXPECT_EQ(SentBytes(0, 6 * 4410), CapturedBytes(samples));
}

// The recorder's Receive takes 1.5 s once, longer than the channel keeps its packets: the reader
// thread reads ahead meanwhile, and every byte comes, in order, on the stream's own timeline.
TEST_F(SampleTimingTest, ARecorderHeldUpForAMomentLosesNothing) {
    UseSystemClock();
    ASSERT_TRUE(m_writer.Create(kDvd, kPacket, kMostSlots)) << m_writer.Answer();
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    m_pRenderer->HoldUp(5, 1500);
    ASSERT_TRUE(m_writer.Stream(kPacket, true)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(2000 * kBytesPerMs, 10000));
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    const std::vector<BYTE> captured = CapturedBytes(samples);
    EXPECT_EQ(SentBytes(0, captured.size()), captured);
    ExpectContiguous(samples);
}

class ReadersTest : public SourceGraphTest, public ::testing::WithParamInterface<int> {
protected:
    // Another source in the graph with a renderer of its own, connected.
    CCaptureRenderer* AddRecorder(int k) {
        HRESULT hr = S_OK;
        CCaptureRenderer* pRenderer = new CCaptureRenderer(&hr);
        pRenderer->AddRef();
        HandOver(pRenderer);
        EXPECT_EQ(S_OK, hr);
        CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
        EXPECT_EQ(S_OK, hr);
        IBaseFilter* pFilter = nullptr;
        EXPECT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                              reinterpret_cast<void**>(&pFilter)));
        HandOver(pFilter);
        const std::wstring name = std::to_wstring(k);
        AddFilter(pFilter, (L"source " + name).c_str());
        AddFilter(pRenderer, (L"renderer " + name).c_str());
        EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(static_cast<CTulvaneSource*>(pUnknown)->GetPin(0),
                                                pRenderer->Pin(), nullptr));
        return pRenderer;
    }
};

// Every recorder reads the channel for itself, woken by each commit, and gets every packet of a
// writer that plays at its pace and goes on over a reader that falls behind.
TEST_P(ReadersTest, EachRecorderGetsEveryPacket) {
    const int nReaders = GetParam();
    ASSERT_TRUE(m_writer.Create(kDvd, kPacket, kMostSlots, true)) << m_writer.Answer();
    Connect();
    std::vector<CCaptureRenderer*> renderers = {m_pRenderer};
    for (int k = 1; k < nReaders; ++k) {
        renderers.push_back(AddRecorder(k));
    }
    Run();
    const DWORD dwStart = GetTickCount();
    while (m_writer.Readers() < nReaders && GetTickCount() - dwStart < 5000) {
        Sleep(10);
    }
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_EQ(nReaders, m_writer.Readers());
    ASSERT_TRUE(m_writer.Stream(kPacket, true)) << m_writer.Answer();
    for (int k = 0; k < nReaders; ++k) {
        ASSERT_TRUE(renderers[k]->WaitForBytes(500 * kBytesPerMs, 5000)) << "recorder " << k;
        const std::vector<BYTE> captured = CapturedBytes(renderers[k]->Samples());
        ASSERT_EQ(SentBytes(0, captured.size()), captured) << "recorder " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Recorders, ReadersTest, ::testing::Values(1, 8));

// A sample of each run, stamped on that run's stream time: a run does not go on from the last.
TEST_F(SampleTimingTest, EveryRunStampsOnItsOwnStreamTime) {
    UseSystemClock();
    StartCapture(kDvd, kPacket);
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            Stop();
            Run();
            ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
        }
        // A graph may start its clock a little after its filters run: the packet's audio comes
        // after the start.
        ASSERT_TRUE(m_pRenderer->WaitForStreamTime(2 * 10 * MS, 1000));
        ASSERT_TRUE(m_writer.Write(1, kPacket)) << m_writer.Answer();
        ASSERT_TRUE(m_pRenderer->WaitForSamples(static_cast<size_t>(run) + 1, 5000));
        const CapturedSample sample = m_pRenderer->Samples().back();
        EXPECT_LE(std::llabs(sample.rtStart - sample.rtArrival), 5 * MS)
            << "run " << run << ": stamped " << sample.rtStart << ", came at " << sample.rtArrival;
    }
}

} // namespace
