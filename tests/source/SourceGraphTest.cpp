/*
 * Builds a fresh graph for each test and compares what came out with what was sent. SetUp leaves
 * both filters in the graph, unconnected and without a clock; StartCapture then publishes a
 * format, connects, runs and waits for the reader. The free functions poll the pin's type and
 * build byte vectors that a test can compare directly.
 */
#include "tests/source/SourceGraphTest.h"

void SourceGraphTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(CreateGraph());
    HRESULT hr = S_OK;
    m_pRenderer = new CCaptureRenderer(&hr);
    // A base-class object starts with a count of zero, so this takes the reference that is handed
    // over next.
    m_pRenderer->AddRef();
    HandOver(m_pRenderer);
    ASSERT_EQ(S_OK, hr);
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    ASSERT_NE(nullptr, pUnknown);
    m_pSource = static_cast<CTulvaneSource*>(pUnknown);
    ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&m_pFilter)));
    // Released before the renderer, the last handed over going first.
    HandOver(m_pFilter);
    // GetPin adds no reference: the pin is borrowed from the filter and must not be released.
    m_pPin = static_cast<CTulvaneSourcePin*>(m_pSource->GetPin(0));
    ASSERT_NO_FATAL_FAILURE(AddFilter(m_pFilter, L"source"));
    ASSERT_NO_FATAL_FAILURE(AddFilter(m_pRenderer, L"renderer"));
    // After the filters are in: the graph gives its filters its clock as they are added.
    ASSERT_NO_FATAL_FAILURE(RemoveClock());
}

void SourceGraphTest::TearDown() {
    ReleaseGraph();
}

void SourceGraphTest::Connect() {
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(m_pPin, m_pRenderer->Pin(), nullptr));
}

void SourceGraphTest::UseSystemClock() {
    IReferenceClock* pClock = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IReferenceClock, reinterpret_cast<void**>(&pClock)));
    EXPECT_EQ(S_OK, m_pGraphFilter->SetSyncSource(pClock));
    pClock->Release();
}

void SourceGraphTest::StartCapture(const TestFormat& format, LONG cbPacket) {
    // The writer comes first, so that its format is published before the pins agree on a type.
    ASSERT_TRUE(m_writer.Create(format, cbPacket)) << m_writer.Answer();
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
}

CMediaType SourceGraphTest::TypeOf(const TestFormat& format) {
    std::vector<BYTE> block = format.Block();
    const AM_MEDIA_TYPE mt = format.Type(block);
    // CMediaType copies the format bytes, so the result outlives the local block.
    return CMediaType(mt);
}

CMediaType SourceGraphTest::OfFormat(const CWaveFormat& format) {
    CMediaType mt;
    EXPECT_EQ(S_OK, format.ToMediaType(&mt));
    return mt;
}

bool ConnectedWith(IPin* pPin, const CMediaType& expected) {
    AM_MEDIA_TYPE mt = {};
    if (pPin->ConnectionMediaType(&mt) != S_OK) {
        return false;
    }
    const bool bSame = CMediaType(mt) == expected;
    FreeMediaType(mt);
    return bSame;
}

bool WaitUntilConnectedWith(IPin* pPin, const CMediaType& expected) {
    const DWORD dwStart = GetTickCount();
    while (!ConnectedWith(pPin, expected)) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - dwStart > 5000) {
            return false;
        }
        Sleep(10);
    }
    return true;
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
        // Byte 256 is 13 (1792 + 13, modulo 256) where byte 0 is 0, so data shifted by 256 bytes
        // does not match.
        bytes[i] = StreamByte(n + i);
    }
    return bytes;
}
