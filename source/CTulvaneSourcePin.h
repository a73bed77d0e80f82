// The source's one output pin, "Capture": it offers the format the recorder chose, else the
// channel's format (what plays) and the same in other sample formats, delivers samples of the
// length the recorder asked for (CSampleSizing), has the filter fill each, stamps it less the
// stream offset and gates it by the stream-control times. It also answers the control
// interfaces capture programs look for on a capture pin.
#pragma once

#include "baseclasses/CCritSec.h"
#include "baseclasses/CSourceStream.h"
#include "source/CSampleSizing.h"

#include <atomic>

class CTulvaneSource;

class CTulvaneSourcePin : public CSourceStream,
                          public IAMStreamControl,
                          public IKsPropertySet,
                          public IAMPushSource,
                          public IAMStreamConfig,
                          public IAMBufferNegotiation {
public:
    CTulvaneSourcePin(HRESULT* phr, CTulvaneSource* pFilter);
    ~CTulvaneSourcePin() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The worker thread's fill: a sample of the length in use, from the filter's stream.
    HRESULT FillBuffer(IMediaSample* pSample) override;
    // How long the samples are: what the connection's allocator was sized for. Takes no lock:
    // the streaming thread asks it for every sample.
    REFERENCE_TIME SampleLength() const;

    HRESULT Active() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // IAMStreamControl
    HRESULT STDMETHODCALLTYPE StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra,
                                     DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE GetInfo(AM_STREAM_INFO* pInfo) override;

    // IKsPropertySet: the pin category, which is capture.
    HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                  DWORD cbInstanceData, LPVOID pPropData,
                                  DWORD cbPropData) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                  DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                                  DWORD* pcbReturned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID,
                                             DWORD* pTypeSupport) override;

    // IAMLatency and IAMPushSource. The latency: a sample's length, and a writer's packet.
    HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* prtLatency) override;
    HRESULT STDMETHODCALLTYPE GetPushSourceFlags(ULONG* pFlags) override;
    HRESULT STDMETHODCALLTYPE SetPushSourceFlags(ULONG Flags) override;
    HRESULT STDMETHODCALLTYPE SetStreamOffset(REFERENCE_TIME rtOffset) override;
    HRESULT STDMETHODCALLTYPE GetStreamOffset(REFERENCE_TIME* prtOffset) override;
    HRESULT STDMETHODCALLTYPE GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset) override;
    HRESULT STDMETHODCALLTYPE SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset) override;

    // IAMStreamConfig: the formats a recorder may have (CCaptureCaps) and its choice of one.
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** ppmt) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

    // IAMBufferNegotiation. A suggestion is taken only while unconnected (E_INVALIDARG for a
    // buffer size of 0); the properties in use are the connection's allocator's.
    HRESULT STDMETHODCALLTYPE
    SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) override;

private:
    CTulvaneSource* Source() const;
    // The connection's sample length, else what it would be with the type the pin offers first
    // (10 ms where nothing is known).
    REFERENCE_TIME ExpectedSampleLength();
    // Steps a filled sample through the start and stop times: S_OK delivers it, S_FALSE ends
    // the stream, *pbDrop asks for the next packet instead.
    HRESULT GateSample(REFERENCE_TIME rtStart, BOOL* pbDrop);
    HRESULT CopyOfferedType(int iPosition, AM_MEDIA_TYPE** ppmt);

    CCritSec m_csStreamControl;
    REFERENCE_TIME m_rtStreamOffset;
    REFERENCE_TIME m_rtMaxStreamOffset;
    REFERENCE_TIME m_rtStartTime;
    REFERENCE_TIME m_rtStopTime;
    REFERENCE_TIME m_rtLastSampleEnd;
    DWORD m_dwStopCookie;
    DWORD m_dwStartCookie;
    BOOL m_bSendExtra;
    BOOL m_bStartNotified;
    BOOL m_bStopNotified;
    // Under the filter's lock: the recorder's suggestion. Set under it while connecting, read
    // by the streaming thread without it: the sample length the connection decided on.
    CSampleSizing m_Sizing;
    std::atomic<REFERENCE_TIME> m_rtSampleLength;
};
