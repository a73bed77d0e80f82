/*
 * Makes numbered PCM samples on a streaming thread and keeps counters that tests read from their
 * own thread. Connecting fixes the format, which sets both the preferred rate and the buffer size;
 * each new thread then restarts the numbering, and FillBuffer derives content and times from that
 * number alone.
 */
#include "TestPushSource.h"

#include <cstring>
#include <initializer_list>

CTestPushPin::CTestPushPin(HRESULT* phr, CSource* pFilter)
    : CSourceStream(NAME("test push pin"), phr, pFilter, L"Out") {}

CTestPushPin::~CTestPushPin() {
    if (m_pbStreamingAtDestruction != nullptr) {
        *m_pbStreamingAtDestruction = ThreadExists() || m_iThreadsStarted != m_iThreadsEnded;
    }
}

HRESULT CTestPushPin::GetMediaType(int iPosition, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    if (iPosition > 1) {
        return VFW_S_NO_MORE_ITEMS;
    }
    // After a connection at 48000, position 0 offers 48000 and position 1 offers 44100.
    const DWORD otherRate =
        m_dwPreferredRate == kTestSampleRate ? kSecondTestSampleRate : kTestSampleRate;
    MakeTestPcmType(pmt, iPosition == 0 ? m_dwPreferredRate : otherRate);
    return S_OK;
}

HRESULT CTestPushPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    for (DWORD rate : {kTestSampleRate, kSecondTestSampleRate}) {
        CMediaType offered;
        MakeTestPcmType(&offered, rate);
        // The whole type is compared, so a known rate with any other differing field is refused.
        if (offered == *pmt) {
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CTestPushPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CSourceStream::SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        SetPreferredRate(reinterpret_cast<const WAVEFORMATEX*>(pmt->Format())->nSamplesPerSec);
    }
    return hr;
}

void CTestPushPin::SetPreferredRate(DWORD dwRate) {
    // The version moves only on a real change; reconnecting at the same rate leaves open
    // enumerators usable.
    if (dwRate != m_dwPreferredRate) {
        m_dwPreferredRate = dwRate;
        IncrementTypeVersion();
    }
}

HRESULT CTestPushPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = CSourceStream::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr) && m_dwPreferredRate == m_dwFailingRate) {
        hr = VFW_E_NO_ALLOCATOR;
    }
    return hr;
}

LONG CTestPushPin::SampleBytes() const {
    // A fortieth of a second: 44100 * 4 / 40 = 4410 bytes, and 4800 at 48000.
    return static_cast<LONG>(reinterpret_cast<const WAVEFORMATEX*>(m_mt.Format())->nAvgBytesPerSec /
                             40);
}

HRESULT CTestPushPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    // Recorded before the minimums are applied, so tests see the request as it came in.
    m_Request = *pRequest;
    m_pDecidedAllocator = pAlloc;
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = wanted.cBuffers > 3 ? wanted.cBuffers : 3;
    const LONG bytes = SampleBytes();
    wanted.cbBuffer = wanted.cbBuffer > bytes ? wanted.cbBuffer : bytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    // FillBuffer writes this many bytes without checking the buffer's size, so a smaller buffer
    // must fail the connection here.
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

HRESULT CTestPushPin::FillBuffer(IMediaSample* pSample) {
    const int index = m_iFilled;
    const int limit = m_iSamplesPerRun;
    // With a limit of 4, indexes 0 to 3 are filled and the fifth call ends the stream, leaving its
    // sample untouched.
    if (limit >= 0 && index >= limit) {
        return m_hrAtEnd;
    }
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    const LONG bytes = SampleBytes();
    // The byte repeats after 256 samples.
    std::memset(pData, index & 0xFF, bytes);
    pSample->SetActualDataLength(bytes);
    REFERENCE_TIME start = index * kTestSampleDuration;
    REFERENCE_TIME stop = start + kTestSampleDuration;
    pSample->SetTime(&start, &stop);
    // Raised last, so a test polling the counter sees finished samples only.
    m_iFilled = index + 1;
    return S_OK;
}

HRESULT CTestPushPin::OnThreadCreate() {
    m_iFilled = 0;
    ++m_iThreadsStarted;
    return S_OK;
}

HRESULT CTestPushPin::OnThreadDestroy() {
    ++m_iThreadsEnded;
    return S_OK;
}

CTestPushSource::CTestPushSource(HRESULT* phr)
    : CSource(NAME("test push source"), nullptr, CLSID_TestPushSource, phr),
      m_pPin(new CTestPushPin(phr, this)) {}
