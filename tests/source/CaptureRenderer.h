// The renderer downstream of the source in the tests: it renders at once (the tests run their
// graphs without a clock) and keeps everything it got: each sample's times, bytes, flags and
// carried format, the formats it was asked to accept, and the ends of stream.
#pragma once

#include "baseclasses/CBaseRenderer.h"
#include "baseclasses/CRendererInputPin.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct CapturedSample {
    HRESULT hrTime;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    std::vector<BYTE> data;
    bool bDiscontinuity;
    DWORD dwCarriedRate; // nSamplesPerSec of a format the sample carried, 0 for none
    DWORD dwTick;        // GetTickCount() when it was rendered
    // The graph's stream time when the sample reached Receive; -1 in a graph without a clock.
    REFERENCE_TIME rtArrival;
};

class CCaptureRenderer : public CBaseRenderer {
public:
    explicit CCaptureRenderer(HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // Notes the stream time first; holds the sample up when asked to.
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // While connected, only the connection's format is accepted (QueryAccept answers S_FALSE).
    void RefuseOtherFormats() { m_bRefuseOthers = true; }
    // The Receive of the sample after the nth from now takes dwMs longer, as a recorder that
    // is slow for a moment.
    void HoldUp(size_t nth, DWORD dwMs);

    // Until the graph's stream time has reached rt (its clock past the run's start), at most
    // dwMs.
    bool WaitForStreamTime(REFERENCE_TIME rt, DWORD dwMs);
    bool WaitForSamples(size_t count, DWORD dwMs);
    // Until the samples hold cb bytes in all.
    bool WaitForBytes(size_t cb, DWORD dwMs);
    bool WaitForEndOfStream(DWORD dwMs);
    // Waits for a QueryAccept (or connection check) of a format of this rate while connected.
    bool WaitForOffer(DWORD dwRate, DWORD dwMs);
    std::vector<CapturedSample> Samples();
    int EndsOfStream();
    IPin* Pin() { return static_cast<CRendererInputPin*>(GetPin(0)); }

private:
    template <typename Done> bool WaitFor(DWORD dwMs, Done done);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturedSample> m_samples;
    size_t m_cbSamples = 0;
    std::vector<DWORD> m_offeredRates;
    int m_iEndsOfStream = 0;
    bool m_bRefuseOthers = false;
    CMediaType m_mtConnected;
    size_t m_nHoldAt = 0;
    DWORD m_dwHoldMs = 0;
    // The streaming thread's: the stream time its sample arrived at.
    REFERENCE_TIME m_rtArrival = -1;
};
