// The push source's streaming thread feeding the renderer over a direct connection: order and
// times, end of stream and EC_COMPLETE, stopping and running again, and a failing fill.
#include "FakeInputPin.h"
#include "FilterPair.h"

using StreamingTest = FilterPair;

TEST_F(StreamingTest, SamplesArriveInOrderWithTheirTimesAndEndOfStreamCompletes) {
    ConnectInGraph();
    PauseBoth();
    RunBoth(0);
    GraphEvent complete{};
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 5000, &complete));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pRenderer)), complete.param2);
    const std::vector<RenderedSample> rendered = m_pRenderer->Rendered();
    ASSERT_EQ(4u, rendered.size());
    for (size_t i = 0; i < rendered.size(); ++i) {
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kTestSampleDuration, rendered[i].rtStart);
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i + 1) * kTestSampleDuration, rendered[i].rtStop);
        EXPECT_EQ(i, rendered[i].firstByte);
    }
    StopBoth();
    EXPECT_EQ(1, m_pOut->m_iThreadsEnded);
    EXPECT_EQ(1u, m_Graph.CountOf(EC_COMPLETE));
}

TEST_F(StreamingTest, StopEndsTheThreadOfAnEndlessStreamAndASecondRunStartsItAgain) {
    m_pOut->m_iSamplesPerRun = -1;
    ConnectInGraph();
    for (int run = 1; run <= 2; ++run) {
        const size_t before = m_pRenderer->Rendered().size();
        PauseBoth();
        RunBoth(0);
        ASSERT_TRUE(m_pRenderer->WaitForRendered(before + 10, 5000)) << "run " << run;
        StopBoth();
        EXPECT_EQ(run, m_pOut->m_iThreadsStarted);
        EXPECT_EQ(run, m_pOut->m_iThreadsEnded);
        // Each run starts its numbering again.
        EXPECT_EQ(0, m_pRenderer->Rendered()[before].rtStart);
    }
    EXPECT_EQ(0u, m_Graph.CountOf(EC_COMPLETE));
}

TEST_F(StreamingTest, AFailingFillEndsTheStreamAndAbortsWithItsCode) {
    m_pOut->m_iSamplesPerRun = 1;
    m_pOut->m_hrAtEnd = E_OUTOFMEMORY;
    ConnectInGraph();
    PauseBoth();
    RunBoth(0);
    GraphEvent abort{};
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_ERRORABORT, 5000, &abort));
    EXPECT_EQ(E_OUTOFMEMORY, static_cast<HRESULT>(abort.param1));
    // End of stream still went downstream.
    EXPECT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 5000));
    EXPECT_EQ(1u, m_pRenderer->Rendered().size());
    StopBoth();
}

TEST_F(StreamingTest, PausingAnUnconnectedSourceStartsNoThread) {
    EXPECT_EQ(S_OK, m_pSource->Pause());
    EXPECT_EQ(S_OK, m_pSource->Run(0));
    FILTER_STATE state;
    EXPECT_EQ(S_OK, m_pSource->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    EXPECT_EQ(S_OK, m_pSource->Stop());
    EXPECT_EQ(0, m_pOut->m_iThreadsStarted);
}

// The last reference to a source may go while it runs. Its streaming thread works on the derived
// pin until it ends, so it must have ended before the derived pin is destroyed.
TEST_F(StreamingTest, ASourceReleasedWhileRunningEndsItsThreadBeforeThePinIsDestroyed) {
    m_pOut->m_iSamplesPerRun = -1;
    bool streamingAtDestruction = true;
    m_pOut->m_pbStreamingAtDestruction = &streamingAtDestruction;
    FakeInputPin downstream({3, kTestSampleBytes, 1, 0});
    ASSERT_EQ(S_OK, m_pOut->Connect(&downstream, nullptr));
    ASSERT_EQ(S_OK, m_pSource->Pause());
    ASSERT_EQ(S_OK, m_pSource->Run(0));
    for (int i = 0; i < 500 && m_pOut->m_iFilled < 10; ++i) {
        Sleep(10);
    }
    ASSERT_GE(m_pOut->m_iFilled, 10);
    // The downstream pin lets go of the source without stopping it, as a torn-down peer does.
    ASSERT_EQ(S_OK, downstream.Disconnect());
    EXPECT_EQ(0u, m_pSource->Release());
    m_pSource = nullptr;
    m_pOut = nullptr;
    EXPECT_FALSE(streamingAtDestruction);
}
