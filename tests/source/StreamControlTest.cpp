// What reaches downstream by time: the stream offset, and the start and stop times of
// IAMStreamControl with their events.
#include "tests/source/SourceGraphTest.h"

#include <utility>
#include <vector>

namespace {

constexpr UINT kPacket = 4410; // 25 ms at 176,400 bytes a second
constexpr int kPackets = 40;   // a second in all, written at once
constexpr size_t kSent = static_cast<size_t>(kPackets) * kPacket;
constexpr REFERENCE_TIME kSampleTime = 100000; // the samples' 10 ms
// Half-way through the second: the times the tests cut the stream at. The stamps of a second
// written at once begin where its first packet came, a little after the run's start.
constexpr REFERENCE_TIME kCut = 5000000;

using Times = std::pair<REFERENCE_TIME, REFERENCE_TIME>;

class StreamControlTest : public SourceGraphTest {
protected:
    void SetUp() override {
        SourceGraphTest::SetUp();
        m_pControlPin = PinInterface<IAMStreamControl>(IID_IAMStreamControl);
    }
    void TearDown() override {
        // Null when the interface query failed. The reference must go before the base TearDown,
        // whose check for leftover objects would otherwise find the pin still held.
        if (m_pControlPin != nullptr) {
            m_pControlPin->Release();
        }
        SourceGraphTest::TearDown();
    }

    // Writes the second at once.
    void Capture() {
        StartCapture(CdFormat(), kPacket);
        ASSERT_TRUE(m_writer.Write(kPackets, kPacket)) << m_writer.Answer();
    }
    // Until the samples are the sent bytes' tail to their end (what went before was dropped).
    bool WaitForTheTail() {
        const DWORD dwStart = GetTickCount();
        while (GetTickCount() - dwStart < 5000) {
            const std::vector<BYTE> captured = CapturedBytes(m_pRenderer->Samples());
            if (!captured.empty() && captured.size() <= kSent &&
                captured == SentBytes(kSent - captured.size(), captured.size())) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    // Each rendered sample's start and stop.
    std::vector<Times> RenderedTimes() {
        std::vector<Times> times;
        for (const CapturedSample& sample : m_pRenderer->Samples()) {
            times.push_back({sample.rtStart, sample.rtStop});
        }
        return times;
    }

    IAMStreamControl* m_pControlPin = nullptr;
};

// From the first sample whose time, less the offset, is not before zero, every sample goes, each
// as long as it was, one after another.
void ExpectSamplesFrom(const std::vector<Times>& times, REFERENCE_TIME rtFirst) {
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times[0].first, rtFirst);
    EXPECT_LT(times[0].first, rtFirst + kSampleTime) << "a sample after the cut was dropped";
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(kSampleTime, times[i].second - times[i].first) << "sample " << i;
        if (i > 0) {
            EXPECT_EQ(times[i - 1].second, times[i].first) << "sample " << i;
        }
    }
}

TEST_F(StreamControlTest, TheStreamOffsetMovesEveryStampAndDropsWhatFallsBeforeZero) {
    IAMPushSource* pPush = PinInterface<IAMPushSource>(IID_IAMPushSource);
    ASSERT_EQ(S_OK, pPush->SetStreamOffset(kCut));
    pPush->Release();
    Capture();
    ASSERT_TRUE(WaitForTheTail());
    EXPECT_LT(CapturedBytes(m_pRenderer->Samples()).size(), kSent) << "nothing was dropped";
    ExpectSamplesFrom(RenderedTimes(), 0);
}

TEST_F(StreamControlTest, StartAtDropsEarlierSamplesAndReportsTheStartOnce) {
    const REFERENCE_TIME tStart = kCut;
    ASSERT_EQ(S_OK, m_pControlPin->StartAt(&tStart, 7));
    Capture();
    ASSERT_TRUE(WaitForTheTail());
    EXPECT_LT(CapturedBytes(m_pRenderer->Samples()).size(), kSent) << "nothing was dropped";
    ExpectSamplesFrom(RenderedTimes(), tStart);
    LONG_PTR pin = 0;
    LONG_PTR cookie = 0;
    ASSERT_TRUE(WaitForGraphEvent(EC_STREAM_CONTROL_STARTED, 1000, &pin, &cookie));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IPin*>(m_pPin)), pin);
    EXPECT_EQ(7, cookie);
    EXPECT_FALSE(WaitForGraphEvent(EC_STREAM_CONTROL_STARTED, 100));
}

struct StopCase {
    const char* pszWhat;
    BOOL bSendExtra;
    DWORD dwCookie;
};

class StopAtTest : public StreamControlTest, public ::testing::WithParamInterface<StopCase> {};

