#include "baseclasses/CBaseRenderer.h"

#include "baseclasses/CRendererInputPin.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <new>

namespace {

// An advise that fires up to this much early still counts as due (clock granularity).
constexpr REFERENCE_TIME kDueTolerance = 100000; // 10 ms
// The same for a part of a sample, which lasts 10 ms or less itself.
constexpr REFERENCE_TIME kPartTolerance = 10000; // 1 ms

} // namespace

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass), m_pInputPin(nullptr),
      m_RenderEvent(FALSE, phr), m_evComplete(TRUE, phr), m_pMediaSample(nullptr), m_dwAdvise(0),
      m_rtDue(0), m_bStreaming(FALSE), m_bSampleDue(FALSE), m_bAbort(FALSE), m_bEOS(FALSE),
      m_bEOSDelivered(FALSE) {
    // Stopped counts as a completed state.
    m_evComplete.Set();
}

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCSTR, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(RenderClass, NAME("renderer"), pUnk, phr) {}

CBaseRenderer::~CBaseRenderer() {
    {
        CAutoLock lock(&m_RendererLock);
        CancelNotification();
        ClearPendingSample();
    }
    delete m_pInputPin;
}

HRESULT STDMETHODCALLTYPE CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IAMFilterMiscFlags) {
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CBaseRenderer::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

int CBaseRenderer::GetPinCount() {
    return 1;
}

CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_InterfaceLock);
    if (n != 0) {
        return nullptr;
    }
    if (m_pInputPin == nullptr) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
        if (m_pInputPin != nullptr && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

HRESULT STDMETHODCALLTYPE CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) {
        return S_OK;
    }
    const HRESULT hr = CBaseFilter::Stop();
    CAutoLock streamLock(&m_RendererLock);
    StopStreaming();
    ReleaseHeldSample();
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_evComplete.Set();
    return hr;
}

