// The fixture most filter tests share: the test source and renderer, each held by one reference,
// released at the end with a check that both die and no object of the module is left over.
#pragma once

#include "TestDoubles.h"
#include "TestPushSource.h"
#include "TestRenderer.h"
#include "baseclasses/CMemAllocator.h"

#include <gtest/gtest.h>

class FilterPair : public ::testing::Test {
protected:
    void SetUp() override {
        m_lBaseline = CBaseObject::ObjectsActive();
        HRESULT hr = S_OK;
        m_pSource = new CTestPushSource(&hr);
        m_pSource->AddRef();
        ASSERT_EQ(S_OK, hr);
        m_pRenderer = new CTestRenderer(&hr);
        m_pRenderer->AddRef();
        ASSERT_EQ(S_OK, hr);
        m_pOut = m_pSource->Pin();
        m_pIn = m_pRenderer->InputPin();
        ASSERT_NE(nullptr, m_pIn);
    }

    // A test that released the source itself has set m_pSource to NULL.
    void TearDown() override {
        m_pRenderer->Stop();
        if (m_pSource != nullptr) {
            m_pSource->Stop();
            m_pOut->Disconnect();
        }
        m_pIn->Disconnect();
        if (m_pSource != nullptr) {
            m_pSource->JoinFilterGraph(nullptr, nullptr);
            EXPECT_EQ(0u, m_pSource->Release());
        }
        m_pRenderer->JoinFilterGraph(nullptr, nullptr);
        EXPECT_EQ(0u, m_pRenderer->Release());
        EXPECT_EQ(m_lBaseline, CBaseObject::ObjectsActive());
    }

    // Both filters in the fake graph, connected pin to pin with the source's type.
    void ConnectInGraph() {
        ASSERT_EQ(S_OK, m_pSource->JoinFilterGraph(&m_Graph, L"source"));
        ASSERT_EQ(S_OK, m_pRenderer->JoinFilterGraph(&m_Graph, L"renderer"));
        ASSERT_EQ(S_OK, m_pOut->Connect(m_pIn, nullptr));
    }

    // State changes in the order a graph makes them: downstream first.
    void PauseBoth() {
        ASSERT_TRUE(SUCCEEDED(m_pRenderer->Pause()));
        ASSERT_EQ(S_OK, m_pSource->Pause());
    }
    void RunBoth(REFERENCE_TIME tStart) {
        ASSERT_EQ(S_OK, m_pRenderer->Run(tStart));
        ASSERT_EQ(S_OK, m_pSource->Run(tStart));
    }
    void StopBoth() {
        ASSERT_EQ(S_OK, m_pRenderer->Stop());
        ASSERT_EQ(S_OK, m_pSource->Stop());
    }

    LONG m_lBaseline = 0;
    FakeGraph m_Graph;
    CTestPushSource* m_pSource = nullptr;
    CTestRenderer* m_pRenderer = nullptr;
    CTestPushPin* m_pOut = nullptr;
    CRendererInputPin* m_pIn = nullptr;
};

// A sample of an allocator of our own, for calls straight into the renderer's input pin.
class SampleSource {
public:
    SampleSource() {
        EXPECT_EQ(S_OK, CreateMemoryAllocator(&m_pAllocator));
        ALLOCATOR_PROPERTIES request = {2, 64, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(S_OK, m_pAllocator->SetProperties(&request, &actual));
        EXPECT_EQ(S_OK, m_pAllocator->Commit());
    }
    ~SampleSource() {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
    }
    SampleSource(const SampleSource&) = delete;
    SampleSource& operator=(const SampleSource&) = delete;

    // A sample with one reference and times [start, start + 1000).
    IMediaSample* Get(REFERENCE_TIME start) {
        IMediaSample* pSample = nullptr;
        EXPECT_EQ(S_OK, m_pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0));
        REFERENCE_TIME stop = start + 1000;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(1);
        return pSample;
    }

private:
    IMemAllocator* m_pAllocator = nullptr;
};
