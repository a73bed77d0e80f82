// An output pin that delivers samples through the peer's IMemInputPin: it agrees on an allocator
// when connecting (the peer's first, ours second), commits it while active, and forwards
// samples, end of stream, flushing and segments downstream.
#pragma once

#include "baseclasses/CBasePin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Requires IMemInputPin on the peer.
    HRESULT CheckConnect(IPin* pPin) override;
    // Decides the allocator.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // Commits and decommits the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Sets the buffer properties on pAlloc from the peer's request (alignment at least 1).
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) = 0;
    // Asks the peer's allocator first, then our own; the chosen one is given to the peer with
    // NotifyAllocator. *ppAlloc holds it with a reference, or NULL on failure.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // Our own allocator, with a reference.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // An output pin receives no stream control from upstream.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

protected:
    IMemAllocator* m_pAllocator; // the agreed allocator, with a reference
    IMemInputPin* m_pInputPin;   // the peer's transport, with a reference

private:
    HRESULT OfferAllocator(IMemInputPin* pPin, IMemAllocator* pAlloc);
};
