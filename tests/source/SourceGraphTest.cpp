#include "tests/source/SourceGraphTest.h"

void SourceGraphTest::SetUp() {
    m_hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    m_lBaseline = CBaseObject::ObjectsActive();
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_NE(nullptr, pUnknown);
    m_pSource = static_cast<CTulvaneSource*>(pUnknown);
    ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&m_pFilter)));
    m_pPin = static_cast<CTulvaneSourcePin*>(m_pSource->GetPin(0));
    m_pRenderer = new CCaptureRenderer(&hr);
    m_pRenderer->AddRef();
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph)));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pFilter, L"source"));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pRenderer, L"renderer"));
    IMediaFilter* pGraphFilter = nullptr;
    ASSERT_EQ(S_OK,
              m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pGraphFilter)));
    // No clock: the renderer renders each sample as it comes, whatever its time.
    EXPECT_EQ(S_OK, pGraphFilter->SetSyncSource(nullptr));
    pGraphFilter->Release();
    ASSERT_EQ(S_OK,
              m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl)));
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent)));
}

void SourceGraphTest::TearDown() {
    if (m_pControl != nullptr) {
        m_pControl->Stop();
        m_pControl->Release();
    }
    if (m_pEvent != nullptr) {
        m_pEvent->Release();
    }
    if (m_pGraph != nullptr) {
        // Releasing the graph removes the filters, which disconnects them.
        EXPECT_EQ(0u, m_pGraph->Release());
    }
    if (m_pFilter != nullptr) {
        EXPECT_EQ(0u, m_pFilter->Release());
    }
    if (m_pRenderer != nullptr) {
        EXPECT_EQ(0u, m_pRenderer->Release());
    }
    EXPECT_EQ(m_lBaseline, CBaseObject::ObjectsActive());
    if (SUCCEEDED(m_hrCom)) {
        CoUninitialize();
    }
}

void SourceGraphTest::Connect() {
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pPin, m_pRenderer->Pin(), nullptr));
}

void SourceGraphTest::Run() {
    // S_FALSE: a live source cannot cue, so the graph is still on its way to running.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
}

void SourceGraphTest::Stop() {
    ASSERT_TRUE(SUCCEEDED(m_pControl->Stop()));
}

void SourceGraphTest::StartCapture(const TestFormat& format, LONG cbPacket) {
    ASSERT_TRUE(m_writer.Create(format, cbPacket)) << m_writer.Answer();
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
}

// Under Wine, GetEvent on an empty queue answers at once whatever its time-out: poll.
bool SourceGraphTest::WaitForGraphEvent(LONG wanted, DWORD dwMs, LONG_PTR* pParam1,
                                        LONG_PTR* pParam2) {
    const DWORD dwStart = GetTickCount();
    do {
        LONG code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        while (m_pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            m_pEvent->FreeEventParams(code, param1, param2);
            if (code == wanted) {
                if (pParam1 != nullptr) {
                    *pParam1 = param1;
                }
                if (pParam2 != nullptr) {
                    *pParam2 = param2;
                }
                return true;
            }
        }
        Sleep(10);
    } while (GetTickCount() - dwStart < dwMs);
    return false;
}

CMediaType SourceGraphTest::TypeOf(const TestFormat& format) {
    std::vector<BYTE> block = format.Block();
    const AM_MEDIA_TYPE mt = format.Type(block);
    return CMediaType(mt);
}

std::vector<BYTE> CapturedBytes(const std::vector<CapturedSample>& samples) {
    std::vector<BYTE> bytes;
    for (const CapturedSample& sample : samples) {
        bytes.insert(bytes.end(), sample.data.begin(), sample.data.end());
    }
    return bytes;
}

std::vector<BYTE> SentBytes(std::uint64_t n, size_t cb) {
    std::vector<BYTE> bytes(cb);
    for (size_t i = 0; i < cb; ++i) {
        bytes[i] = StreamByte(n + i);
    }
    return bytes;
}
