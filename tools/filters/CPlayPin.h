// The player's output pin: delivers the audio source in buffers of a tenth of a second, stamped
// with their times in the stream, so that the renderer downstream plays them at the pace of the
// graph's clock. Each run starts at the first frame; a loop starts over at the end.
#pragma once

#include "baseclasses/CSource.h"
#include "baseclasses/CSourceStream.h"
#include "tools/filters/CPeakMeter.h"
#include "tools/wav/CAudioSource.h"

#include <atomic>

class CPlayPin : public CSourceStream {
public:
    // llFrameLimit ends the stream after that many frames; -1 for no limit.
    CPlayPin(HRESULT* phr, CSource* pFilter, CAudioSource* pAudio, bool bLoop,
             LONGLONG llFrameLimit);

    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;

    // The frames delivered in this run.
    LONGLONG FramesDelivered() const { return m_llFrames; }
    CPeakMeter& Meter() { return m_meter; }

private:
    LONG BufferBytes() const;
    // Fills up to cb bytes, starting over at the end when looping.
    HRESULT ReadFrames(BYTE* pBuffer, LONG cb, LONG* pcbRead);

    CAudioSource* m_pAudio;
    const bool m_bLoop;
    const LONGLONG m_llFrameLimit;
    std::atomic<LONGLONG> m_llFrames{0};
    CPeakMeter m_meter;
};
