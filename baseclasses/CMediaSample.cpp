/*
 * Describes a media buffer together with its data length, times, flags and an optional format
 * change. The flags say which stored values are valid: setters update a value and its flag
 * together, and getters for times and type test the flag first. When the last reference goes, the
 * properties are reset and the sample returns to its allocator for reuse, or is deleted if it has
 * none. The count starts at zero, so whoever hands the sample out must add the first reference.
 */
#include "baseclasses/CMediaSample.h"

#include "baseclasses/CBaseAllocator.h"
#include "baseclasses/CUnknown.h"
#include "baseclasses/MediaTypeFunctions.h"

CMediaSample::CMediaSample(LPCTSTR /*pName*/, CBaseAllocator* pAllocator, HRESULT* phr,
                           LPBYTE pBuffer, LONG length)
    : m_dwFlags(0), m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length),
      m_pAllocator(pAllocator), m_pNext(nullptr), m_Start(0), m_End(0), m_MediaStart(0),
      m_MediaEnd(0), m_pMediaType(nullptr), m_cRef(0) {
    // *phr is written only on failure, so the caller must set it to a success code beforehand; the
    // object is constructed either way.
    if (length < 0 && phr != nullptr) {
        *phr = VFW_E_BUFFER_OVERFLOW;
    }
}

CMediaSample::~CMediaSample() {
    // Only the type copy is freed here; the memory at m_pBuffer stays with whoever supplied it.
    DeleteMediaType(m_pMediaType);
}

HRESULT STDMETHODCALLTYPE CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMediaSample)) {
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CMediaSample::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CMediaSample::Release() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        // The reset comes before ReleaseBuffer because the allocator may hand the sample to
        // another user at once. From then on the object may be reused or gone, so the return value
        // comes from the local lRef.
        ResetProperties();
        if (m_pAllocator != nullptr) {
            m_pAllocator->ReleaseBuffer(this);
        } else {
            delete this;
        }
    }
    return static_cast<ULONG>(lRef);
}

void CMediaSample::ResetProperties() {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    // Clearing the flags is enough to invalidate the times: their old values stay in the fields
    // but the getters no longer return them. The data length goes back to the full buffer size, as
    // in a new sample.
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
}

void CMediaSample::SetFlag(DWORD dwFlag, BOOL bSet) {
    if (bSet) {
        m_dwFlags |= dwFlag;
    } else {
        m_dwFlags &= ~dwFlag;
    }
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    // The old pointer is replaced without being freed, and the whole new buffer counts as data
    // until SetActualDataLength sets a shorter length.
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetPointer(BYTE** ppBuffer) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetSize() {
    return m_cbBuffer;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetTime(REFERENCE_TIME* pTimeStart,
                                                REFERENCE_TIME* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if ((m_dwFlags & Sample_TimeValid) == 0) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *pTimeStart = m_Start;
    // A start time alone is still a success: a start of 1000 gives an end of 1001 with
    // VFW_S_NO_STOP_TIME, so callers that need a real stop time must check for that code.
    if ((m_dwFlags & Sample_StopValid) == 0) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetTime(REFERENCE_TIME* pTimeStart,
                                                REFERENCE_TIME* pTimeEnd) {
    // Without a start time both times become invalid, and pTimeEnd is ignored.
    if (pTimeStart == nullptr) {
        SetFlag(Sample_TimeValid | Sample_StopValid, FALSE);
        return S_OK;
    }
    m_Start = *pTimeStart;
    SetFlag(Sample_TimeValid, TRUE);
    // A missing stop time also clears the flag from an earlier call, so an old m_End is not paired
    // with the new start.
    SetFlag(Sample_StopValid, pTimeEnd != nullptr);
    if (pTimeEnd != nullptr) {
        m_End = *pTimeEnd;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsSyncPoint() {
    return FlagResult(Sample_SyncPoint);
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    SetFlag(Sample_SyncPoint, bIsSyncPoint);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsPreroll() {
    return FlagResult(Sample_Preroll);
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetPreroll(BOOL bIsPreroll) {
    SetFlag(Sample_Preroll, bIsPreroll);
    return S_OK;
}

LONG STDMETHODCALLTYPE CMediaSample::GetActualDataLength() {
    return m_lActual;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetActualDataLength(LONG lActual) {
    // Both limits are allowed: for a buffer of 4096 bytes, 0 and 4096 are accepted, while 4097 is
    // refused and the earlier length stays.
    if (lActual < 0 || lActual > m_cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_lActual = lActual;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    CheckPointer(ppMediaType, E_POINTER);
    *ppMediaType = nullptr;
    // The flag is set only while m_pMediaType holds a copy, so the pointer needs no test of its
    // own. S_FALSE with a NULL type means that no format change is attached; on S_OK the caller
    // owns the new copy.
    if ((m_dwFlags & Sample_TypeChanged) == 0) {
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    AM_MEDIA_TYPE* pCopy = nullptr;
    if (pMediaType != nullptr) {
        // Copying before the old type is freed means that a failed allocation leaves the current
        // type and flag untouched. A NULL argument skips the copy and removes the current type.
        pCopy = CreateMediaType(pMediaType);
        if (pCopy == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    DeleteMediaType(m_pMediaType);
    m_pMediaType = pCopy;
    SetFlag(Sample_TypeChanged, pCopy != nullptr);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::IsDiscontinuity() {
    return FlagResult(Sample_Discontinuity);
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    SetFlag(Sample_Discontinuity, bDiscontinuity);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if ((m_dwFlags & Sample_MediaTimeValid) == 0) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        SetFlag(Sample_MediaTimeValid, FALSE);
        return S_OK;
    }
    // Unlike SetTime, a start needs an end here. The check precedes the writes, so a refused call
    // keeps the earlier media times and their flag.
    CheckPointer(pTimeEnd, E_POINTER);
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    SetFlag(Sample_MediaTimeValid, TRUE);
    return S_OK;
}
