// The test filters inside the system's own filter graph manager, which drives them the way
// applications' graphs do: connection, run, completion, stop and run again, and release.
#include "FilterPair.h"

namespace {

class FilterGraphTest : public FilterPair {
protected:
    void SetUp() override {
        FilterPair::SetUp();
        m_hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph));
        if (hr == REGDB_E_CLASSNOTREG) {
            GTEST_SKIP() << "no filter graph manager is registered on this platform yet";
        }
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl,
                                                 reinterpret_cast<void**>(&m_pControl)));
        ASSERT_EQ(S_OK,
                  m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent)));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pSource, L"source"));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pRenderer, L"renderer"));
    }

    void TearDown() override {
        if (m_pControl != nullptr) {
            m_pControl->Stop();
            m_pControl->Release();
        }
        if (m_pEvent != nullptr) {
            m_pEvent->Release();
        }
        if (m_pGraph != nullptr) {
            // Releasing the graph removes the filters, which drops its references to them.
            EXPECT_EQ(0u, m_pGraph->Release());
        }
        FilterPair::TearDown();
        if (SUCCEEDED(m_hrCom)) {
            CoUninitialize();
        }
    }

    // Runs the graph until our renderer's EC_COMPLETE comes off the graph's queue and checks
    // what the renderer got in this run. (After a stop and a new run, Wine's WaitForCompletion
    // answers at once with the earlier run's completion, so the event itself is waited for.)
    void RunToCompletion(size_t renderedBefore) {
        ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
        ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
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
        DrainEvents();
    }

    // Polls the graph's queue: under Wine, GetEvent on an empty queue answers E_ABORT at once
    // whatever its time-out.
    bool WaitForEvent(LONG wanted, DWORD dwMs) {
        const DWORD started = GetTickCount();
        do {
            LONG code = 0;
            LONG_PTR param1 = 0;
            LONG_PTR param2 = 0;
            while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
                m_pEvent->FreeEventParams(code, param1, param2);
                if (code == wanted) {
                    return true;
                }
            }
            Sleep(10);
        } while (GetTickCount() - started < dwMs);
        return false;
    }

    // Takes the events of a finished run off the graph's queue, as an application does.
    void DrainEvents() {
        LONG code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            m_pEvent->FreeEventParams(code, param1, param2);
        }
    }

    HRESULT m_hrCom = E_FAIL;
    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvent = nullptr;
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
