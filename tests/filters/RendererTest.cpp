// The renderer's scheduling: holding a sample while paused, presenting it at its time on the
// graph's clock, releasing a waiting Receive on flush and stop, and refusing samples it must not
// take.
#include "FilterPair.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <chrono>
#include <future>

// The clock is the fixture's: the shared fixture releases the renderer in TearDown, before the
// clock goes, so that a test that fails half-way leaves no renderer with a dangling clock.
class RendererTest : public FilterPair {
protected:
    FakeClock m_Clock;
};

namespace {

// Receive on another thread, as the upstream streaming thread would call it. A test that leaves
// while the call still waits stops the renderer, which releases it: a fault then shows as a
// failure, never as a hang.
class CBackgroundReceive {
public:
    CBackgroundReceive(CTestRenderer* pRenderer, IMediaSample* pSample)
        : m_pRenderer(pRenderer), m_Result(std::async(std::launch::async, [pRenderer, pSample] {
              return pRenderer->MemInputPin()->Receive(pSample);
          })) {}
    ~CBackgroundReceive() {
        if (m_Result.valid() && !Returned(0)) {
            m_pRenderer->Stop();
        }
    }
    CBackgroundReceive(const CBackgroundReceive&) = delete;
    CBackgroundReceive& operator=(const CBackgroundReceive&) = delete;

    bool Returned(int ms) {
        return m_Result.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }
    HRESULT Get() { return m_Result.get(); }

private:
    CTestRenderer* m_pRenderer;
    std::future<HRESULT> m_Result;
};

// Polls for a condition another thread brings about, for at most five seconds.
template <typename Condition> bool Eventually(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        Sleep(10);
    }
    return condition();
}

} // namespace

TEST_F(RendererTest, APausedRendererHoldsTheFirstSampleUntilRun) {
    ConnectInGraph();
    FILTER_STATE state;
    // Without a sample the pause is not complete.
    EXPECT_EQ(S_FALSE, m_pRenderer->Pause());
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, m_pRenderer->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, m_pSource->Pause());
    EXPECT_EQ(S_OK, m_pRenderer->GetState(5000, &state));
    Sleep(100);
    EXPECT_EQ(0u, m_pRenderer->Rendered().size());
    EXPECT_EQ(1, m_pRenderer->FirstSamplesSeen());
    RunBoth(0);
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(4u, m_pRenderer->Rendered().size());
    StopBoth();
}

// A sample is due at its start time: with the clock at the run's start the first sample, from 0
// to a sample's duration, is presented, and the second waits.
TEST_F(RendererTest, SamplesArePresentedAtTheirTimeOnTheGraphClock) {
    ASSERT_EQ(S_OK, m_pRenderer->SetSyncSource(&m_Clock));
    ConnectInGraph();
    PauseBoth();
    const REFERENCE_TIME tStart = 1000000;
    RunBoth(tStart);
    Sleep(100);
    EXPECT_EQ(0u, m_pRenderer->Rendered().size());
    m_Clock.SetTime(tStart - 1);
    Sleep(50);
    EXPECT_EQ(0u, m_pRenderer->Rendered().size());
    m_Clock.SetTime(tStart);
    ASSERT_TRUE(m_pRenderer->WaitForRendered(1, 5000))
        << "the first sample was not presented at its start time, the run's start";
    Sleep(50);
    // The second sample is due a sample's duration later.
    EXPECT_EQ(1u, m_pRenderer->Rendered().size());
    m_Clock.SetTime(tStart + 10 * kTestSampleDuration);
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(4u, m_pRenderer->Rendered().size());
    StopBoth();
    ASSERT_EQ(S_OK, m_pRenderer->SetSyncSource(nullptr));
    EXPECT_EQ(0, m_Clock.References());
    EXPECT_EQ(0u, m_Clock.PendingAdvises());
}

