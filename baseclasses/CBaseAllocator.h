// The sample pool behind IMemAllocator: properties, commit and decommit, and a GetBuffer that
// waits for a free sample. A derived allocator provides the memory (Alloc and Free).
//
// A committed allocator holds a reference on itself, so that it outlives every sample handed
// out; the reference goes when it is decommitted and the last sample has come back.
#pragma once

#include "baseclasses/CAMEvent.h"
#include "baseclasses/CCritSec.h"
#include "baseclasses/CMediaSample.h"
#include "baseclasses/CUnknown.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Stores the request as it is. E_POINTER for a null argument, VFW_E_ALREADY_COMMITTED while
    // committed, VFW_E_BUFFERS_OUTSTANDING while samples are still out, E_INVALIDARG for a
    // negative value.
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                            ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Makes the samples. VFW_E_SIZENOTSET before properties with a buffer are set.
    HRESULT STDMETHODCALLTYPE Commit() override;
    // Makes GetBuffer fail and releases every waiting GetBuffer with VFW_E_NOT_COMMITTED; the
    // samples are freed once the last one has come back.
    HRESULT STDMETHODCALLTYPE Decommit() override;
    // Waits for a free sample (AM_GBF_NOWAIT: VFW_E_TIMEOUT at once when none is free).
    // VFW_E_NOT_COMMITTED when not committed or decommitted during the wait.
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                        REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    // Called by a sample on its last Release: it goes back to the free list.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // Makes m_lCount samples of m_lSize bytes and hands each to AddNewSample. Called under
    // m_csLock, only when no sample exists; on failure Free follows.
    virtual HRESULT Alloc() = 0;
    // Deletes every sample (all are free) and their memory. Called under m_csLock.
    virtual void Free() = 0;

    // Takes a sample made by Alloc into the pool.
    void AddNewSample(CMediaSample* pSample);
    // Deletes every sample (all must be free); Free calls it before releasing the memory.
    void DeleteFreeSamples();

    CCritSec m_csLock;
    LONG m_lCount;     // buffers
    LONG m_lSize;      // bytes per buffer, the prefix not included
    LONG m_lAlignment; // alignment of each buffer's start (its prefix included)
    LONG m_lPrefix;    // bytes before each buffer
    LONG m_lAllocated; // samples that exist
    BOOL m_bCommitted;
    BOOL m_bDecommitInProgress; // decommitted, but samples are still out

private:
    void AddFreeSample(CMediaSample* pSample);
    CMediaSample* RemoveFreeSample();

    CMediaSample* m_pFree; // free samples, linked through m_pNext
    LONG m_lFree;
    CAMEvent m_evFree;   // manual reset: set on decommit, and when a sample comes back while a
                         // GetBuffer waits
    LONG m_lWaiting;     // GetBuffer calls between their reset of m_evFree and their next look
    DWORD m_dwDecommits; // tells a waiting GetBuffer that a decommit happened meanwhile
};
