#include "sink/CTulvaneSink.h"

#include "baseclasses/CRendererInputPin.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

constexpr int CHANNEL_NAME_CHARS = 50;
constexpr const WCHAR* CHANNEL_NAME = L"AudioStream1";
constexpr REFERENCE_TIME UNITS_PER_SECOND = 10000000;
constexpr DWORD WRITE_RETRY_MS = 10;
// The writer waits this long at most for a slot; the upstream thread is worth more than one
// sample.
constexpr DWORD WRITE_GIVE_UP_MS = 100;
// A new section waits at most this long for the readers of one whose writer has gone to leave
// it, and then for our waiting readers to come.
constexpr DWORD CHANNEL_FREE_WAIT_MS = 2000;
constexpr DWORD LISTENERS_WAIT_MS = 1000;

static_assert(sizeof(WAVEFORMATEX) == 18, "a whole WAVEFORMATEX, cbSize included");

// The block holds a whole WAVEFORMATEX that describes no more bytes than the block has. Nothing
// past the block is read.
BOOL HasWholeWaveFormat(const CMediaType* pmt) {
    if (pmt->Format() == nullptr || pmt->FormatLength() < sizeof(WAVEFORMATEX) ||
        *pmt->FormatType() != FORMAT_WaveFormatEx) {
        return FALSE;
    }
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, pmt->Format(), sizeof wfx);
    return sizeof(WAVEFORMATEX) + wfx.cbSize <= pmt->FormatLength();
}

// One second of audio: the largest of the three ways a WAVEFORMATEX states it, each in unsigned
// 32-bit arithmetic. The block must hold a whole WAVEFORMATEX.
LONGLONG BytesPerSecond(const CMediaType* pmt) {
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, pmt->Format(), sizeof wfx);
    const std::uint32_t cbAverage = wfx.nAvgBytesPerSec;
    const std::uint32_t cbBlocks = static_cast<std::uint32_t>(wfx.nSamplesPerSec) * wfx.nBlockAlign;
    const std::uint32_t cbBits =
        static_cast<std::uint32_t>(wfx.nChannels) * wfx.wBitsPerSample * wfx.nSamplesPerSec / 8;
    std::uint32_t cbLargest = cbAverage > cbBlocks ? cbAverage : cbBlocks;
    cbLargest = cbLargest > cbBits ? cbLargest : cbBits;
    return cbLargest;
}

WORD FormatTag(const CMediaType* pmt) {
    WORD wTag;
    std::memcpy(&wTag, pmt->Format(), sizeof wTag);
    return wTag;
}

// The bytes of one packet: CTulvaneSink::PACKET_MS of audio at cbPerSecond, in whole blocks,
// and at least one block. The block must hold a whole WAVEFORMATEX.
LONGLONG BytesPerPacket(const CMediaType* pmt, LONGLONG cbPerSecond) {
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, pmt->Format(), sizeof wfx);
    const LONGLONG cbBlock = wfx.nBlockAlign > 0 ? wfx.nBlockAlign : 1;
    const LONGLONG cbPacket = cbPerSecond * CTulvaneSink::PACKET_MS / 1000 / cbBlock * cbBlock;
    return cbPacket > cbBlock ? cbPacket : cbBlock;
}

// The time at byte cbAt of a sample of cbLength bytes running from rtStart to rtStop, in
// unsigned arithmetic that cannot overflow: cbAt is at most cbLength.
REFERENCE_TIME TimeAt(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, LONG cbAt, LONG cbLength) {
    const ULONGLONG uSpan =
        rtStop > rtStart ? static_cast<ULONGLONG>(rtStop) - static_cast<ULONGLONG>(rtStart) : 0;
    const ULONGLONG uAt = static_cast<ULONGLONG>(cbAt);
    const ULONGLONG uLength = static_cast<ULONGLONG>(cbLength);
    const ULONGLONG uOffset = uSpan / uLength * uAt + uSpan % uLength * uAt / uLength;
    return static_cast<REFERENCE_TIME>(static_cast<ULONGLONG>(rtStart) + uOffset);
}

} // namespace

