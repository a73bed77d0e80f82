// A renderer for the filter tests: accepts the test PCM type only and records what it renders.
#pragma once

#include "baseclasses/CBaseRenderer.h"
#include "baseclasses/CRendererInputPin.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// {5C2B9E42-7A0D-4B6E-9F3A-1D2C3B4A5E60}
static const GUID CLSID_TestRenderer = {
    0x5c2b9e42, 0x7a0d, 0x4b6e, {0x9f, 0x3a, 0x1d, 0x2c, 0x3b, 0x4a, 0x5e, 0x60}};

struct RenderedSample {
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    BYTE firstByte;
};

class CTestRenderer : public CBaseRenderer {
public:
    explicit CTestRenderer(HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Answers m_hrSetMediaType, as a renderer that cannot take the type on does.
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    void OnReceiveFirstSample(IMediaSample* pSample) override;

    // Waits up to dwMs for count samples to have been rendered.
    bool WaitForRendered(size_t count, DWORD dwMs);
    std::vector<RenderedSample> Rendered();
    int FirstSamplesSeen();
    CRendererInputPin* InputPin() { return static_cast<CRendererInputPin*>(GetPin(0)); }
    IMemInputPin* MemInputPin() { return InputPin(); }

    HRESULT m_hrSetMediaType = S_OK;

private:
    std::mutex m_mutex;
    std::condition_variable m_rendered;
    std::vector<RenderedSample> m_samples;
    int m_iFirstSamples = 0;
};