TEST_F(RendererTest, PausingARunningRendererCancelsTheAdviseAndRunSchedulesAgain) {
    ASSERT_EQ(S_OK, m_pRenderer->SetSyncSource(&m_Clock));
    ASSERT_EQ(S_OK, m_pRenderer->JoinFilterGraph(&m_Graph, L"renderer"));
    ASSERT_EQ(S_OK, m_pRenderer->Pause());
    ASSERT_EQ(S_OK, m_pRenderer->Run(0));
    SampleSource samples;
    IMediaSample* pSample = samples.Get(500000);
    CBackgroundReceive receive(m_pRenderer, pSample);
    ASSERT_TRUE(Eventually([&] { return m_Clock.PendingAdvises() == 1; }));
    EXPECT_FALSE(receive.Returned(100));
    ASSERT_EQ(S_OK, m_pRenderer->Pause());
    EXPECT_EQ(0u, m_Clock.PendingAdvises());
    m_Clock.SetTime(600000);
    EXPECT_FALSE(receive.Returned(100));
    // Run again later: the sample is due at the new start.
    ASSERT_EQ(S_OK, m_pRenderer->Run(200000));
    EXPECT_FALSE(receive.Returned(100));
    m_Clock.SetTime(700000);
    ASSERT_TRUE(receive.Returned(5000)) << "the sample was not presented at its start time";
    EXPECT_EQ(S_OK, receive.Get());
    EXPECT_EQ(1u, m_pRenderer->Rendered().size());
    pSample->Release();
    ASSERT_EQ(S_OK, m_pRenderer->Stop());
    ASSERT_EQ(S_OK, m_pRenderer->SetSyncSource(nullptr));
}

TEST_F(RendererTest, FlushingAndStoppingReleaseAWaitingReceive) {
    SampleSource samples;
    IMemInputPin* pInput = m_pRenderer->MemInputPin();
    ASSERT_EQ(S_OK, m_pRenderer->Pause());

    IMediaSample* pFirst = samples.Get(0);
    CBackgroundReceive first(m_pRenderer, pFirst);
    // The renderer reports a sample arriving while paused just before it waits for Run.
    ASSERT_TRUE(Eventually([&] { return m_pRenderer->FirstSamplesSeen() == 1; }));
    EXPECT_FALSE(first.Returned(100));
    ASSERT_EQ(S_OK, m_pIn->BeginFlush());
    ASSERT_TRUE(first.Returned(5000));
    EXPECT_EQ(S_OK, first.Get());
    // While flushing, samples are turned away at once.
    EXPECT_EQ(S_FALSE, pInput->Receive(pFirst));
    EXPECT_EQ(S_FALSE, m_pIn->EndOfStream());
    ASSERT_EQ(S_OK, m_pIn->EndFlush());

    CBackgroundReceive second(m_pRenderer, pFirst);
    ASSERT_TRUE(Eventually([&] { return m_pRenderer->FirstSamplesSeen() == 2; }));
    EXPECT_FALSE(second.Returned(100));
    ASSERT_EQ(S_OK, m_pRenderer->Stop());
    ASSERT_TRUE(second.Returned(5000));
    EXPECT_EQ(S_OK, second.Get());
    EXPECT_EQ(0u, m_pRenderer->Rendered().size());
    pFirst->Release();
}

TEST_F(RendererTest, SamplesThatCannotBeTakenAreRefused) {
    SampleSource samples;
    IMemInputPin* pInput = m_pRenderer->MemInputPin();
    IMediaSample* pSample = samples.Get(0);
    EXPECT_EQ(VFW_E_WRONG_STATE, pInput->Receive(pSample));
    EXPECT_EQ(VFW_E_WRONG_STATE, m_pIn->EndOfStream());

    ASSERT_EQ(S_OK, m_pRenderer->JoinFilterGraph(&m_Graph, L"renderer"));
    ASSERT_EQ(S_OK, m_pRenderer->Pause());
    ASSERT_EQ(S_OK, m_pRenderer->Run(0));
    // A sample ending before it starts is dropped without rendering.
    REFERENCE_TIME start = 1000;
    REFERENCE_TIME stop = 10;
    pSample->SetTime(&start, &stop);
    ASSERT_EQ(S_OK, m_pRenderer->SetSyncSource(&m_Clock));
    EXPECT_EQ(S_OK, pInput->Receive(pSample));
    EXPECT_EQ(0u, m_pRenderer->Rendered().size());
    ASSERT_EQ(S_OK, m_pRenderer->SetSyncSource(nullptr));

    // A sample carrying a type the renderer refuses stops the stream with EC_ERRORABORT.
    CMediaType other;
    other.InitMediaType();
    other.SetType(&MEDIATYPE_TestOther);
    ASSERT_EQ(S_OK, pSample->SetMediaType(&other));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, pInput->Receive(pSample));
    GraphEvent abort{};
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_ERRORABORT, 0, &abort));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(abort.param1));
    ASSERT_EQ(S_OK, pSample->SetMediaType(nullptr));
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, pInput->Receive(pSample));
    EXPECT_EQ(0u, m_pRenderer->Rendered().size());
    pSample->Release();
}
