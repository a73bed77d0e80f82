#include "source/CTulvaneSource.h"

#include "baseclasses/MediaTypeFunctions.h"
#include "source/CCaptureCaps.h"
#include "source/CTulvaneSourcePin.h"
#include "source/SourceIds.h"
#include "convert/WaveFormat.h"

#include <cwchar>
#include <new>

namespace {

constexpr WCHAR CHANNEL_NAME[] = L"AudioStream1";
constexpr size_t CHANNEL_NAME_CHARS = 50;
// What the reader thread reads ahead is held up to this much stamped audio.
constexpr REFERENCE_TIME CACHE_MAX_DURATION = 20000000;

// A heap copy of mt, or NULL without memory.
CMediaType* CopyOf(const AM_MEDIA_TYPE& mt) {
    HRESULT hr = S_OK;
    CMediaType* pCopy = new (std::nothrow) CMediaType(mt, &hr);
    if (pCopy != nullptr && FAILED(hr)) {
        delete pCopy;
        return nullptr;
    }
    return pCopy;
}

} // namespace

CUnknown* WINAPI CTulvaneSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    if (phr == nullptr) {
        return nullptr;
    }
    char szName[sizeof(SOURCE_FILTER_NAME) / sizeof(WCHAR)] = {};
    WideCharToMultiByte(CP_ACP, 0, SOURCE_FILTER_NAME, -1, szName, sizeof szName, nullptr, nullptr);
    CTulvaneSource* pFilter = new (std::nothrow) CTulvaneSource(szName, pUnk, phr);
    if (pFilter == nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    return pFilter;
}

