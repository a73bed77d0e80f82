/*
 * Settles the pin's format and buffers at connection time, then feeds filled samples to the base
 * class's delivery loop. Questions about types go to the filter, which also has the last word on
 * the buffer size. While streaming, FillBuffer has the filter fill a sample, takes the stream
 * offset off its times and lets GateSample pass it, drop it or end the stream. GateSample reads
 * its times, cookies and flags under m_csStreamControl, the lock StartAt and StopAt write them
 * under.
 */
#include "source/CTulvaneSourcePin.h"

#include "baseclasses/MediaTypeFunctions.h"
#include "source/CTulvaneSource.h"
#include "convert/WaveFormat.h"

#include <algorithm>

#include <cstring>

// In the start and stop times -1 means none is set; in the maximum offset it means not yet worked
// out.
CTulvaneSourcePin::CTulvaneSourcePin(HRESULT* phr, CTulvaneSource* pFilter)
    : CSourceStream(nullptr, phr, pFilter, L"Capture"), m_rtStreamOffset(0),
      m_rtMaxStreamOffset(-1), m_rtStartTime(-1), m_rtStopTime(-1), m_rtLastSampleEnd(0),
      m_dwStopCookie(0), m_dwStartCookie(0), m_bSendExtra(FALSE), m_bStartNotified(FALSE),
      m_bStopNotified(FALSE), m_pSuggestedProps(nullptr) {
    // Before the first connection the type is all zeros: no GUIDs, variable-size samples of 0.
    m_mt.ResetFormatBuffer();
    // The format block has to be released before this: the assignment overwrites pbFormat, and a
    // block still held would leak.
    static_cast<AM_MEDIA_TYPE&>(m_mt) = AM_MEDIA_TYPE();
}

CTulvaneSourcePin::~CTulvaneSourcePin() {
    CoTaskMemFree(m_pSuggestedProps);
}

CTulvaneSource* CTulvaneSourcePin::Source() const {
    // The cast holds because the constructor takes nothing but a CTulvaneSource as the filter.
    return static_cast<CTulvaneSource*>(m_pFilter);
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (IsEqualGUID(riid, IID_IAMStreamControl)) {
        return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
    }
    // IAMPushSource extends IAMLatency, so one interface answers both.
    if (IsEqualGUID(riid, IID_IAMPushSource) || IsEqualGUID(riid, IID_IAMLatency)) {
        return GetInterface(static_cast<IAMPushSource*>(this), ppv);
    }
    if (IsEqualGUID(riid, IID_IKsPropertySet)) {
        return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    }
    if (IsEqualGUID(riid, IID_IAMStreamConfig)) {
        return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    }
    if (IsEqualGUID(riid, IID_IAMBufferNegotiation)) {
        return GetInterface(static_cast<IAMBufferNegotiation*>(this), ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// ---- media types ----

HRESULT CTulvaneSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    return Source()->GetStreamMediaType(iPosition, pmt);
}

HRESULT CTulvaneSourcePin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return Source()->IsOfferedType(*pmt) ? S_OK : VFW_E_INVALIDMEDIATYPE;
}

HRESULT CTulvaneSourcePin::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // A type without a format block is refused before the filter is asked, so m_mt keeps its old
    // value on this and every other refusal here.
    if (pmt->cbFormat == 0 || pmt->pbFormat == nullptr) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT hr = CheckMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    hr = CSourceStream::SetMediaType(pmt);
    return FAILED(hr) ? hr : S_OK;
}

// ---- allocator ----

// A copy of the offered type at iPosition in task memory; any answer but S_OK is passed on.
HRESULT CTulvaneSourcePin::CopyOfferedType(int iPosition, AM_MEDIA_TYPE** ppmt) {
    CMediaType mt;
    const HRESULT hr = GetMediaType(iPosition, &mt);
    // Compared with S_OK, not tested with FAILED: the end of a type list is by convention a
    // success code, VFW_S_NO_MORE_ITEMS, and would let an empty type through.
    if (hr != S_OK) {
        return hr;
    }
    *ppmt = CreateMediaType(&mt);
    return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Takes the first source that has an answer: the stored suggestion, the connected allocator, then
// a default worked out from the first offered type.
HRESULT CTulvaneSourcePin::GetCurrentAllocatorProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (m_pSuggestedProps != nullptr) {
        *pProps = *m_pSuggestedProps;
        return S_OK;
    }
    if (IsConnected() && m_pAllocator != nullptr) {
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = m_pAllocator->GetProperties(&actual);
        // An allocator nobody has sized yet reports zeros; those fall through to the default.
        if (SUCCEEDED(hr) && actual.cBuffers > 0 && actual.cbBuffer > 0) {
            *pProps = actual;
            return hr;
        }
    }
    pProps->cBuffers = 1;
    pProps->cbBuffer = 1;
    pProps->cbAlign = 1;
    pProps->cbPrefix = 0;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (CopyOfferedType(0, &pmt) == S_OK) {
        const DWORD dwRate = StreamByteRate(*pmt);
        if (dwRate != 0) {
            // One buffer of a second's audio: 48 kHz stereo at 16 bits gives 192000 bytes. The cap
            // keeps a huge rate from turning negative in the signed LONG.
            pProps->cbBuffer = static_cast<LONG>(std::min<DWORD>(dwRate, 0x7FFFFFFF));
        }
        DeleteMediaType(pmt);
    }
    return S_OK;
}

