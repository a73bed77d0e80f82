// A push source for the filter tests: one output pin ("Out") offering stereo 16-bit PCM at 44.1 kHz
// and at 48 kHz, filling numbered samples of 25 ms with consecutive times, then ending the stream.
#pragma once

#include "baseclasses/CSource.h"
#include "baseclasses/CSourceStream.h"

#include <atomic>

// {5C2B9E41-7A0D-4B6E-9F3A-1D2C3B4A5E60}
static const GUID CLSID_TestPushSource = {
    0x5c2b9e41, 0x7a0d, 0x4b6e, {0x9f, 0x3a, 0x1d, 0x2c, 0x3b, 0x4a, 0x5e, 0x60}};

constexpr DWORD kTestSampleRate = 44100;
constexpr DWORD kSecondTestSampleRate = 48000;
constexpr LONG kTestSampleBytes = 4410; // 25 ms at kTestSampleRate
constexpr REFERENCE_TIME kTestSampleDuration = 250000;

// A major type that neither test filter handles.
// {5C2B9E43-7A0D-4B6E-9F3A-1D2C3B4A5E60}
static const GUID MEDIATYPE_TestOther = {
    0x5c2b9e43, 0x7a0d, 0x4b6e, {0x9f, 0x3a, 0x1d, 0x2c, 0x3b, 0x4a, 0x5e, 0x60}};

// The PCM types the source offers and the test renderer accepts: stereo 16-bit at a rate of
// kTestSampleRate or kSecondTestSampleRate. Inline for tests that create the source through COM.
inline void MakeTestPcmType(CMediaType* pmt, DWORD samplesPerSec = kTestSampleRate) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&MEDIASUBTYPE_PCM);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetSampleSize(4);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = samplesPerSec;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = samplesPerSec * wfx.nBlockAlign;
    pmt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
}

class CTestPushPin : public CSourceStream {
public:
    CTestPushPin(HRESULT* phr, CSource* pFilter);
    // Records through m_pbStreamingAtDestruction whether the thread was still there.
    ~CTestPushPin() override;

    // The type the pin last connected with comes first, so a renegotiation keeps it.
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // Fails with VFW_E_NO_ALLOCATOR after the allocator was decided, at m_dwFailingRate.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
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
    // CompleteConnect fails for a connection at this rate (0: none).
    DWORD m_dwFailingRate = 0;
    // Set by the destructor: the streaming thread existed or had not ended its work.
    bool* m_pbStreamingAtDestruction = nullptr;
    // The request DecideBufferSize was given, and the allocator it sized.
    ALLOCATOR_PROPERTIES m_Request{};
    IMemAllocator* m_pDecidedAllocator = nullptr; // no reference: for comparison only

private:
    // 25 ms of the connection's format.
    LONG SampleBytes() const;
    // Reorders the offered types, which puts open enumerators out of step.
    void SetPreferredRate(DWORD dwRate);

    DWORD m_dwPreferredRate = kTestSampleRate;
};

class CTestPushSource : public CSource {
public:
    explicit CTestPushSource(HRESULT* phr);
    CTestPushPin* Pin() const { return m_pPin; }

private:
    CTestPushPin* m_pPin;
};
