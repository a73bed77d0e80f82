// The pin's fill path: samples of the recorder's length filled from the stream's packets,
// split and joined, stamped by the time their audio arrived; and the silence of a run that
// fills the time nothing plays.
#include "source/CTulvaneSource.h"

#include "baseclasses/MediaTypeFunctions.h"
#include "source/CSampleSizing.h"
#include "source/CTulvaneSourcePin.h"
#include "convert/WaveFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The time of byte cb of a packet: its times split in proportion to its bytes.
REFERENCE_TIME TimeAtByte(const CPacketData& packet, LONG cb) {
    if (cb <= 0 || packet.m_lLength <= 0) {
        return packet.m_rtStart;
    }
    if (cb >= packet.m_lLength) {
        return packet.m_rtStop;
    }
    return packet.m_rtStart + (packet.m_rtStop - packet.m_rtStart) * cb / packet.m_lLength;
}

// The pin's thread is inside its fill while this lives: it reads the channel for itself.
class CInsideFill {
public:
    explicit CInsideFill(CPinWatch& watch) : m_watch(watch) { m_watch.Entering(); }
    ~CInsideFill() { m_watch.Leaving(); }
    CInsideFill(const CInsideFill&) = delete;
    CInsideFill& operator=(const CInsideFill&) = delete;

private:
    CPinWatch& m_watch;
};

} // namespace

HRESULT CTulvaneSource::FillSample(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    AdoptSampleType(pSample);
    BYTE* pBuffer = nullptr;
    HRESULT hr = pSample->GetPointer(&pBuffer);
    if (FAILED(hr)) {
        return hr;
    }
    const LONG cbBuffer = pSample->GetSize();
    if (cbBuffer <= 0) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    const CInsideFill inside(m_Watch);
    hr = WaitForRun();
    CPacketData* pFirst = hr == S_OK ? NextPiece(NO_DEADLINE) : nullptr;
    if (pFirst == nullptr) {
        return S_FALSE;
    }
    // Taken before the copy, which deletes a packet that has gone whole.
    std::unique_ptr<CMediaType> pNewType;
    const BOOL bStartsPacket = m_lPacketOffset == 0;
    if (bStartsPacket) {
        pNewType.reset(pFirst->m_pNewType);
        pFirst->m_pNewType = nullptr;
    }
    const BOOL bDiscontinuity = bStartsPacket && pFirst->m_bDiscontinuity;
    const BOOL bSyncPoint = pFirst->m_bSyncPoint;
    const CMediaType& mt = pNewType ? *pNewType : m_pPin->CurrentMediaType();
    const LONG cbWanted = CSampleSizing::BytesOf(m_pPin->SampleLength(), mt, cbBuffer);
    const REFERENCE_TIME rtLength = CSampleSizing::LengthOf(cbWanted, mt);
    const REFERENCE_TIME rtFirst = TimeAtByte(*pFirst, m_lPacketOffset);
    REFERENCE_TIME rtEnd = rtFirst;
    LONG cbFilled = CopyPiece(pBuffer, cbWanted, &rtEnd);
    while (cbFilled < cbWanted) {
        // The stream's next bytes are waited for until they are late by a gap.
        CPacketData* pNext = NextPiece(rtFirst + rtLength + CArrivalStamps::GAP);
        if (pNext == nullptr && m_evStop.Check()) {
            return S_FALSE;
        }
        if (pNext == nullptr || pNext->m_pNewType != nullptr || pNext->m_bDiscontinuity ||
            pNext->m_bBeginsSample) {
            break;
        }
        cbFilled += CopyPiece(pBuffer + cbFilled, cbWanted - cbFilled, &rtEnd);
    }
    // Stamped as captured: from the time its last byte came, a full sample after its first.
    REFERENCE_TIME rtStart = rtFirst + rtLength;
    REFERENCE_TIME rtStop = rtEnd + rtLength;
    pSample->SetTime(&rtStart, &rtStop);
    pSample->SetSyncPoint(bSyncPoint);
    pSample->SetDiscontinuity(bDiscontinuity);
    pSample->SetActualDataLength(cbFilled);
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

HRESULT CTulvaneSource::WaitForRun() {
    const HANDLE handles[] = {m_evStop, m_evRunning};
    while (!m_evRunning.Check()) {
        if (m_evStop.Check() ||
            WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return S_FALSE;
        }
    }
    return m_evStop.Check() ? S_FALSE : S_OK;
}

CPacketData* CTulvaneSource::NextPiece(REFERENCE_TIME rtDeadline) {
    if (m_pUnfinishedPacket == nullptr) {
        m_pUnfinishedPacket = m_bSilentRun ? NextPacketOrSilence() : NextPacket(rtDeadline);
        m_lPacketOffset = 0;
    }
    return m_pUnfinishedPacket;
}

LONG CTulvaneSource::CopyPiece(BYTE* pDest, LONG cbRoom, REFERENCE_TIME* prtEnd) {
    CPacketData* pPacket = m_pUnfinishedPacket;
    const LONG cbPiece = std::max(LONG{0}, std::min(pPacket->m_lLength - m_lPacketOffset, cbRoom));
    if (cbPiece > 0) {
        std::memcpy(pDest, pPacket->m_pData + m_lPacketOffset, static_cast<size_t>(cbPiece));
    }
    m_lPacketOffset += cbPiece;
    *prtEnd = TimeAtByte(*pPacket, m_lPacketOffset);
    if (m_lPacketOffset >= pPacket->m_lLength) {
        delete pPacket;
        m_pUnfinishedPacket = nullptr;
        m_lPacketOffset = 0;
    }
    return cbPiece;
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

// ---- silence while idle ----

CPacketData* CTulvaneSource::NextPacketOrSilence() {
    const BOOL bWave = WaveFormatOf(m_pPin->CurrentMediaType()) != nullptr;
    while (m_pHeldPacket == nullptr) {
        if (m_evStop.Check()) {
            return nullptr;
        }
        const REFERENCE_TIME rtDue = bWave ? m_Timeline.SilenceDue() : NO_DEADLINE;
        m_pHeldPacket = NextPacket(rtDue);
        REFERENCE_TIME rtNow = 0;
        if (m_pHeldPacket != nullptr || !m_StreamClock.Now(&rtNow) || rtNow < rtDue) {
            continue;
        }
        CPacketData* pSilence = MakeSilence(rtNow);
        if (pSilence != nullptr) {
            return pSilence;
        }
        // Without memory for silence, the stream waits for what is played.
        m_pHeldPacket = NextPacket(NO_DEADLINE);
    }
    // A packet that came after a while of nothing: the time before it is silence.
    if (bWave && m_Timeline.LagsBehind(*m_pHeldPacket)) {
        CPacketData* pSilence = MakeSilence(m_pHeldPacket->m_rtStart);
        if (pSilence != nullptr) {
            return pSilence;
        }
    }
    CPacketData* pPacket = m_pHeldPacket;
    m_pHeldPacket = nullptr;
    return ContinueTimeline(pPacket);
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

// Silence of the pin's format, the format of the stream until a new one's first packet; NULL
// without memory for it.
CPacketData* CTulvaneSource::MakeSilence(REFERENCE_TIME rtUntil) {
    const CMediaType& mt = m_pPin->CurrentMediaType();
    return m_Timeline.MakeSilence(*WaveFormatOf(mt), StreamByteRate(mt), rtUntil);
}