CUnknown* WINAPI CTulvaneSink::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    if (phr == nullptr) {
        return nullptr;
    }
    // The base takes an ANSI object name.
    const size_t cchName = std::wcslen(TULVANE_SINK_NAME);
    char* pszName = new (std::nothrow) char[cchName + 1]();
    if (pszName == nullptr) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    WideCharToMultiByte(CP_ACP, 0, TULVANE_SINK_NAME, -1, pszName, static_cast<int>(cchName + 1),
                        nullptr, nullptr);
    pszName[cchName] = '\0';
    CTulvaneSink* pSink = new (std::nothrow) CTulvaneSink(pszName, pUnk, phr);
    delete[] pszName;
    if (pSink == nullptr) {
        *phr = E_OUTOFMEMORY;
    }
    return pSink;
}

CTulvaneSink::CTulvaneSink(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_TulvaneSink, pName, pUnk, phr), m_cbPerSecond(0), m_cbPacket(0),
      m_pChannel(new (std::nothrow) CSharedMemory),
      m_pszChannelName(new (std::nothrow) WCHAR[CHANNEL_NAME_CHARS]()), m_rtNext(-1),
      m_evStopping(TRUE, phr), m_bAborted(false) {
    if (m_pChannel == nullptr || m_pszChannelName == nullptr) {
        if (phr != nullptr && SUCCEEDED(*phr)) {
            *phr = E_OUTOFMEMORY;
        }
        return;
    }
    std::wcsncpy(m_pszChannelName, CHANNEL_NAME, CHANNEL_NAME_CHARS - 1);
}

CTulvaneSink::~CTulvaneSink() {
    delete[] m_pszChannelName;
    delete m_pChannel;
}

HRESULT CTulvaneSink::BeginFlush() {
    const HRESULT hr = CBaseRenderer::BeginFlush();
    m_rtNext = -1;
    return hr;
}

HRESULT CTulvaneSink::BreakConnect() {
    if (m_pChannel->IsOpen()) {
        m_pChannel->Close();
    }
    return CBaseRenderer::BreakConnect();
}

// On the application's thread while the pin connects: nothing to cancel, the waits are bounded.
HRESULT CTulvaneSink::SetMediaType(const CMediaType* pmt) {
    return TakeFormat(pmt, nullptr);
}

HRESULT CTulvaneSink::TakeFormat(const CMediaType* pmt, HANDLE hCancel) {
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = CBaseRenderer::SetMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    if (pmt->Format() == nullptr) {
        return E_UNEXPECTED;
    }
    // A type a sample carries comes here twice, from the writer and then from the base through the
    // pin; creating the section again would lose what the first creation took in.
    if (IsPublished(pmt)) {
        return S_OK;
    }
    if (m_pChannel->IsOpen()) {
        m_pChannel->SetStopped();
        m_pChannel->Close();
    }
    // A section of no bytes per second cannot be made, and a block that does not hold what it
    // describes would be published as it is.
    const LONGLONG cbPerSecond = HasWholeWaveFormat(pmt) ? BytesPerSecond(pmt) : 0;
    if (cbPerSecond == 0) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_cbPerSecond = cbPerSecond;
    m_cbPacket = BytesPerPacket(pmt, cbPerSecond);
    hr = m_pChannel->SetMediaType(pmt);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_pChannel->CreateWhenFree(m_pszChannelName, m_cbPacket, SLOT_COUNT, CHANNEL_FREE_WAIT_MS,
                                    hCancel);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_pChannel->SetMultiReader(1);
    if (FAILED(hr)) {
        return hr;
    }
    // A reader that does not come in time misses the start, no more.
    m_pChannel->WaitForListeners(LISTENERS_WAIT_MS, hCancel);
    return S_OK;
}

HRESULT CTulvaneSink::CompleteConnect(IPin* pReceivePin) {
    return CBaseRenderer::CompleteConnect(pReceivePin);
}

HRESULT CTulvaneSink::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (pSample->IsPreroll() == S_OK) {
        return S_OK;
    }
    if (m_pInputPin->CheckStreaming() != S_OK) {
        return S_FALSE;
    }
    const HRESULT hr = PrepareSample(pSample);
    if (hr != S_OK) {
        return FAILED(hr) ? hr : S_OK;
    }
    return CBaseRenderer::Receive(pSample);
}