CTulvaneSource::CTulvaneSource(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(pName, pUnk, CLSID_TulvaneSource, phr), CAMThread(phr), m_pPin(nullptr),
      m_evStop(phr), m_evThreadStarted(TRUE, phr), m_evRunning(phr), m_pszChannelName(nullptr),
      m_pChannel(nullptr), m_pChannelType(nullptr), m_dwChannelVersion(0), m_pChosenType(nullptr),
      m_bReaderRunning(FALSE), m_bReadAhead(FALSE), m_pReadPacket(nullptr), m_bCaughtUp(false),
      m_rtQuietUntil(0), m_dwLookDue(0), m_Watch(phr), m_pUnfinishedPacket(nullptr),
      m_lPacketOffset(0), m_pHeldPacket(nullptr), m_bSilentRun(FALSE) {
    ReadSettings();
    HRESULT hrPin = S_OK;
    m_pPin = new (std::nothrow) CTulvaneSourcePin(&hrPin, this);
    m_evStop.Reset();
    m_Cache.SetAbortEvent(m_evStop);
    m_Cache.SetMaxDuration(CACHE_MAX_DURATION);
    m_pChannel = new (std::nothrow) CSharedMemory;
    m_pszChannelName = new (std::nothrow) WCHAR[CHANNEL_NAME_CHARS]();
    if (m_pszChannelName != nullptr) {
        std::wmemcpy(m_pszChannelName, CHANNEL_NAME, sizeof(CHANNEL_NAME) / sizeof(WCHAR));
    }
    HRESULT hr = m_pPin == nullptr ? E_OUTOFMEMORY : hrPin;
    if (SUCCEEDED(hr) && (m_pChannel == nullptr || m_pszChannelName == nullptr)) {
        hr = E_OUTOFMEMORY;
    }
    // A failure a base or an event stored stays: the factory's caller then deletes the filter.
    if (phr != nullptr && SUCCEEDED(*phr)) {
        *phr = hr;
    }
}

CTulvaneSource::~CTulvaneSource() {
    // A filter released without being stopped stops first, so that no thread outlives it.
    if (ThreadExists() || !IsStopped()) {
        Stop();
    }
    delete m_pPin;
    delete m_pChannelType;
    delete m_pChosenType;
    delete[] m_pszChannelName;
    delete m_pChannel;
}

HRESULT STDMETHODCALLTYPE CTulvaneSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (IsEqualGUID(riid, IID_IAMFilterMiscFlags)) {
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CTulvaneSource::GetMiscFlags() {
    return AM_FILTER_MISC_FLAGS_IS_SOURCE;
}

HRESULT STDMETHODCALLTYPE CTulvaneSource::GetState(DWORD, FILTER_STATE* pState) {
    CheckPointer(pState, E_POINTER);
    *pState = m_State;
    return m_State == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

// ---- states ----

HRESULT STDMETHODCALLTYPE CTulvaneSource::Pause() {
    if (IsStopped()) {
        ReadSettings();
        m_Timeline.Reset();
    } else {
        m_evRunning.Reset();
        m_StreamClock.Pause();
    }
    if (!IsStopped() || !m_pPin->IsConnected()) {
        return CBaseFilter::Pause();
    }
    {
        CAutoLock lock(&m_csFormat);
        if (m_pChannelType == nullptr && m_pChosenType == nullptr) {
            return VFW_E_NOT_CONNECTED;
        }
        m_bReaderRunning = TRUE;
    }
    // The run's packets start in the connection's format; the reader follows the channel's
    // format with its first packet.
    HRESULT hr = m_Conversion.Start(m_pPin->CurrentMediaType());
    m_Stamps.Restart();
    m_Watch.Reset();
    m_bReadAhead = FALSE;
    m_bCaughtUp = false;
    m_rtQuietUntil = 0;
    m_dwLookDue = GetTickCount();
    m_evStop.Reset();
    m_evThreadStarted.Reset();
    if (SUCCEEDED(hr)) {
        hr = Create() ? WaitForReaderStart() : E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        hr = CBaseFilter::Pause();
    }
    if (FAILED(hr)) {
        // The filter stays stopped, so no reader may stay behind.
        EndReader();
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CTulvaneSource::Run(REFERENCE_TIME tStart) {
    const HRESULT hr = CBaseFilter::Run(tStart);
    if (SUCCEEDED(hr)) {
        m_StreamClock.Run(m_pClock, m_tStart);
        m_evRunning.Set();
    }
    return hr;
}

HRESULT CTulvaneSource::WaitForReaderStart() {
    const HANDLE handles[] = {m_evThreadStarted, m_hThread, m_evStop};
    const DWORD dwWait = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
    return dwWait == WAIT_OBJECT_0 ? S_OK : E_UNEXPECTED;
}

// The reader thread ends first, outside the filter's lock: a read of its may be asking the
// downstream pin about a format, and the pin's thread, which the base Stop joins under that
// lock, may wait for the read to finish.
HRESULT STDMETHODCALLTYPE CTulvaneSource::Stop() {
    m_evStop.Set();
    m_evRunning.Reset();
    CAMThread::Close();
    const HRESULT hr = CBaseFilter::Stop();
    m_StreamClock.Stop();
    EndReader();
    // The pin's thread has ended with the base Stop: nothing of its run carries over.
    delete m_pUnfinishedPacket;
    m_pUnfinishedPacket = nullptr;
    m_lPacketOffset = 0;
    delete m_pHeldPacket;
    m_pHeldPacket = nullptr;
    return hr;
}

void CTulvaneSource::EndReader() {
    m_evStop.Set();
    CAMThread::Close();
    {
        CAutoLock lock(&m_csFormat);
        m_bReaderRunning = FALSE;
    }
    {
        CAutoLock lock(&m_csReading);
        m_Cache.Flush();
        delete m_pReadPacket;
        m_pReadPacket = nullptr;
    }
    // Only now: a read of the ending threads could have attached the channel again.
    CAutoLock lock(&m_csChannel);
    m_pChannel->Close();
}

BOOL CTulvaneSource::IsReaderRunning() {
    CAutoLock lock(&m_csFormat);
    return m_bReaderRunning;
}

// The threads run from before the base Pause sets the state until after the base Stop has:
// their own refreshes must never read as stopped, or they would reconnect the pin.
BOOL CTulvaneSource::IsStoppedForFormat() {
    return !IsReaderRunning() && !IsActive();
}

// ---- the format ----

HRESULT CTulvaneSource::RefreshFormat() {
    CMediaType* pPublished = nullptr;
    const HRESULT hr = ReadPublishedFormat(&pPublished);
    if (FAILED(hr) || pPublished == nullptr) {
        return hr;
    }
    RememberFormat(*pPublished);
    // Before the format lock: the filter's state lies under the filter's lock, which comes first.
    const BOOL bStopped = IsStoppedForFormat();
    CMediaType mtReconnect;
    {
        CAutoLock lock(&m_csFormat);
        const BOOL bFirst = m_pChannelType == nullptr;
        if (!TakeChannelTypeLocked(pPublished)) {
            return S_OK;
        }
        // While the reader runs it follows the change itself, with the change's first packet.
        // A first format, or a chosen one, leaves the connection as it is.
        if (!bStopped || bFirst || m_pChosenType != nullptr) {
            return S_OK;
        }
        const HRESULT hrCopy = mtReconnect.Set(*m_pChannelType);
        if (FAILED(hrCopy)) {
            return hrCopy;
        }
    }
    return ReconnectWith(mtReconnect);
}

// Attaches the channel unless it is attached (the reader thread keeps it so) and reads its
// format. A format the stream could not be stamped by counts as none: *ppmt stays NULL.
HRESULT CTulvaneSource::ReadPublishedFormat(CMediaType** ppmt) {
    CAutoLock lock(&m_csChannel);
    HRESULT hr = S_OK;
    if (!m_pChannel->IsOpen()) {
        // A writer that makes the channel waits for a source that looks for it, so that its
        // recording begins at the stream's first byte.
        m_pChannel->Listen(m_pszChannelName);
        hr = m_pChannel->OpenExisting(m_pszChannelName);
        if (FAILED(hr)) {
            return hr;
        }
    }
    AM_MEDIA_TYPE* pmt = nullptr;
    if (FAILED(m_pChannel->GetMediaType(&pmt))) {
        return hr;
    }
    if (StreamByteRate(*pmt) != 0) {
        *ppmt = CopyOf(*pmt);
        if (*ppmt == nullptr) {
            hr = E_OUTOFMEMORY;
        }
    }
    DeleteMediaType(pmt);
    return hr;
}

HRESULT CTulvaneSource::ReconnectWith(const CMediaType& mt) {
    IPin* pPeer = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&pPeer))) {
        return S_OK;
    }
    HRESULT hr = pPeer->QueryAccept(&mt);
    pPeer->Release();
    if (hr != S_OK) {
        return hr;
    }
    IFilterGraph* pGraph = GetFilterGraph();
    if (pGraph == nullptr) {
        return VFW_E_NOT_IN_GRAPH;
    }
    IPin* pPin = m_pPin;
    IFilterGraph2* pGraph2 = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&pGraph2)))) {
        hr = pGraph2->ReconnectEx(pPin, &mt);
        pGraph2->Release();
        if (SUCCEEDED(hr)) {
            return hr;
        }
    }
    return pGraph->Reconnect(pPin);
}

