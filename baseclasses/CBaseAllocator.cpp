/*
 * Keeps a pool of samples on a free list and lends them out under m_csLock. Two counts steer it:
 * m_lAllocated samples exist and m_lFree of them are on the list, so equal counts mean that none
 * is out. Commit fills the pool through Alloc, GetBuffer takes from the list, and ReleaseBuffer
 * puts back. Decommit empties the pool at once when the counts are equal; otherwise the
 * ReleaseBuffer that makes them equal does it.
 */
#include "baseclasses/CBaseAllocator.h"

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk), m_lCount(0), m_lSize(0), m_lAlignment(0), m_lPrefix(0),
      m_lAllocated(0), m_bCommitted(FALSE), m_bDecommitInProgress(FALSE), m_pFree(nullptr),
      m_lFree(0), m_evFree(TRUE, phr), m_lWaiting(0), m_dwDecommits(0) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT STDMETHODCALLTYPE CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IMemAllocator)) {
        CheckPointer(ppv, E_POINTER);
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                        ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    // Zero passes here, although Commit refuses a count or size of zero with VFW_E_SIZENOTSET.
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbAlign < 0 ||
        pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    CAutoLock lock(&m_csLock);
    if (m_bCommitted) {
        return VFW_E_ALREADY_COMMITTED;
    }
    // This holds between a decommit and the return of the last sample. Refusing here keeps the
    // properties in step with the samples, which Commit may still take back into use.
    if (m_lFree < m_lAllocated) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    // GetProperties takes m_csLock again on the same thread, so the lock must allow re-entry.
    return GetProperties(pActual);
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    CAutoLock lock(&m_csLock);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Commit() {
    CAutoLock lock(&m_csLock);
    if (m_bCommitted) {
        return S_OK;
    }
    if (m_bDecommitInProgress) {
        // The samples still exist: take them into use again.
        m_bDecommitInProgress = FALSE;
        // The reference taken by the earlier commit is still held, so there is no AddRef on this
        // path; a second one would keep the allocator alive for good.
        m_bCommitted = TRUE;
        return S_OK;
    }
    if (m_lCount <= 0 || m_lSize <= 0) {
        return VFW_E_SIZENOTSET;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        // Alloc may have made some of the samples before it failed.
        Free();
        return hr;
    }
    m_bCommitted = TRUE;
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::Decommit() {
    BOOL bRelease = FALSE;
    {
        CAutoLock lock(&m_csLock);
        if (!m_bCommitted) {
            return S_OK;
        }
        m_bCommitted = FALSE;
        ++m_dwDecommits;
        // With 3 samples and 1 out, m_lFree is 2, so freeing is put off; the ReleaseBuffer that
        // brings it to 3 frees the samples and drops the reference.
        if (m_lFree < m_lAllocated) {
            m_bDecommitInProgress = TRUE;
        } else {
            Free();
            bRelease = TRUE;
        }
        m_evFree.Set();
    }
    if (bRelease) {
        // The lock's scope has ended by now: m_csLock is a member and must not be unlocked after
        // the object is deleted.
        Release(); // the commit's own reference; may delete this object
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::GetBuffer(IMediaSample** ppBuffer,
                                                    REFERENCE_TIME* /*pStartTime*/,
                                                    REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    DWORD dwDecommits = 0;
    {
        CAutoLock lock(&m_csLock);
        // If this reads 4 and a Decommit and a Commit pass during the wait, the count is 5 and the
        // call still fails, though m_bCommitted is TRUE again.
        dwDecommits = m_dwDecommits;
    }
    BOOL bWaited = FALSE;
    for (;;) {
        {
            CAutoLock lock(&m_csLock);
            if (bWaited) {
                --m_lWaiting;
                bWaited = FALSE;
            }
            // A decommit since the call began ends it, even when a commit followed.
            if (!m_bCommitted || m_dwDecommits != dwDecommits) {
                return VFW_E_NOT_COMMITTED;
            }
            CMediaSample* pSample = RemoveFreeSample();
            if (pSample != nullptr) {
                // The count is set rather than raised: a sample on the free list has no owner, and
                // this one reference goes to the caller.
                pSample->m_cRef = 1;
                *ppBuffer = pSample;
                return S_OK;
            }
            if ((dwFlags & AM_GBF_NOWAIT) != 0) {
                return VFW_E_TIMEOUT;
            }
            // Reset under the lock: a sample returned or a decommit after this sets it again,
            // since the count tells ReleaseBuffer that someone waits.
            m_evFree.Reset();
            ++m_lWaiting;
            bWaited = TRUE;
        }
        // The lock is released before waiting, or ReleaseBuffer could not return a sample. A
        // manual-reset event wakes all the waiters; those that find the list empty reset it and
        // wait again.
        m_evFree.Wait(INFINITE);
    }
}

HRESULT STDMETHODCALLTYPE CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    BOOL bRelease = FALSE;
    {
        CAutoLock lock(&m_csLock);
        // The cast requires a sample that came from this pool; a foreign one, or one returned
        // twice, would spoil the list and the counts.
        AddFreeSample(static_cast<CMediaSample*>(pBuffer));
        // Without a waiter nobody looks at the event before resetting it: setting it would be
        // a kernel call per sample for nothing.
        if (m_lWaiting > 0) {
            m_evFree.Set();
        }
        if (m_bDecommitInProgress && m_lFree == m_lAllocated) {
            m_bDecommitInProgress = FALSE;
            Free();
            bRelease = TRUE;
        }
    }
    if (bRelease) {
        Release(); // the commit's own reference; may delete this object
    }
    return S_OK;
}

void CBaseAllocator::AddNewSample(CMediaSample* pSample) {
    ++m_lAllocated;
    AddFreeSample(pSample);
}

// The list works as a stack: the sample returned last is handed out first. The caller holds
// m_csLock.
void CBaseAllocator::AddFreeSample(CMediaSample* pSample) {
    pSample->m_pNext = m_pFree;
    m_pFree = pSample;
    ++m_lFree;
}

CMediaSample* CBaseAllocator::RemoveFreeSample() {
    CMediaSample* pSample = m_pFree;
    if (pSample != nullptr) {
        m_pFree = pSample->m_pNext;
        pSample->m_pNext = nullptr;
        --m_lFree;
    }
    return pSample;
}

void CBaseAllocator::DeleteFreeSamples() {
    while (CMediaSample* pSample = RemoveFreeSample()) {
        delete pSample;
        --m_lAllocated;
    }
}
