// The capture pin's control interfaces: stream control, the pin category, latency and stream
// offset, the stream format and buffer negotiation.
#include "source/CTulvaneSourcePin.h"

#include "source/CTulvaneSource.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <algorithm>
#include <cstring>

namespace {

// Every sample starts after this: a stop "at once" ends the stream at the next sample.
constexpr REFERENCE_TIME BEFORE_ANY_SAMPLE = -MAXLONGLONG - 1;
// What the way from a player adds to a sample's length: the sink holds a player's audio back
// until it falls due, and commits it in packets of at most this.
constexpr REFERENCE_TIME WRITER_PACKET = 100000;
constexpr DWORD CATEGORY_SIZE = sizeof(GUID);

// Shared by Get and QuerySupported, so both refuse the same requests; an unknown set and an
// unknown property get different errors.
HRESULT CheckPinCategory(REFGUID guidPropSet, DWORD dwPropID) {
    if (!IsEqualGUID(guidPropSet, AMPROPSETID_Pin)) {
        return E_PROP_SET_UNSUPPORTED;
    }
    return dwPropID == AMPROPERTY_PIN_CATEGORY ? S_OK : E_PROP_ID_UNSUPPORTED;
}

} // namespace

// ---- IAMStreamControl ----

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::StartAt(const REFERENCE_TIME* ptStart,
                                                     DWORD dwCookie) {
    CAutoLock lock(&m_csStreamControl);
    // NULL and MAXLONGLONG both cancel the start time. The cookie goes with it, so no start event
    // is sent for a cancelled request.
    const BOOL bTimed = ptStart != nullptr && *ptStart != MAXLONGLONG;
    m_rtStartTime = bTimed ? *ptStart : -1;
    m_dwStartCookie = bTimed ? dwCookie : 0;
    return S_OK;
}

