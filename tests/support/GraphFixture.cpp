/*
 * Builds a filter graph for a test and takes it down again, checking through gtest that nothing
 * stays referenced. CreateGraph has to succeed before the graph is run or its events are taken,
 * since it fills in the interface pointers; ReleaseGraph checks them for null and so copes with a
 * creation that stopped halfway. Events leave the queue through TakeEvent, on which TakeEvents and
 * WaitForGraphEvent are built.
 */
#include "tests/support/GraphFixture.h"

#include "baseclasses/CUnknown.h"

#include <gtest/gtest.h>

namespace dv_test {

namespace {

constexpr DWORD EVENT_POLL_MS = 10;

template <typename I> void ReleaseInterface(I*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

size_t CountOf(const std::vector<GraphEvent>& events, LONG lCode) {
    size_t n = 0;
    for (const GraphEvent& event : events) {
        n += event.lCode == lCode ? 1 : 0;
    }
    return n;
}

void GraphFixture::CreateGraph() {
    // Counted before anything is created, as the baseline for the check in ReleaseGraph.
    m_lObjectsBefore = CBaseObject::ObjectsActive();
    m_hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph)));
    ASSERT_EQ(S_OK,
              m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter,
                                             reinterpret_cast<void**>(&m_pGraphFilter)));
}

void GraphFixture::ReleaseGraph() {
    if (m_pControl != nullptr) {
        m_pControl->Stop();
    }
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pEvent);
    ReleaseInterface(m_pGraphFilter);
    if (m_pGraph != nullptr) {
        EXPECT_EQ(0u, m_pGraph->Release());
        m_pGraph = nullptr;
    }
    while (!m_handedOver.empty()) {
        EXPECT_EQ(0u, m_handedOver.back()->Release());
        m_handedOver.pop_back();
    }
    EXPECT_EQ(m_lObjectsBefore, CBaseObject::ObjectsActive());
    // S_FALSE, for COM already started on this thread, also has to be balanced, so any success
    // counts. Resetting m_hrCom keeps a second call from ending COM twice.
    if (SUCCEEDED(m_hrCom)) {
        CoUninitialize();
        m_hrCom = E_FAIL;
    }
}

void GraphFixture::HandOver(IBaseFilter* pFilter) {
    m_handedOver.push_back(pFilter);
}

void GraphFixture::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pFilter, pName));
}

void GraphFixture::RemoveClock() {
    ASSERT_EQ(S_OK, m_pGraphFilter->SetSyncSource(nullptr));
}

void GraphFixture::Run() {
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
}

void GraphFixture::RunWithoutClock() {
    // A fatal failure returns only from the function it occurs in; without this check the graph
    // would run with its clock still set.
    ASSERT_NO_FATAL_FAILURE(RemoveClock());
    Run();
}

void GraphFixture::Stop() {
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
}

bool GraphFixture::TakeEvent(GraphEvent* pEvent) {
    LONG lCode = 0;
    LONG_PTR lParam1 = 0;
    LONG_PTR lParam2 = 0;
    if (m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, 0) != S_OK) {
        return false;
    }
    // Frees whatever the parameters own, such as a BSTR, so the copies handed out can be compared
    // but must not be followed as pointers.
    m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
    *pEvent = {lCode, lParam1, lParam2};
    return true;
}

std::vector<GraphEvent> GraphFixture::TakeEvents() {
    std::vector<GraphEvent> events;
    GraphEvent event{};
    while (TakeEvent(&event)) {
        events.push_back(event);
    }
    return events;
}

bool GraphFixture::WaitForGraphEvent(LONG lCode, DWORD dwMs, LONG_PTR* pParam1, LONG_PTR* pParam2) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The queue is looked at once even when dwMs is 0.
    const DWORD dwStart = GetTickCount();
    do {
        GraphEvent event{};
        while (TakeEvent(&event)) {
            if (event.lCode != lCode) {
                continue;
            }
            if (pParam1 != nullptr) {
                *pParam1 = event.lParam1;
            }
            if (pParam2 != nullptr) {
                *pParam2 = event.lParam2;
            }
            return true;
        }
        Sleep(EVENT_POLL_MS);
    } while (GetTickCount() - dwStart < dwMs);
    return false;
}

} // namespace dv_test