HRESULT CTulvaneSink::DoRenderSample(IMediaSample* pSample) {
    WriteSample(pSample);
    return S_OK;
}

HRESULT CTulvaneSink::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (*pmt->Type() != MEDIATYPE_Audio) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (pmt->Format() == nullptr || pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const WORD wTag = FormatTag(pmt);
    if (wTag != WAVE_FORMAT_PCM && wTag != WAVE_FORMAT_IEEE_FLOAT &&
        wTag != WAVE_FORMAT_EXTENSIBLE) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (*pmt->Subtype() != MEDIASUBTYPE_PCM && *pmt->Subtype() != MEDIASUBTYPE_IEEE_FLOAT) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // What SetMediaType needs of the block to size and publish the section.
    if (!HasWholeWaveFormat(pmt) || BytesPerSecond(pmt) == 0) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTulvaneSink::Stop() {
    m_evStopping.Set();
    const HRESULT hr = CBaseRenderer::Stop();
    if (m_pChannel->IsOpen()) {
        m_pChannel->SetStopped();
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CTulvaneSink::Pause() {
    if (m_State == State_Stopped) {
        m_rtNext = -1;
        m_evStopping.Reset();
        m_bAborted = false;
    }
    return CBaseRenderer::Pause();
}

HRESULT CTulvaneSink::PrepareSample(IMediaSample* pSample) {
    if (m_bAborted) {
        return VFW_E_RUNTIME_ERROR;
    }
    if (!ApplyCarriedType(pSample)) {
        // A stop that ended the change drops the sample, as a stop does.
        return m_bAborted ? VFW_E_RUNTIME_ERROR : S_FALSE;
    }
    if (pSample->IsPreroll() == S_OK) {
        return S_FALSE;
    }
    // Samples dropped into no channel would be played to nobody with every call a success.
    if (!m_pChannel->IsOpen()) {
        AbortStream(VFW_E_RUNTIME_ERROR);
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

void CTulvaneSink::WriteSample(IMediaSample* pSample) {
    const LONG lLength = pSample->GetActualDataLength();
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    GetPacketTimes(pSample, lLength, &rtStart, &rtStop);
    m_rtNext = rtStop;
    if (lLength <= 0 || pData == nullptr) {
        return;
    }
    // A stopped channel would cancel the wait for a slot at once.
    if (m_pChannel->IsStopped() && !m_pChannel->HasFreeSlot()) {
        m_pChannel->ClearStopped();
    }
    const WORD wSyncPoint = pSample->IsSyncPoint() == S_OK ? SLOT_SYNCPOINT : 0;
    WORD wFlags = wSyncPoint | (pSample->IsDiscontinuity() == S_OK ? SLOT_DISCONTINUITY : 0);
    // A sample with a time of its own is due on the clock, packet by packet: the base waited for
    // its start, and each further packet waits for its own. One without a time goes at once.
    REFERENCE_TIME rtTimeStart = 0;
    REFERENCE_TIME rtTimeStop = 0;
    const BOOL bTimed = SUCCEEDED(pSample->GetTime(&rtTimeStart, &rtTimeStop));
    for (LONG cbAt = 0; cbAt < lLength; cbAt += static_cast<LONG>(m_cbPacket)) {
        const LONG cbPacket = static_cast<LONG>(std::min<LONGLONG>(m_cbPacket, lLength - cbAt));
        const REFERENCE_TIME rtPacketStart = TimeAt(rtStart, rtStop, cbAt, lLength);
        if (cbAt > 0 && bTimed && WaitForStreamTime(rtPacketStart) != S_OK) {
            return; // stopped or flushed: the rest of the sample goes unplayed
        }
        const REFERENCE_TIME rtPacketStop = TimeAt(rtStart, rtStop, cbAt + cbPacket, lLength);
        if (FAILED(WritePacket(pData + cbAt, cbPacket, rtPacketStart, rtPacketStop, wFlags))) {
            return; // no slot came: the rest is given up with it, not waited for again
        }
        wFlags = wSyncPoint;
    }
}

HRESULT CTulvaneSink::WritePacket(const BYTE* pData, LONG cbPacket, REFERENCE_TIME rtStart,
                                  REFERENCE_TIME rtStop, WORD wFlags) {
    CSharedStream* pSlot = nullptr;
    const HRESULT hr = AcquireSlot(&pSlot);
    if (FAILED(hr)) {
        return hr;
    }
    // One copy, straight into the section.
    pSlot->Write(pData, static_cast<UINT>(cbPacket), nullptr);
    pSlot->SetTime(rtStart, rtStop);
    pSlot->SetFlags(wFlags);
    pSlot->Release();
    return S_OK;
}

BOOL CTulvaneSink::ApplyCarriedType(IMediaSample* pSample) {
    AM_MEDIA_TYPE* pmtCarried = nullptr;
    if (pSample->GetMediaType(&pmtCarried) != S_OK || pmtCarried == nullptr) {
        return TRUE;
    }
    HRESULT hr = S_OK;
    {
        const CMediaType carried(*pmtCarried, &hr);
        if (SUCCEEDED(hr)) {
            hr = TakeFormat(&carried, m_evStopping);
        }
    }
    if (FAILED(hr)) {
        // The base would otherwise try the refused type again.
        pSample->SetMediaType(nullptr);
    }
    DeleteMediaType(pmtCarried);
    if (FAILED(hr)) {
        // A stop that ended the change is no failure of the stream.
        if (!m_evStopping.Check()) {
            AbortStream(VFW_E_TYPE_NOT_ACCEPTED);
        }
        return FALSE;
    }
    return TRUE;
}

void CTulvaneSink::AbortStream(HRESULT hrReason) {
    if (!m_bAborted.exchange(true)) {
        NotifyEvent(EC_ERRORABORT, hrReason, 0);
    }
}

void CTulvaneSink::GetPacketTimes(IMediaSample* pSample, LONG lLength, REFERENCE_TIME* prtStart,
                                  REFERENCE_TIME* prtStop) {
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    const HRESULT hr = pSample->GetTime(&rtStart, &rtStop);
    if (hr == S_OK) {
        *prtStart = rtStart;
        *prtStop = rtStop;
        return;
    }
    if (hr != VFW_S_NO_STOP_TIME) {
        const REFERENCE_TIME rtNext = m_rtNext;
        rtStart = rtNext < 0 ? 0 : rtNext;
    }
    REFERENCE_TIME rtDuration = 0;
    if (m_cbPerSecond > 0 && lLength > 0) {
        rtDuration = lLength * UNITS_PER_SECOND / m_cbPerSecond;
    }
    *prtStart = rtStart;
    *prtStop = rtStart + rtDuration;
}

HRESULT CTulvaneSink::AcquireSlot(CSharedStream** ppSlot) {
    // The channel waits for a slot itself until one comes, a stop or close cancels the wait, or
    // the writer's time for this sample is up. The writer tries again only while samples are
    // still wanted: a closed channel, a stop or a flush drops the sample at once, and a channel
    // whose slots all stay held drops it after WRITE_GIVE_UP_MS, so the upstream thread is never
    // held for good.
    const DWORD dwStart = GetTickCount();
    for (;;) {
        const DWORD dwWaited = GetTickCount() - dwStart;
        const HRESULT hr = m_pChannel->AcquireWriteSlotWithin(
            ppSlot, ACQUIRE_OVERWRITE,
            dwWaited < WRITE_GIVE_UP_MS ? WRITE_GIVE_UP_MS - dwWaited : 0);
        if (SUCCEEDED(hr)) {
            return hr;
        }
        if (!m_pChannel->IsOpen() || m_pInputPin->CheckStreaming() != S_OK ||
            GetTickCount() - dwStart >= WRITE_GIVE_UP_MS) {
            return hr;
        }
        Sleep(WRITE_RETRY_MS);
    }
}

BOOL CTulvaneSink::IsPublished(const CMediaType* pmt) {
    if (!m_pChannel->IsOpen()) {
        return FALSE;
    }
    AM_MEDIA_TYPE* pmtPublished = nullptr;
    if (m_pChannel->GetMediaType(&pmtPublished) != S_OK) {
        return FALSE;
    }
    HRESULT hr = S_OK;
    const CMediaType published(*pmtPublished, &hr);
    DeleteMediaType(pmtPublished);
    return SUCCEEDED(hr) && published == *pmt;
}