HRESULT STDMETHODCALLTYPE CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    const FILTER_STATE previous = m_State;
    if (previous == State_Paused) {
        return S_OK;
    }
    if (previous == State_Running) {
        CAutoLock streamLock(&m_RendererLock);
        StopStreaming();
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        return hr;
    }
    CAutoLock streamLock(&m_RendererLock);
    if (previous == State_Stopped) {
        m_bAbort = FALSE;
        m_bEOS = FALSE;
        m_bEOSDelivered = FALSE;
    }
    // The pause is complete once a sample (or the end of the stream) is held.
    const bool ready = !IsInputConnected() || m_pMediaSample != nullptr || m_bEOS;
    if (ready) {
        m_evComplete.Set();
        return S_OK;
    }
    m_evComplete.Reset();
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBaseRenderer::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Running) {
        return S_OK;
    }
    const HRESULT hr = CBaseFilter::Run(tStart);
    if (FAILED(hr)) {
        return hr;
    }
    CAutoLock streamLock(&m_RendererLock);
    StartStreaming();
    m_evComplete.Set();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* pState) {
    CheckPointer(pState, E_POINTER);
    FILTER_STATE state;
    {
        CAutoLock lock(&m_InterfaceLock);
        state = m_State;
    }
    *pState = state;
    // Waiting takes no lock: the sample that completes the pause arrives through Receive.
    if (state == State_Paused && !m_evComplete.Wait(dwMSecs)) {
        return VFW_S_STATE_INTERMEDIATE;
    }
    return S_OK;
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) {
    return S_OK;
}
HRESULT CBaseRenderer::CompleteConnect(IPin*) {
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect() {
    CAutoLock lock(&m_RendererLock);
    ClearPendingSample();
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pMediaSample) {
    CheckPointer(pMediaSample, E_POINTER);
    HRESULT hr = PrepareReceive(pMediaSample);
    if (hr == VFW_E_SAMPLE_REJECTED) {
        return S_OK;
    }
    if (hr != S_OK) {
        return hr;
    }
    bool paused;
    {
        CAutoLock lock(&m_InterfaceLock);
        paused = m_State == State_Paused;
    }
    if (paused) {
        OnReceiveFirstSample(pMediaSample);
    }
    // The caller keeps the sample alive for the whole call, so it is rendered from here.
    hr = WaitForRenderTime();
    if (hr != S_OK) {
        // A stop or flush released it: the sample is dropped, which is not an error upstream.
        CAutoLock lock(&m_RendererLock);
        ClearPendingSample();
        return S_OK;
    }
    hr = DoRenderSample(pMediaSample);
    CAutoLock lock(&m_RendererLock);
    ClearPendingSample();
    SendEndOfStream();
    return hr;
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample) {
    CAutoLock lock(&m_InterfaceLock);
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pMediaSample);
    if (hr != S_OK) {
        return hr;
    }
    AM_MEDIA_TYPE* pCarried = nullptr;
    if (pMediaSample->GetMediaType(&pCarried) == S_OK && pCarried != nullptr) {
        CMediaType carried;
        hr = carried.Set(*pCarried);
        DeleteMediaType(pCarried);
        if (SUCCEEDED(hr)) {
            hr = m_pInputPin->SetMediaType(&carried);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    CAutoLock streamLock(&m_RendererLock);
    if (m_pMediaSample != nullptr || m_bEOS || m_bAbort) {
        return E_UNEXPECTED;
    }
    if (m_bStreaming && !ScheduleSample(pMediaSample)) {
        return VFW_E_SAMPLE_REJECTED;
    }
    m_pMediaSample = pMediaSample;
    m_pMediaSample->AddRef();
    if (m_State == State_Paused) {
        m_evComplete.Set();
    }
    return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime() {
    for (;;) {
        {
            CAutoLock lock(&m_RendererLock);
            if (m_bAbort || m_pMediaSample == nullptr) {
                return VFW_E_STATE_CHANGED;
            }
            if (m_bStreaming && m_bSampleDue) {
                m_bSampleDue = FALSE;
                return S_OK;
            }
        }
        // Every release of the sample (stop, flush) and every due time sets the event.
        m_RenderEvent.Wait(INFINITE);
        CAutoLock lock(&m_RendererLock);
        if (m_bStreaming && !m_bAbort && m_dwAdvise != 0) {
            // A wake-up left over from before a pause and run is not the new advise firing.
            REFERENCE_TIME now = 0;
            if (m_pClock == nullptr || FAILED(m_pClock->GetTime(&now)) ||
                now >= m_rtDue - kDueTolerance) {
                m_dwAdvise = 0;
                m_bSampleDue = TRUE;
            }
        }
    }
}

HRESULT CBaseRenderer::WaitForStreamTime(REFERENCE_TIME rtStream) {
    // An advise that fires with the clock still short of the time is asked for again, at most
    // this often: a clock whose advises run ahead of its GetTime cannot make this spin.
    constexpr int kMostEarlyAdvises = 3;
    int cEarly = 0;
    for (;;) {
        {
            CAutoLock lock(&m_RendererLock);
            // The event is reset with each advise; set while this advise is still the one
            // pending, the advise fired. A run after a pause advises for the sample instead.
            if (m_dwAdvise != 0 && m_rtDue == m_tStart + rtStream) {
                ++cEarly;
            }
            const HRESULT hr = LookAtStreamTime(rtStream, cEarly >= kMostEarlyAdvises);
            if (hr != S_FALSE) {
                return hr;
            }
        }
        // Stop, flush and run set the event, and so does the advise.
        m_RenderEvent.Wait(INFINITE);
    }
}

HRESULT CBaseRenderer::LookAtStreamTime(REFERENCE_TIME rtStream, BOOL bDueAnyway) {
    if (m_bAbort || m_pMediaSample == nullptr) {
        return VFW_E_STATE_CHANGED;
    }
    if (!m_bStreaming) {
        return S_FALSE;
    }
    REFERENCE_TIME now = 0;
    const BOOL bDue = bDueAnyway || m_pClock == nullptr || FAILED(m_pClock->GetTime(&now)) ||
                      now >= m_tStart + rtStream - kPartTolerance;
    CancelNotification();
    if (bDue) {
        return S_OK;
    }
    m_RenderEvent.Reset();
    m_rtDue = m_tStart + rtStream;
    if (FAILED(m_pClock->AdviseTime(m_tStart, rtStream,
                                    reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)),
                                    &m_dwAdvise))) {
        m_dwAdvise = 0;
        return S_OK; // rendered now rather than never
    }
    return S_FALSE;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime) {
    CheckPointer(pMediaSample, E_POINTER);
    CheckPointer(pStartTime, E_POINTER);
    CheckPointer(pEndTime, E_POINTER);
    if (FAILED(pMediaSample->GetTime(pStartTime, pEndTime))) {
        return S_OK; // an untimed sample is rendered at once
    }
    if (*pEndTime < *pStartTime) {
        return VFW_E_START_TIME_AFTER_END;
    }
    if (m_pClock == nullptr) {
        return S_OK;
    }
    return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    return S_FALSE;
}

void CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}
HRESULT CBaseRenderer::OnStartStreaming() {
    return S_OK;
}
HRESULT CBaseRenderer::OnStopStreaming() {
    return S_OK;
}