// A NULL time stops the stream at once, as the interface defines it: a stop time before every
// sample, with no extra sample and no event. MAXLONGLONG cancels a stop.
HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra,
                                                    DWORD dwCookie) {
    // Time, extra flag and cookie change under one lock, so GateSample never sees a mix of two
    // calls.
    CAutoLock lock(&m_csStreamControl);
    const BOOL bTimed = ptStop != nullptr && *ptStop != MAXLONGLONG;
    if (ptStop == nullptr) {
        m_rtStopTime = BEFORE_ANY_SAMPLE;
    } else {
        m_rtStopTime = bTimed ? *ptStop : -1;
    }
    // The extra sample belongs to a timed stop only; after a cancel or an immediate stop a flag
    // left from an earlier call would be wrong.
    m_bSendExtra = bTimed ? bSendExtra : FALSE;
    m_dwStopCookie = bTimed ? dwCookie : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetInfo(AM_STREAM_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CAutoLock lock(&m_csStreamControl);
    // Fields without a matching flag stay 0, so a caller has to look at dwFlags before it reads a
    // time or cookie.
    std::memset(pInfo, 0, sizeof(*pInfo));
    // An end of 900000 against a start time of 1000000 sets the flag. Without a start time the
    // comparison is with -1, which the initial end of 0 is not below.
    if (m_rtLastSampleEnd < m_rtStartTime) {
        pInfo->dwFlags |= AM_STREAM_INFO_DISCARDING;
    }
    if (m_rtStartTime != -1) {
        pInfo->dwFlags |= AM_STREAM_INFO_START_DEFINED;
        pInfo->tStart = m_rtStartTime;
        pInfo->dwStartCookie = m_dwStartCookie;
    }
    // After an immediate stop this reports BEFORE_ANY_SAMPLE as the stop time, with cookie 0.
    if (m_rtStopTime != -1) {
        pInfo->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
        pInfo->tStop = m_rtStopTime;
        pInfo->dwStopCookie = m_dwStopCookie;
    }
    if (m_bSendExtra) {
        pInfo->dwFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
    }
    return S_OK;
}

// ---- IKsPropertySet ----

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    // The category is a constant, so there is nothing to set; QuerySupported accordingly reports
    // get support alone.
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD,
                                                 LPVOID pPropData, DWORD cbPropData,
                                                 DWORD* pcbReturned) {
    const HRESULT hr = CheckPinCategory(guidPropSet, dwPropID);
    if (FAILED(hr)) {
        return hr;
    }
    // Either pointer may be NULL, but not both: a NULL buffer asks just for the size.
    if (pPropData == nullptr && pcbReturned == nullptr) {
        return E_POINTER;
    }
    // The size needed is reported whatever the buffer is.
    if (pcbReturned != nullptr) {
        *pcbReturned = CATEGORY_SIZE;
    }
    if (pPropData != nullptr) {
        // A buffer that is too small gets nothing copied, but the caller has already been told the
        // size to come back with.
        if (cbPropData < CATEGORY_SIZE) {
            return E_UNEXPECTED;
        }
        std::memcpy(pPropData, &PIN_CATEGORY_CAPTURE, CATEGORY_SIZE);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID,
                                                            DWORD* pTypeSupport) {
    const HRESULT hr = CheckPinCategory(guidPropSet, dwPropID);
    // The result alone says whether the property is known, so the support flags are optional.
    if (SUCCEEDED(hr) && pTypeSupport != nullptr) {
        *pTypeSupport = KSPROPERTY_SUPPORT_GET;
    }
    return hr;
}

// ---- IAMLatency and IAMPushSource ----

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetLatency(REFERENCE_TIME* prtLatency) {
    // In units of 100 ns: a 10 ms sample is 100000, and with WRITER_PACKET the latency comes to
    // 200000, or 20 ms.
    CheckPointer(prtLatency, E_POINTER);
    *prtLatency = ExpectedSampleLength() + WRITER_PACKET;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetPushSourceFlags(ULONG* pFlags) {
    // No flag is set, AM_PUSHSOURCECAPS_NOT_LIVE included, so the pin presents itself as a live
    // source.
    CheckPointer(pFlags, E_POINTER);
    *pFlags = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::SetPushSourceFlags(ULONG) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::SetStreamOffset(REFERENCE_TIME rtOffset) {
    // FillBuffer takes the offset off both of a sample's times under this lock, so a change never
    // falls between start and end.
    CAutoLock lock(&m_csStreamControl);
    m_rtStreamOffset = rtOffset;
    // The maximum is pulled up to keep it from falling below the offset: with a maximum of 200000,
    // an offset of 300000 raises it to 300000. Lowering the offset leaves it alone.
    if (rtOffset > m_rtMaxStreamOffset) {
        m_rtMaxStreamOffset = rtOffset;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetStreamOffset(REFERENCE_TIME* prtOffset) {
    CheckPointer(prtOffset, E_POINTER);
    *prtOffset = m_rtStreamOffset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset) {
    CheckPointer(prtMaxOffset, E_POINTER);
    // Not yet known: the latency, and never below the offset.
    if (m_rtMaxStreamOffset == -1) {
        REFERENCE_TIME rtLatency = 0;
        const HRESULT hr = static_cast<IAMLatency*>(this)->GetLatency(&rtLatency);
        if (FAILED(hr)) {
            return hr;
        }
        // Stored, so later calls give the same answer even if the sample length changes. A latency
        // of 200000 with an offset of 0 gives 200000.
        m_rtMaxStreamOffset = std::max(rtLatency, m_rtStreamOffset);
    }
    *prtMaxOffset = m_rtMaxStreamOffset;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset) {
    // Keeps the same rule from the other side: a maximum below the offset in use is refused and
    // the old one stays.
    if (rtMaxOffset < m_rtStreamOffset) {
        return E_INVALIDARG;
    }
    m_rtMaxStreamOffset = rtMaxOffset;
    return S_OK;
}

// ---- IAMStreamConfig ----

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::SetFormat(AM_MEDIA_TYPE* pmt) {
    // NULL is refused, not taken as a wish to go back to the default format.
    CheckPointer(pmt, E_POINTER);
    return Source()->ChooseFormat(*pmt);
}

// The connection's type while connected, else the type the pin would connect with.
HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetFormat(AM_MEDIA_TYPE** ppmt) {
    CheckPointer(ppmt, E_POINTER);
    {
        // Holds the connection in place between the check and the copy. The block ends the lock
        // before CopyOfferedType turns to the filter.
        CAutoLock lock(m_pLock);
        if (IsConnected()) {
            *ppmt = CreateMediaType(&m_mt);
            return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
        }
    }
    return CopyOfferedType(0, ppmt);
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
    // A caller may ask for one of the two values, but a call that asks for neither is an error.
    if (piCount == nullptr && piSize == nullptr) {
        return E_INVALIDARG;
    }
    if (piCount != nullptr) {
        *piCount = Source()->CapabilityCount();
    }
    // This is the room GetStreamCaps needs behind pSCC; it copies that many bytes without being
    // told the buffer's size.
    if (piSize != nullptr) {
        *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt,
                                                           BYTE* pSCC) {
    CheckPointer(ppmt, E_POINTER);
    // Only negative indexes are caught here; one past the end is left to GetCapability, whose
    // answer is passed on with *ppmt untouched.
    if (iIndex < 0) {
        return E_INVALIDARG;
    }
    CMediaType mt;
    AUDIO_STREAM_CONFIG_CAPS caps;
    const HRESULT hr = Source()->GetCapability(iIndex, &mt, &caps);
    if (hr != S_OK) {
        return hr;
    }
    *ppmt = CreateMediaType(&mt);
    if (*ppmt == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The capabilities are optional, and are written only once the type has been copied, so a
    // failed call leaves the caller's buffer as it was.
    if (pSCC != nullptr) {
        std::memcpy(pSCC, &caps, sizeof(caps));
    }
    return S_OK;
}

// ---- IAMBufferNegotiation ----

HRESULT STDMETHODCALLTYPE CTulvaneSourcePin::GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) {
    CheckPointer(pprop, E_POINTER);
    // Held through GetProperties as well, so a disconnect under the filter's lock cannot release
    // the allocator in the middle of the call.
    CAutoLock lock(m_pLock);
    if (!IsConnected() || m_pAllocator == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    return m_pAllocator->GetProperties(pprop);
}

HRESULT STDMETHODCALLTYPE
CTulvaneSourcePin::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) {
    CheckPointer(pprop, E_POINTER);
    CAutoLock lock(m_pLock);
    // Buffers are sized while connecting, so a suggestion made later could have no effect on them
    // and is refused.
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    return m_Sizing.Suggest(*pprop);
}