HRESULT CTulvaneSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    if (!IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    // A request that already gives what the current properties ask for is tried as it is.
    ALLOCATOR_PROPERTIES current = {};
    // Count and size may exceed the current ones, but the alignment must match. With 1 buffer of
    // 192000 bytes current, a request for 4 of 200000 is tried.
    if (SUCCEEDED(GetCurrentAllocatorProperties(&current)) &&
        current.cBuffers <= pRequest->cBuffers && current.cbBuffer <= pRequest->cbBuffer &&
        current.cbAlign == pRequest->cbAlign) {
        ALLOCATOR_PROPERTIES actual = {};
        if (SUCCEEDED(pAlloc->SetProperties(pRequest, &actual))) {
            *pRequest = actual;
        }
    }
    // Asked whether or not the trial above succeeded; after a success it starts from what the
    // allocator really granted.
    return Source()->DecideStreamBufferSize(pAlloc, pRequest);
}

// ---- the fill path ----

HRESULT CTulvaneSourcePin::Active() {
    // Reset before the base call, which starts the worker thread: afterwards these writes would
    // race with FillBuffer.
    m_rtLastSampleEnd = 0;
    m_bStartNotified = FALSE;
    m_bStopNotified = FALSE;
    return CSourceStream::Active();
}

// S_OK has the base loop deliver the sample and S_FALSE ends the stream. Dropped samples never
// reach that loop: this one goes on until a sample passes or the fill answers something other than
// S_OK.
HRESULT CTulvaneSourcePin::FillBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    for (;;) {
        REFERENCE_TIME rtStart = m_rtLastSampleEnd;
        REFERENCE_TIME rtEnd = m_rtLastSampleEnd;
        pSample->SetTime(&rtStart, &rtEnd);
        HRESULT hr = Source()->FillSampleFromCache(pSample);
        if (hr != S_OK) {
            return hr;
        }
        // A packet without both times goes as it is: no offset, no stream control.
        if (pSample->GetTime(&rtStart, &rtEnd) != S_OK) {
            return S_OK;
        }
        {
            CAutoLock lock(&m_csStreamControl);
            // Kept as the filter stamped it, before the offset is taken off.
            m_rtLastSampleEnd = rtEnd;
            rtStart -= m_rtStreamOffset;
            rtEnd -= m_rtStreamOffset;
        }
        pSample->SetTime(&rtStart, &rtEnd);
        // Samples before the offset, and before the start time, are dropped: the same buffer
        // takes the next packet.
        if (rtStart < 0 || rtEnd < 0) {
            continue;
        }
        BOOL bDrop = FALSE;
        hr = GateSample(rtStart, &bDrop);
        if (!bDrop) {
            return hr;
        }
    }
}

HRESULT CTulvaneSourcePin::GateSample(REFERENCE_TIME rtStart, BOOL* pbDrop) {
    CAutoLock lock(&m_csStreamControl);
    // Converted to IPin first, since the event carries an IPin pointer and reinterpret_cast on
    // this would not adjust the address to that base.
    IPin* pPin = this;
    if (m_rtStartTime != -1) {
        // Dropped whole, never trimmed: for a start time of 1000000 a sample starting at 950000
        // goes, even if it runs past that time.
        if (m_rtStartTime > rtStart) {
            *pbDrop = TRUE;
            return S_OK;
        }
        // Cookie 0 asks for no event; the flag limits the event to one a run.
        if (m_dwStartCookie != 0 && !m_bStartNotified) {
            m_bStartNotified = TRUE;
            const HRESULT hr = m_pFilter->NotifyEvent(
                EC_STREAM_CONTROL_STARTED, reinterpret_cast<LONG_PTR>(pPin), m_dwStartCookie);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    // Only the sample's start counts: for a stop time of 1000000 one that starts at exactly
    // 1000000 still passes.
    if (m_rtStopTime == -1 || m_rtStopTime >= rtStart) {
        return S_OK;
    }
    if (m_bStopNotified) {
        return S_FALSE;
    }
    // Set even when no event is wanted, because it also marks the one extra sample as used: the
    // next sample past the stop time ends the stream above.
    m_bStopNotified = TRUE;
    if (m_dwStopCookie != 0) {
        const HRESULT hr = m_pFilter->NotifyEvent(EC_STREAM_CONTROL_STOPPED,
                                                  reinterpret_cast<LONG_PTR>(pPin), m_dwStopCookie);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return m_bSendExtra ? S_OK : S_FALSE;
}