HRESULT CBaseRenderer::EndOfStream() {
    CAutoLock lock(&m_RendererLock);
    if (m_bEOS) {
        return S_OK;
    }
    m_bEOS = TRUE;
    m_evComplete.Set();
    SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    CAutoLock lock(&m_RendererLock);
    ReleaseHeldSample();
    if (m_State == State_Paused) {
        m_evComplete.Reset();
    }
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    CAutoLock lock(&m_RendererLock);
    m_bAbort = FALSE;
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_bSampleDue = FALSE;
    return S_OK;
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pMediaSample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    HRESULT hr = GetSampleTimes(pMediaSample, &start, &end);
    if (FAILED(hr)) {
        return FALSE;
    }
    if (hr == S_OK) {
        // Receive looks at the flag before it waits, so the event is left alone; a sample held
        // while paused is woken by StartStreaming.
        m_bSampleDue = TRUE;
        return TRUE;
    }
    // A wake-up left from before is not this advise firing.
    m_RenderEvent.Reset();
    m_bSampleDue = FALSE;
    m_rtDue = m_tStart + start;
    hr = m_pClock->AdviseTime(
        m_tStart, start, reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)), &m_dwAdvise);
    if (FAILED(hr)) {
        m_dwAdvise = 0;
        return FALSE;
    }
    return TRUE;
}

void CBaseRenderer::CancelNotification() {
    if (m_dwAdvise != 0 && m_pClock != nullptr) {
        m_pClock->Unadvise(m_dwAdvise);
    }
    m_dwAdvise = 0;
}

void CBaseRenderer::ClearPendingSample() {
    if (m_pMediaSample != nullptr) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
}

void CBaseRenderer::StartStreaming() {
    if (m_bStreaming) {
        return;
    }
    m_bStreaming = TRUE;
    OnStartStreaming();
    if (m_pMediaSample != nullptr) {
        // A held sample that cannot be scheduled is rendered at once rather than kept forever.
        if (!ScheduleSample(m_pMediaSample)) {
            m_bSampleDue = TRUE;
        }
        // Its Receive waits for the event.
        if (m_bSampleDue) {
            m_RenderEvent.Set();
        }
    }
    SendEndOfStream();
}

void CBaseRenderer::StopStreaming() {
    if (!m_bStreaming) {
        return;
    }
    m_bStreaming = FALSE;
    CancelNotification();
    m_bSampleDue = FALSE;
    OnStopStreaming();
}

BOOL CBaseRenderer::IsInputConnected() const {
    return m_pInputPin != nullptr && m_pInputPin->IsConnected();
}

void CBaseRenderer::SendEndOfStream() {
    // Without a connection there is no stream to wait for: it ends as soon as the filter runs,
    // so a graph waiting for every renderer's completion is not held up by this one.
    const BOOL bEnded = m_bEOS || !IsInputConnected();
    if (!bEnded || m_bEOSDelivered || m_pMediaSample != nullptr || !m_bStreaming) {
        return;
    }
    m_bEOSDelivered = TRUE;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CBaseRenderer::ReleaseHeldSample() {
    m_bAbort = TRUE;
    CancelNotification();
    m_bSampleDue = FALSE;
    ClearPendingSample();
    m_RenderEvent.Set();
}
