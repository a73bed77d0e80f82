// The source's one output pin, "Capture": it offers exactly the channel's published format,
// sizes the buffers for at least a second of it, fills each sample from the filter's packet
// cache, stamps it less the stream offset and gates it by the stream-control times.
#pragma once

#include "baseclasses/CCritSec.h"
#include "baseclasses/CSourceStream.h"

class CTulvaneSource;

class CTulvaneSourcePin : public CSourceStream {
public:
    CTulvaneSourcePin(HRESULT* phr, CTulvaneSource* pFilter);
    ~CTulvaneSourcePin() override;

    // The worker thread's fill: one packet (or what the buffer takes of it) per sample.
    HRESULT FillBuffer(IMediaSample* pSample) override;

    HRESULT Active() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    // Offers a parked format downstream before each buffer.
    HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                              REFERENCE_TIME* pEndTime, DWORD dwFlags) override;

private:
    CTulvaneSource* Source() const;
    // The stored suggestion, else the connection's allocator, else one second of the format.
    HRESULT GetCurrentAllocatorProperties(ALLOCATOR_PROPERTIES* pProps);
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
    ALLOCATOR_PROPERTIES* m_pSuggestedProps;
    // The worker thread's: the downstream pin declined a parked format, so the run ends.
    BOOL m_bPendingDeclined;
};
