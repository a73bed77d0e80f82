// A media sample handed out by a CBaseAllocator: a window on one of its buffers with the times,
// flags and optional media type that travel with the data. The last Release gives the sample
// back to its allocator's pool; the allocator deletes it. A sample without an allocator deletes
// itself.
#pragma once

#include "platform/com.h"
#include "platform/directshow.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Points the sample at cBytes of memory; the actual length becomes the whole buffer.
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    // S_OK with both times; VFW_S_NO_STOP_TIME with only a start (the end is reported as start
    // + 1); VFW_E_SAMPLE_TIME_NOT_SET without times.
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart,
                                      REFERENCE_TIME* pTimeEnd) override;
    // A NULL start clears both times; a NULL end sets the start only.
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart,
                                      REFERENCE_TIME* pTimeEnd) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL bIsPreroll) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW for a length that is negative or larger than the buffer.
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG lActual) override;
    // S_FALSE and NULL when the sample carries no type; else a copy for DeleteMediaType.
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    // A NULL type removes the carried type.
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

protected:
    friend class CBaseAllocator;

    enum : DWORD {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_StopValid = 0x100,
    };

    HRESULT FlagResult(DWORD dwFlag) const { return (m_dwFlags & dwFlag) != 0 ? S_OK : S_FALSE; }
    void SetFlag(DWORD dwFlag, BOOL bSet);
    // Forgets everything a user of the sample set, before it goes back to the pool.
    void ResetProperties();

    DWORD m_dwFlags;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext; // link in the allocator's free list
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    AM_MEDIA_TYPE* m_pMediaType;

public:
    volatile LONG m_cRef;
};
