// A push source for the filter tests: one output pin ("Out") offering 44.1 kHz stereo 16-bit PCM,
// filling numbered samples of 4410 bytes (25 ms) with consecutive times, then ending the stream.
#pragma once

#include "baseclasses/CSource.h"
#include "baseclasses/CSourceStream.h"

#include <atomic>

// {5C2B9E41-7A0D-4B6E-9F3A-1D2C3B4A5E60}
static const GUID CLSID_TestPushSource = {
    0x5c2b9e41, 0x7a0d, 0x4b6e, {0x9f, 0x3a, 0x1d, 0x2c, 0x3b, 0x4a, 0x5e, 0x60}};

constexpr LONG kTestSampleBytes = 4410;
constexpr REFERENCE_TIME kTestSampleDuration = 250000;

// A major type that neither test filter handles.
// {5C2B9E43-7A0D-4B6E-9F3A-1D2C3B4A5E60}
static const GUID MEDIATYPE_TestOther = {
    0x5c2b9e43, 0x7a0d, 0x4b6e, {0x9f, 0x3a, 0x1d, 0x2c, 0x3b, 0x4a, 0x5e, 0x60}};

// The PCM type the source offers and the test renderer accepts.
void MakeTestPcmType(CMediaType* pmt);

class CTestPushPin : public CSourceStream {
public:
    CTestPushPin(HRESULT* phr, CSource* pFilter);

    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;

    // Samples per run before the stream ends; negative for an endless stream.
    std::atomic<int> m_iSamplesPerRun{4};
    // What the run filled so far, and how many streaming threads started and ended.
    std::atomic<int> m_iFilled{0};
    std::atomic<int> m_iThreadsStarted{0};
    std::atomic<int> m_iThreadsEnded{0};
    // FillBuffer answers this once the samples are done (S_FALSE ends the stream quietly).
    std::atomic<HRESULT> m_hrAtEnd{S_FALSE};
    // The request DecideBufferSize was given, and the allocator it sized.
    ALLOCATOR_PROPERTIES m_Request{};
    IMemAllocator* m_pDecidedAllocator = nullptr; // no reference: for comparison only
};

class CTestPushSource : public CSource {
public:
    explicit CTestPushSource(HRESULT* phr);
    CTestPushPin* Pin() const { return m_pPin; }

private:
    CTestPushPin* m_pPin;
};