BOOL CTulvaneSource::TakeChannelTypeLocked(CMediaType* pmt) {
    if (m_pChannelType != nullptr && *m_pChannelType == *pmt) {
        delete pmt;
        return FALSE;
    }
    delete m_pChannelType;
    m_pChannelType = pmt;
    ++m_dwChannelVersion;
    TypesChangedLocked();
    return TRUE;
}

void CTulvaneSource::TypesChangedLocked() {
    m_pPin->IncrementTypeVersion();
}

// ---- what the pin asks ----

HRESULT CTulvaneSource::RefreshWhileStopped() {
    // The reader thread keeps its own attachment and re-reads the format by itself.
    if (!IsStoppedForFormat()) {
        return S_OK;
    }
    const HRESULT hr = RefreshFormat();
    CAutoLock lock(&m_csChannel);
    if (!IsReaderRunning()) {
        m_pChannel->Close();
    }
    return hr;
}

HRESULT CTulvaneSource::GetStreamMediaType(int iPosition, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    const HRESULT hr = RefreshWhileStopped();
    const BOOL bIdle = OfferIdleType();
    CAutoLock lock(&m_csFormat);
    if (m_pChosenType != nullptr) {
        return iPosition == 0 ? pmt->Set(*m_pChosenType) : VFW_S_NO_MORE_ITEMS;
    }
    if (!bIdle && FAILED(hr)) {
        return hr;
    }
    const CCaptureCaps caps(m_pChannelType);
    return iPosition < caps.OfferedCount() ? caps.GetOffered(iPosition, pmt) : VFW_S_NO_MORE_ITEMS;
}

