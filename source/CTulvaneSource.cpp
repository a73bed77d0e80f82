#include "source/CTulvaneSource.h"

#include "baseclasses/MediaTypeFunctions.h"
#include "source/CCaptureCaps.h"
#include "source/CTulvaneSourcePin.h"
#include "source/SourceIds.h"
#include "convert/WaveFormat.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace {

constexpr WCHAR CHANNEL_NAME[] = L"AudioStream1";
constexpr size_t CHANNEL_NAME_CHARS = 50;
// The reader waits while the cache holds this much stamped audio.
constexpr REFERENCE_TIME CACHE_MAX_DURATION = 20000000;
constexpr double UNITS_PER_SECOND = 10000000.0;
// Between looks for a channel that is not there (or whose writer has detached).
constexpr DWORD CHANNEL_SEARCH_WAIT_MS = 100;
// Between passes that found nothing, when the channel's own wait for a commit cannot be had.
constexpr DWORD PLAIN_WRITER_POLL_MS = 10;

// The time of byte cb of a packet: its times split in proportion to its bytes.
REFERENCE_TIME TimeAtByte(const CPacketData& packet, LONG cb) {
    // Without a stop time there is no rate to split by.
    if (packet.m_rtStop < 0 || cb <= 0) {
        return packet.m_rtStart;
    }
    if (cb >= packet.m_lLength) {
        return packet.m_rtStop;
    }
    const double share = static_cast<double>(cb) / packet.m_lLength;
    return packet.m_rtStart + static_cast<REFERENCE_TIME>(
                                  static_cast<double>(packet.m_rtStop - packet.m_rtStart) * share);
}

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
      m_evStop(phr), m_evThreadStarted(TRUE, phr), m_pszChannelName(nullptr), m_pChannel(nullptr),
      m_pChannelType(nullptr), m_dwChannelVersion(0), m_pChosenType(nullptr),
      m_bReaderRunning(FALSE), m_pUnfinishedPacket(nullptr), m_lPacketOffset(0),
      m_bSilentRun(FALSE) {
    ReadSettings();
    HRESULT hrPin = S_OK;
    m_pPin = new (std::nothrow) CTulvaneSourcePin(&hrPin, this);
    m_evStop.Reset();
    m_Cache.SetAbortEvent(m_evStop);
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
    delete m_pUnfinishedPacket;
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
    if (SUCCEEDED(hr) && m_bSilentRun) {
        m_StreamClock.Run(m_pClock, m_tStart);
        // A pin that waits for a packet without a time for silence looks again.
        m_Cache.WakeIfStarved();
    }
    return hr;
}

