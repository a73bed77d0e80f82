// A renderer filter with one input pin ("In"): it holds each sample until its presentation time
// on the graph's reference clock (while paused, until the filter runs, stops or flushes), renders
// it through DoRenderSample, and sends EC_COMPLETE once end of stream has been reached while
// running (at once when it runs with its input pin unconnected). It says it is a renderer through
// IAMFilterMiscFlags, which is how the graph knows to wait for its EC_COMPLETE. A concrete renderer
// fills CheckMediaType and DoRenderSample.
#pragma once

#include "baseclasses/CAMEvent.h"
#include "baseclasses/CBaseFilter.h"
#include "baseclasses/CMediaType.h"

class CRendererInputPin;

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    // An ANSI object name; it exists for diagnostics only.
    CBaseRenderer(REFCLSID RenderClass, LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_RENDERER.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    // While paused, VFW_S_STATE_INTERMEDIATE until a sample (or end of stream) has arrived.
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMSecs, FILTER_STATE* pState) override;

    int GetPinCount() override;
    // The input pin, made on first use.
    CBasePin* GetPin(int n) override;

    // What the renderer accepts and what it does with a sample whose time has come.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

    // Connection hooks, called by the input pin.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();

    // The streaming path, on the upstream thread: checks, holds, waits, renders.
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    // The checks, the carried type, and holding and scheduling the sample. VFW_E_SAMPLE_REJECTED
    // drops the sample quietly.
    virtual HRESULT PrepareReceive(IMediaSample* pMediaSample);
    // S_OK when the held sample is due; VFW_E_STATE_CHANGED when a stop or flush released it.
    virtual HRESULT WaitForRenderTime();
    // From DoRenderSample, for a sample rendered in parts: S_OK once the graph's clock reaches
    // stream time rtStream, at once without a clock or when that time has passed;
    // VFW_E_STATE_CHANGED when a stop or flush released the sample. While paused it waits for
    // the filter to run again, and then for the time by the new start.
    HRESULT WaitForStreamTime(REFERENCE_TIME rtStream);
    // S_OK: render at once; S_FALSE: schedule at the start time on the clock; failure: drop.
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                   REFERENCE_TIME* pEndTime);
    // The decision for a timed sample on a clock; S_FALSE (schedule) unless overridden.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                        REFERENCE_TIME* pEndTime);
    // Called when a sample arrives while paused, before the wait for Run.
    virtual void OnReceiveFirstSample(IMediaSample* pMediaSample);
    // Called under the renderer lock when running starts and ends.
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();

    // Stream control from the input pin.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

protected:
    CCritSec m_InterfaceLock; // the filter's state lock, taken by control and connection calls
    CCritSec m_RendererLock;  // guards the streaming fields below; taken after m_InterfaceLock
    CRendererInputPin* m_pInputPin;
    CAMEvent m_RenderEvent;       // auto reset: the clock's advise, or a wake-up on a state change
    CAMEvent m_evComplete;        // manual reset: the pause transition is complete
    IMediaSample* m_pMediaSample; // the sample waiting in Receive, with a reference
    DWORD_PTR m_dwAdvise;         // the pending clock advise, 0 when none
    REFERENCE_TIME m_rtDue;       // the clock time the pending advise is for
    BOOL m_bStreaming;            // running: samples are scheduled on the clock
    BOOL m_bSampleDue;            // the held sample may be rendered
    BOOL m_bAbort;                // a stop or flush released the held sample; refuse new ones
    BOOL m_bEOS;                  // end of stream received
    BOOL m_bEOSDelivered;         // EC_COMPLETE sent

private:
    BOOL IsInputConnected() const;
    // The helpers below run under m_RendererLock.
    BOOL ScheduleSample(IMediaSample* pMediaSample);
    // S_OK when stream time rtStream has come on the clock, cannot be waited for or is taken
    // as come (bDueAnyway); S_FALSE while paused, or with an advise set for it;
    // VFW_E_STATE_CHANGED when a stop or flush has released the sample.
    HRESULT LookAtStreamTime(REFERENCE_TIME rtStream, BOOL bDueAnyway);
    void CancelNotification();
    void ClearPendingSample();
    void StartStreaming();
    void StopStreaming();
    void SendEndOfStream();
    void ReleaseHeldSample(); // stop and flush: cancel the advise, drop the sample, wake Receive

    friend class CRendererInputPin;
};