BOOL CTulvaneSource::IsOfferedType(const CMediaType& mt) {
    CAutoLock lock(&m_csFormat);
    if (m_pChosenType != nullptr) {
        return *m_pChosenType == mt;
    }
    const CCaptureCaps caps(m_pChannelType);
    for (int i = 0; i < caps.OfferedCount(); ++i) {
        CMediaType mtOffered;
        if (SUCCEEDED(caps.GetOffered(i, &mtOffered)) && mtOffered == mt) {
            return TRUE;
        }
    }
    return FALSE;
}

int CTulvaneSource::CapabilityCount() {
    RefreshWhileStopped();
    OfferIdleType();
    CAutoLock lock(&m_csFormat);
    return CCaptureCaps(m_pChannelType).Count();
}

HRESULT CTulvaneSource::GetCapability(int iIndex, CMediaType* pmt,
                                      AUDIO_STREAM_CONFIG_CAPS* pCaps) {
    RefreshWhileStopped();
    OfferIdleType();
    CAutoLock lock(&m_csFormat);
    const CCaptureCaps caps(m_pChannelType);
    return iIndex < caps.Count() ? caps.Get(iIndex, pmt, pCaps) : S_FALSE;
}

HRESULT CTulvaneSource::ChooseFormat(const AM_MEDIA_TYPE& mt) {
    {
        CAutoLock lock(pStateLock());
        if (!IsStopped()) {
            return VFW_E_WRONG_STATE;
        }
    }
    RefreshWhileStopped();
    OfferIdleType();
    CMediaType* pChosen = new (std::nothrow) CMediaType;
    HRESULT hr = pChosen == nullptr ? E_OUTOFMEMORY : ChoiceOf(mt, pChosen);
    CMediaType mtChosen;
    if (SUCCEEDED(hr)) {
        hr = mtChosen.Set(*pChosen);
    }
    if (FAILED(hr)) {
        delete pChosen;
        return hr;
    }
    // Stored first: the reconnection asks the pin for its types.
    CMediaType* pEarlier = ReplaceChosenType(pChosen);
    if (ReconnectWith(mtChosen) != S_OK) {
        delete ReplaceChosenType(pEarlier);
        return VFW_E_INVALIDMEDIATYPE;
    }
    delete pEarlier;
    return S_OK;
}

// Exactly the channel's format is taken as it is; any other is taken in the form CWaveFormat
// makes of it, its fields agreeing.
HRESULT CTulvaneSource::ChoiceOf(const AM_MEDIA_TYPE& mt, CMediaType* pmtChosen) {
    CMediaType mtGiven;
    HRESULT hr = mtGiven.Set(mt);
    if (FAILED(hr)) {
        return hr;
    }
    CAutoLock lock(&m_csFormat);
    if (m_pChannelType != nullptr && *m_pChannelType == mtGiven) {
        return pmtChosen->Set(mtGiven);
    }
    CWaveFormat format;
    if (!RequestedWaveFormat(mt, &format) || !CCaptureCaps(m_pChannelType).Allows(format)) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    return format.ToMediaType(pmtChosen);
}

CMediaType* CTulvaneSource::ReplaceChosenType(CMediaType* pChosen) {
    CAutoLock lock(&m_csFormat);
    CMediaType* pEarlier = m_pChosenType;
    m_pChosenType = pChosen;
    TypesChangedLocked();
    return pEarlier;
}

// ---- silence while idle ----

void CTulvaneSource::ReadSettings() {
    CAutoLock lock(&m_csFormat);
    m_Settings.Read();
    m_bSilentRun = m_Settings.Mode() == CIdleSettings::WhenIdle::Silence;
}

BOOL CTulvaneSource::OfferIdleType() {
    CAutoLock lock(&m_csFormat);
    if (m_Settings.Mode() != CIdleSettings::WhenIdle::Silence) {
        return FALSE;
    }
    if (m_pChannelType == nullptr) {
        CMediaType* pIdle = CopyOf(m_Settings.IdleType());
        if (pIdle == nullptr) {
            return FALSE;
        }
        TakeChannelTypeLocked(pIdle);
    }
    return TRUE;
}

// A card silent when idle offers the last player's format before the next player.
void CTulvaneSource::RememberFormat(const CMediaType& mt) {
    CAutoLock lock(&m_csFormat);
    if (m_Settings.Mode() == CIdleSettings::WhenIdle::Silence) {
        m_Settings.Remember(mt);
    }
}