// A sample starting exactly at the stop time still goes; the first after it ends the stream,
// or goes as the extra one.
TEST_P(StopAtTest, EndsTheStreamAfterTheStopTime) {
    const StopCase stop = GetParam();
    const REFERENCE_TIME tStop = kCut;
    ASSERT_EQ(S_OK, m_pControlPin->StopAt(&tStop, stop.bSendExtra, stop.dwCookie));
    Capture();
    ASSERT_TRUE(m_pRenderer->WaitForEndOfStream(5000));
    std::vector<Times> times = RenderedTimes();
    ASSERT_FALSE(times.empty());
    if (stop.bSendExtra) {
        EXPECT_GT(times.back().first, tStop) << "the extra sample";
        times.pop_back();
    }
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.back().first, tStop);
    EXPECT_GT(times.back().first, tStop - kSampleTime) << "a sample before the stop was held back";
    LONG_PTR cookie = 0;
    EXPECT_EQ(stop.dwCookie != 0,
              WaitForGraphEvent(EC_STREAM_CONTROL_STOPPED, 1000, nullptr, &cookie));
    if (stop.dwCookie != 0) {
        EXPECT_EQ(static_cast<LONG_PTR>(stop.dwCookie), cookie);
        EXPECT_FALSE(WaitForGraphEvent(EC_STREAM_CONTROL_STOPPED, 100));
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAtTest,
                         ::testing::Values(StopCase{"NoExtra", FALSE, 9},
                                           StopCase{"Extra", TRUE, 9},
                                           StopCase{"NoCookie", FALSE, 0}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return info.param.pszWhat;
                         });

// The interface's NULL: stop at once. No sample goes, and no event.
TEST_F(StreamControlTest, StopAtWithoutATimeEndsTheStreamAtTheNextSample) {
    // The extra-sample flag and the cookie are set here to show that a stop without a time
    // disregards both.
    ASSERT_EQ(S_OK, m_pControlPin->StopAt(nullptr, TRUE, 9));
    StartCapture(CdFormat(), kPacket);
    // The stream ends when a sample reaches the pin, so packets are written although none is to be
    // delivered.
    ASSERT_TRUE(m_writer.Write(2, kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForEndOfStream(5000));
    EXPECT_TRUE(m_pRenderer->Samples().empty());
    EXPECT_FALSE(WaitForGraphEvent(EC_STREAM_CONTROL_STOPPED, 100));
    // A stop time of MAXLONGLONG cancels it for the next run.
    const REFERENCE_TIME tNever = MAXLONGLONG;
    ASSERT_EQ(S_OK, m_pControlPin->StopAt(&tNever, FALSE, 0));
    Stop();
    Run();
    // The new run needs its reader in place before the write, since a packet written before the
    // reader's first look would be missed.
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(1, kPacket)) << m_writer.Answer();
    EXPECT_TRUE(m_pRenderer->WaitForSamples(1, 5000));
}

TEST_F(StreamControlTest, GetInfoReportsTheTimesCookiesAndFlags) {
    AM_STREAM_INFO info = {};
    EXPECT_EQ(E_POINTER, m_pControlPin->GetInfo(nullptr));
    const REFERENCE_TIME tStart = 1000;
    const REFERENCE_TIME tStop = 5000;
    // No writer or running graph is needed: the reported state follows from these two calls alone.
    ASSERT_EQ(S_OK, m_pControlPin->StartAt(&tStart, 3));
    ASSERT_EQ(S_OK, m_pControlPin->StopAt(&tStop, TRUE, 4));
    ASSERT_EQ(S_OK, m_pControlPin->GetInfo(&info));
    // Nothing has been sent yet, so everything before the start time is being discarded.
    EXPECT_EQ(static_cast<DWORD>(AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED |
                                 AM_STREAM_INFO_DISCARDING | AM_STREAM_INFO_STOP_SEND_EXTRA),
              info.dwFlags);
    EXPECT_EQ(tStart, info.tStart);
    EXPECT_EQ(tStop, info.tStop);
    EXPECT_EQ(3u, info.dwStartCookie);
    EXPECT_EQ(4u, info.dwStopCookie);
    const REFERENCE_TIME tNever = MAXLONGLONG;
    // A null start time clears the start request along with its cookie, so 5 is reported as 0. The
    // MAXLONGLONG stop below likewise drops its cookie and the extra-sample flag, leaving no flags
    // at all.
    ASSERT_EQ(S_OK, m_pControlPin->StartAt(nullptr, 5));
    ASSERT_EQ(S_OK, m_pControlPin->StopAt(&tNever, TRUE, 6));
    ASSERT_EQ(S_OK, m_pControlPin->GetInfo(&info));
    EXPECT_EQ(0u, info.dwFlags);
    EXPECT_EQ(0u, info.dwStartCookie);
    EXPECT_EQ(0u, info.dwStopCookie);
    // MAXLONGLONG cancels the start too: it does not leave the pin discarding while it waits for a
    // time that never comes.
    ASSERT_EQ(S_OK, m_pControlPin->StartAt(&tNever, 5));
    ASSERT_EQ(S_OK, m_pControlPin->GetInfo(&info));
    EXPECT_EQ(0u, info.dwFlags);
}

} // namespace
