#include "TestPushSource.h"

#include <cstring>

void MakeTestPcmType(CMediaType* pmt) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&MEDIASUBTYPE_PCM);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetSampleSize(4);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 176400;
    pmt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
}

CTestPushPin::CTestPushPin(HRESULT* phr, CSource* pFilter)
    : CSourceStream(NAME("test push pin"), phr, pFilter, L"Out") {}

HRESULT CTestPushPin::GetMediaType(CMediaType* pmt) {
    MakeTestPcmType(pmt);
    return S_OK;
}

HRESULT CTestPushPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    m_Request = *pRequest;
    m_pDecidedAllocator = pAlloc;
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = wanted.cBuffers > 3 ? wanted.cBuffers : 3;
    wanted.cbBuffer = wanted.cbBuffer > kTestSampleBytes ? wanted.cbBuffer : kTestSampleBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < kTestSampleBytes ? E_FAIL : S_OK;
}

HRESULT CTestPushPin::FillBuffer(IMediaSample* pSample) {
    const int index = m_iFilled;
    const int limit = m_iSamplesPerRun;
    if (limit >= 0 && index >= limit) {
        return m_hrAtEnd;
    }
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    std::memset(pData, index & 0xFF, kTestSampleBytes);
    pSample->SetActualDataLength(kTestSampleBytes);
    REFERENCE_TIME start = index * kTestSampleDuration;
    REFERENCE_TIME stop = start + kTestSampleDuration;
    pSample->SetTime(&start, &stop);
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
