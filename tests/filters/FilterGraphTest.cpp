// The test filters inside the system's own filter graph manager, which drives them the way
// applications' graphs do: connection, run, completion, stop and run again, and release.
#include "FilterPair.h"
#include "tests/support/GraphFixture.h"

namespace {

class FilterGraphTest : public FilterPair, protected dv_test::GraphFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(FilterPair::SetUp());
        ASSERT_NO_FATAL_FAILURE(CreateGraph());
        ASSERT_NO_FATAL_FAILURE(AddFilter(m_pSource, L"source"));
        ASSERT_NO_FATAL_FAILURE(AddFilter(m_pRenderer, L"renderer"));
    }

    // The graph goes first: releasing it removes the filters, which drops its references to them.
    void TearDown() override {
        ReleaseGraph();
        FilterPair::TearDown();
    }

    // Runs the graph until our renderer's EC_COMPLETE comes off the graph's queue and checks
    // what the renderer got in this run. (After a stop and a new run, Wine's WaitForCompletion
    // answers at once with the earlier run's completion, so the event itself is waited for.)
    void RunToCompletion(size_t renderedBefore) {
        ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
        ASSERT_TRUE(WaitForGraphEvent(EC_COMPLETE, 10000));
        const std::vector<RenderedSample> rendered = m_pRenderer->Rendered();
        ASSERT_EQ(renderedBefore + 4, rendered.size());
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kTestSampleDuration,
                      rendered[renderedBefore + i].rtStart);
            EXPECT_EQ(i, rendered[renderedBefore + i].firstByte);
        }
        // The graph pauses each filter before stopping it and passes on the S_FALSE of a
        // renderer that held no sample at that moment.
        ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
        // The events of the finished run, taken off the queue as an application does.
        TakeEvents();
    }
};

} // namespace

TEST_F(FilterGraphTest, TheGraphConnectsOurPinsAndRefusesAWrongType) {
    CMediaType other;
    other.InitMediaType();
    other.SetType(&MEDIATYPE_TestOther);
    other.SetSubtype(&MEDIASUBTYPE_PCM);
    other.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = {};
    other.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, m_pGraph->ConnectDirect(m_pOut, m_pIn, &other));
    EXPECT_FALSE(m_pIn->IsConnected());
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pOut, m_pIn, nullptr));
    CMediaType expected;
    MakeTestPcmType(&expected);
    EXPECT_TRUE(m_pIn->CurrentMediaType() == expected);
    EXPECT_EQ(1, m_pOut->m_Request.cbAlign);
}

TEST_F(FilterGraphTest, WaitForCompletionEndsWithOurEndOfStream) {
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pOut, m_pIn, nullptr));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    LONG code = 0;
    ASSERT_EQ(S_OK, m_pEvent->WaitForCompletion(10000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(4u, m_pRenderer->Rendered().size());
}

// A renderer left unconnected has no stream to wait for: it completes as soon as it runs, so a
// graph that holds one still completes when the connected stream ends.
TEST_F(FilterGraphTest, AnUnconnectedRendererDoesNotHoldUpCompletion) {
    HRESULT hr = S_OK;
    auto* pIdle = new CTestRenderer(&hr);
    pIdle->AddRef();
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pIdle, L"unconnected renderer"));
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pOut, m_pIn, nullptr));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    LONG code = 0;
    EXPECT_EQ(S_OK, m_pEvent->WaitForCompletion(5000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(4u, m_pRenderer->Rendered().size());
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
    ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(pIdle));
    EXPECT_EQ(0u, pIdle->Release());
}

TEST_F(FilterGraphTest, RunsToCompletionStopsAndRunsAgain) {
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pOut, m_pIn, nullptr));
    RunToCompletion(0);
    EXPECT_EQ(1, m_pOut->m_iThreadsEnded);
    RunToCompletion(4);
    EXPECT_EQ(2, m_pOut->m_iThreadsStarted);
    EXPECT_EQ(2, m_pOut->m_iThreadsEnded);
}

TEST_F(FilterGraphTest, AnEndlessStreamStopsOnRequest) {
    m_pOut->m_iSamplesPerRun = -1;
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pOut, m_pIn, nullptr));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    // The graph's clock paces the samples: 25 ms each.
    ASSERT_TRUE(m_pRenderer->WaitForRendered(8, 10000));
    // S_FALSE when the renderer held no sample as the graph paused it on the way to stopped.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
    EXPECT_EQ(1, m_pOut->m_iThreadsEnded);
    const std::vector<RenderedSample> rendered = m_pRenderer->Rendered();
    for (size_t i = 0; i < rendered.size(); ++i) {
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kTestSampleDuration, rendered[i].rtStart);
    }
}