HRESULT CTulvaneSource::WaitForReaderStart() {
    const HANDLE handles[] = {m_evThreadStarted, m_hThread, m_evStop};
    const DWORD dwWait = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
    return dwWait == WAIT_OBJECT_0 ? S_OK : E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CTulvaneSource::Stop() {
    m_evStop.Set();
    const HRESULT hr = CBaseFilter::Stop();
    m_StreamClock.Stop();
    EndReader();
    // The pin's thread has ended with the base Stop: nothing of its run carries over.
    delete m_pUnfinishedPacket;
    m_pUnfinishedPacket = nullptr;
    m_lPacketOffset = 0;
    return hr;
}

void CTulvaneSource::EndReader() {
    m_evStop.Set();
    CAMThread::Close();
    {
        CAutoLock lock(&m_csFormat);
        m_bReaderRunning = FALSE;
    }
    // Only now: a pass of the ending reader could have attached the channel again.
    CAutoLock lock(&m_csChannel);
    m_pChannel->Close();
}

BOOL CTulvaneSource::IsReaderRunning() {
    CAutoLock lock(&m_csFormat);
    return m_bReaderRunning;
}

// The reader thread runs from before the base Pause sets the state until after the base Stop
// has: its own refreshes must never read as stopped, or it would reconnect the pin.
BOOL CTulvaneSource::IsStoppedForFormat() {
    return !IsReaderRunning() && !IsActive();
}

// ---- the reader thread ----

DWORD CTulvaneSource::ThreadProc() {
    m_Cache.SetMaxDuration(CACHE_MAX_DURATION);
    m_evThreadStarted.Set();
    REFERENCE_TIME rtTotal = 0;
    CPacketData* pPacket = nullptr;
    BOOL bStopping = m_evStop.Check();
    while (!bStopping) {
        switch (ReadPass(&pPacket, &rtTotal)) {
        case PassResult::Read:
            bStopping = m_evStop.Check();
            break;
        case PassResult::ReadAll:
        case PassResult::Empty:
            WaitAfterEmptyPass();
            bStopping = m_evStop.Check();
            break;
        case PassResult::NoChannel:
            // The wait between looks for the channel is the test for Stop as well: a look
            // costs one call besides it.
            bStopping = WaitForChannel();
            break;
        }
    }
    delete pPacket;
    m_Cache.Flush();
    return 0;
}

CTulvaneSource::PassResult CTulvaneSource::ReadPass(CPacketData** ppPacket,
                                                    REFERENCE_TIME* prtTotal) {
    if (!m_pChannel->IsOpen()) {
        RefreshFormat();
        return m_pChannel->IsOpen() ? PassResult::Read : PassResult::NoChannel;
    }
    if (*ppPacket == nullptr) {
        *ppPacket = new (std::nothrow) CPacketData;
        if (*ppPacket == nullptr) {
            // The packet stays in the channel for a later pass.
            return PassResult::Empty;
        }
    }
    switch (TakePacket(*ppPacket)) {
    case SlotResult::Packet:
        break;
    case SlotResult::Dropped:
        return PassResult::Read;
    case SlotResult::Empty:
        if (!LeaveIfWriterDetached()) {
            return PassResult::Empty;
        }
        // The writer's stream has ended: the converter's tail goes after it, before any other.
        HandOn(m_Conversion.Drain(&m_PacketPool), prtTotal);
        return PassResult::NoChannel;
    }
    DeliverPacket(*ppPacket, prtTotal);
    *ppPacket = nullptr;
    // Only a new commit brings another packet: a pass now would find nothing.
    return m_pChannel->MayHaveMore() ? PassResult::Read : PassResult::ReadAll;
}

void CTulvaneSource::DeliverPacket(CPacketData* pPacket, REFERENCE_TIME* prtTotal) {
    if (FollowChannelFormat(prtTotal) && m_Conversion.Convert(pPacket, &m_PacketPool)) {
        HandOn(pPacket, prtTotal);
    } else {
        delete pPacket;
    }
}

// The stamps count the stream's bytes at the rate of the stream's format they are in.
void CTulvaneSource::HandOn(CPacketData* pPacket, REFERENCE_TIME* prtTotal) {
    const DWORD dwByteRate = StreamByteRate(m_Conversion.StreamType());
    if (pPacket == nullptr || dwByteRate == 0) {
        delete pPacket;
        return;
    }
    const REFERENCE_TIME rtDuration =
        static_cast<REFERENCE_TIME>(static_cast<double>(static_cast<ULONG>(pPacket->m_lLength)) *
                                    UNITS_PER_SECOND / static_cast<double>(dwByteRate));
    pPacket->m_rtStart = *prtTotal;
    *prtTotal += rtDuration;
    pPacket->m_rtStop = *prtTotal;
    m_Cache.AddPacket(pPacket);
}

BOOL CTulvaneSource::FollowChannelFormat(REFERENCE_TIME* prtTotal) {
    CMediaType mtChannel;
    DWORD dwVersion = 0;
    BOOL bChosen = FALSE;
    {
        CAutoLock lock(&m_csFormat);
        if (m_Conversion.IsFollowing(m_dwChannelVersion)) {
            return TRUE;
        }
        // A channel without a format the stream can be stamped by has nothing to follow.
        if (m_pChannelType == nullptr || FAILED(mtChannel.Set(*m_pChannelType))) {
            return FALSE;
        }
        dwVersion = m_dwChannelVersion;
        bChosen = m_pChosenType != nullptr;
    }
    HandOn(m_Conversion.Drain(&m_PacketPool), prtTotal);
    return SUCCEEDED(m_Conversion.Follow(mtChannel, dwVersion, NextStreamType(mtChannel, bChosen)));
}

// Asked once for each change, before its first packet is converted, and outside the format
// lock: the downstream pin may take locks of its own. While running the connection stays, so
// the peer does too.
CMediaType CTulvaneSource::NextStreamType(const CMediaType& mtChannel, BOOL bChosen) {
    const CMediaType& mtStream = m_Conversion.StreamType();
    if (mtChannel == mtStream) {
        return mtStream;
    }
    const BOOL bCanKeep = CStreamConversion::CanDeliver(mtChannel, mtStream);
    IPin* pPeer = m_pPin->GetConnected();
    if (!bChosen && pPeer != nullptr && pPeer->QueryAccept(&mtChannel) == S_OK) {
        return mtChannel;
    }
    // What cannot be converted goes as it is, and the pin ends the stream when its format is
    // one the recorder does not take.
    return bCanKeep ? mtStream : mtChannel;
}

// A stopped writer that is still attached may start again: the reader stays with it and waits
// for its next commit. One that has detached (or whose process has ended, or that gives no sign
// of life and has fallen silent) leaves a section only its readers keep alive; the reader lets
// go of it, so that a writer can make the channel anew (with another format), and looks for it
// again as for one that is not there yet.
BOOL CTulvaneSource::LeaveIfWriterDetached() {
    CAutoLock lock(&m_csChannel);
    if (!m_pChannel->IsDeserted()) {
        return FALSE;
    }
    m_pChannel->Close();
    return TRUE;
}

// Copies the oldest unread packet into pPacket, holding the slot only for the copy.
CTulvaneSource::SlotResult CTulvaneSource::TakePacket(CPacketData* pPacket) {
    CAutoLock lock(&m_csChannel);
    CSharedStream* pSlot = nullptr;
    if (m_pChannel->AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        return SlotResult::Empty;
    }
    const LONGLONG cbSlot = pSlot->GetActualLength();
    SlotResult result = SlotResult::Empty;
    BYTE* pData = nullptr;
    // A length no LONG can hold is no packet this side can carry.
    if (cbSlot > 0 && cbSlot <= 0x7FFFFFFF && SUCCEEDED(pSlot->GetPointer(&pData))) {
        if (m_PacketPool.Lend(pPacket, static_cast<LONG>(cbSlot))) {
            std::memcpy(pPacket->m_pData, pData, static_cast<size_t>(cbSlot));
            pPacket->m_lLength = static_cast<LONG>(cbSlot);
            result = SlotResult::Packet;
        } else {
            // Never a length without bytes: the packet is lost, the stream goes on.
            result = SlotResult::Dropped;
        }
    }
    pSlot->Release();
    return result;
}

// Until the writer's next commit (a writer that gives no wake-up is polled every 10 ms) or Stop;
// a wait that cannot be had falls back to that polling interval, never to a busy loop.
void CTulvaneSource::WaitAfterEmptyPass() {
    if (FAILED(m_pChannel->WaitForCommit(m_evStop))) {
        m_evStop.Wait(PLAIN_WRITER_POLL_MS);
    }
}

// Until a writer of ours makes the channel (one that follows the wire format alone is looked
// for every CHANNEL_SEARCH_WAIT_MS) or Stop.
BOOL CTulvaneSource::WaitForChannel() {
    const HRESULT hr = m_pChannel->WaitForChannel(m_evStop, CHANNEL_SEARCH_WAIT_MS);
    if (FAILED(hr)) {
        return m_evStop.Wait(CHANNEL_SEARCH_WAIT_MS);
    }
    return hr == S_FALSE;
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

HRESULT CTulvaneSource::DecideStreamBufferSize(IMemAllocator* pAlloc,
                                               ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    CAutoLock lock(pStateLock());
    if (!m_pPin->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    const WAVEFORMATEX* pwfx = WaveFormatOf(m_pPin->CurrentMediaType());
    if (pwfx == nullptr) {
        return E_UNEXPECTED;
    }
    pRequest->cbBuffer = std::max(pRequest->cbBuffer, OneSecondOfAudio(*pwfx));
    pRequest->cBuffers = std::max(pRequest->cBuffers, LONG{3});
    pRequest->cbAlign = std::max(pRequest->cbAlign, LONG{1});
    pRequest->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CTulvaneSource::FillSampleFromCache(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    AdoptSampleType(pSample);
    if (m_evStop.Check()) {
        return S_FALSE;
    }
    BYTE* pBuffer = nullptr;
    HRESULT hr = pSample->GetPointer(&pBuffer);
    if (FAILED(hr)) {
        return hr;
    }
    const LONG cbBuffer = pSample->GetSize();
    if (cbBuffer <= 0) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    hr = WaitForUnfinishedPacket();
    if (hr != S_OK) {
        return hr;
    }
    // Taken before the copy, which deletes a packet that has gone whole.
    std::unique_ptr<CMediaType> pNewType;
    if (m_lPacketOffset == 0) {
        pNewType.reset(m_pUnfinishedPacket->m_pNewType);
        m_pUnfinishedPacket->m_pNewType = nullptr;
    }
    CopyPacketPiece(pSample, pBuffer, cbBuffer);
    return pNewType ? AttachNewType(pSample, *pNewType) : S_OK;
}

// A sample the downstream allocator hands out with a type of its own changes the connection.
void CTulvaneSource::AdoptSampleType(IMediaSample* pSample) {
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) != S_OK || pmt == nullptr) {
        return;
    }
    m_pPin->CurrentMediaType().Set(*pmt);
    DeleteMediaType(pmt);
}

HRESULT CTulvaneSource::WaitForUnfinishedPacket() {
    while (m_pUnfinishedPacket == nullptr) {
        m_pUnfinishedPacket = m_bSilentRun ? NextPacketOrSilence() : m_Cache.WaitForPacket();
        if (m_pUnfinishedPacket == nullptr && m_evStop.Check()) {
            return S_FALSE;
        }
    }
    return S_OK;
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

CPacketData* CTulvaneSource::NextPacketOrSilence() {
    REFERENCE_TIME rtNow = 0;
    if (!m_StreamClock.Now(&rtNow) || WaveFormatOf(m_pPin->CurrentMediaType()) == nullptr) {
        // Not running: no silence, and Run ends this wait.
        CPacketData* pPacket = m_Cache.WaitForPacket();
        return pPacket != nullptr ? ContinueTimeline(pPacket) : nullptr;
    }
    const REFERENCE_TIME rtDue = m_Timeline.SilenceDue();
    // Silence that is due already goes without a wait unless a packet is there: a wait costs a
    // call into the Wine server for every packet.
    if (rtNow < rtDue || m_Cache.HasPackets()) {
        CPacketData* pPacket = WaitForPacketUntil(rtDue, rtNow);
        if (pPacket != nullptr) {
            return ContinueTimeline(pPacket);
        }
        if (!m_StreamClock.Now(&rtNow) || rtNow < rtDue) {
            return nullptr;
        }
    }
    return MakeSilence(rtNow);
}

CPacketData* CTulvaneSource::WaitForPacketUntil(REFERENCE_TIME rtDue, REFERENCE_TIME rtNow) {
    constexpr REFERENCE_TIME UNITS_PER_MS = 10000;
    const REFERENCE_TIME rtWait = std::max(rtDue - rtNow, REFERENCE_TIME{0});
    return m_Cache.WaitForPacket(static_cast<DWORD>((rtWait + UNITS_PER_MS - 1) / UNITS_PER_MS));
}

// A packet read from the channel takes its place on the timeline, lasting its bytes at the rate
// of its own format: the first of a new stream format holds it, every other is of the pin's.
CPacketData* CTulvaneSource::ContinueTimeline(CPacketData* pPacket) {
    const DWORD dwByteRate = StreamByteRate(
        pPacket->m_pNewType != nullptr ? *pPacket->m_pNewType : m_pPin->CurrentMediaType());
    if (dwByteRate != 0) {
        m_Timeline.Continue(pPacket, dwByteRate);
    }
    return pPacket;
}

// Silence of the pin's format: the format of the stream until a new one's first packet.
CPacketData* CTulvaneSource::MakeSilence(REFERENCE_TIME rtNow) {
    const CMediaType& mt = m_pPin->CurrentMediaType();
    CPacketData* pSilence = m_Timeline.MakeSilence(*WaveFormatOf(mt), StreamByteRate(mt), rtNow);
    if (pSilence == nullptr) {
        // Without memory for silence, the stream waits for what is played.
        CPacketData* pPacket = m_Cache.WaitForPacket();
        return pPacket != nullptr ? ContinueTimeline(pPacket) : nullptr;
    }
    return pSilence;
}

// As much of the packet as the buffer takes, with its share of the packet's times; the rest
// goes into the next sample.
void CTulvaneSource::CopyPacketPiece(IMediaSample* pSample, BYTE* pBuffer, LONG cbBuffer) {
    CPacketData* pPacket = m_pUnfinishedPacket;
    const LONG cbPiece =
        std::max(LONG{0}, std::min(pPacket->m_lLength - m_lPacketOffset, cbBuffer));
    if (pPacket->m_rtStart >= 0) {
        REFERENCE_TIME rtStart = TimeAtByte(*pPacket, m_lPacketOffset);
        REFERENCE_TIME rtStop = TimeAtByte(*pPacket, m_lPacketOffset + cbPiece);
        pSample->SetTime(&rtStart, pPacket->m_rtStop >= 0 ? &rtStop : nullptr);
    }
    if (cbPiece > 0) {
        std::memcpy(pBuffer, pPacket->m_pData + m_lPacketOffset, static_cast<size_t>(cbPiece));
    }
    pSample->SetSyncPoint(pPacket->m_bSyncPoint);
    pSample->SetActualDataLength(cbPiece);
    m_lPacketOffset += cbPiece;
    if (m_lPacketOffset >= pPacket->m_lLength) {
        delete pPacket;
        m_pUnfinishedPacket = nullptr;
        m_lPacketOffset = 0;
    }
}

HRESULT CTulvaneSource::AttachNewType(IMediaSample* pSample, const CMediaType& mt) {
    {
        CAutoLock lock(&m_csFormat);
        if (m_pChosenType != nullptr) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    IPin* pPeer = m_pPin->GetConnected();
    const HRESULT hr = pPeer == nullptr ? S_OK : pPeer->QueryAccept(&mt);
    if (hr != S_OK) {
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    }
    pSample->SetDiscontinuity(TRUE);
    pSample->SetMediaType(const_cast<CMediaType*>(&mt));
    m_pPin->CurrentMediaType().Set(mt);
    return S_OK;
}
