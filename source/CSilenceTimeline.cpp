#include "source/CSilenceTimeline.h"

#include "source/CArrivalStamps.h"
#include "convert/WaveFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Silence goes out in packets of at most 10 ms, made a few at a time: the streaming thread
// wakes once for them, since each wake costs more than a packet under Wine.
constexpr REFERENCE_TIME SILENCE_PACKET = 100000;
constexpr REFERENCE_TIME SILENCE_BATCH = 4 * SILENCE_PACKET;
// A writer's packets come late by a packet or more when its graph starts and on a loaded
// machine: silence waits two of them and this much more before it cuts into its stream.
constexpr REFERENCE_TIME WRITER_LATE_MARGIN = 1000000;
constexpr double UNITS_PER_SECOND = 10000000.0;

// Unsigned 8-bit samples are silent at their middle; every other format at zero.
BYTE SilentByte(const WAVEFORMATEX& wfx) {
    return wfx.wBitsPerSample == 8 ? 0x80 : 0x00;
}

} // namespace

void CSilenceTimeline::Reset() {
    m_rtEnd = 0;
    m_bSilent = true;
    m_rtGrace = SILENCE_BATCH;
}

BOOL CSilenceTimeline::LagsBehind(const CPacketData& packet) const {
    return m_bSilent && packet.m_rtStart > m_rtEnd + CArrivalStamps::TOLERANCE;
}

void CSilenceTimeline::Continue(CPacketData* pPacket, DWORD dwByteRate) {
    Append(pPacket, dwByteRate);
    pPacket->m_bDiscontinuity = FALSE;
    pPacket->m_bBeginsSample = m_bSilent;
    m_bSilent = false;
    m_rtGrace =
        2 * std::max(pPacket->m_rtStop - pPacket->m_rtStart, SILENCE_PACKET) + WRITER_LATE_MARGIN;
}

REFERENCE_TIME CSilenceTimeline::SilenceDue() const {
    return m_rtEnd + m_rtGrace;
}

CPacketData* CSilenceTimeline::MakeSilence(const WAVEFORMATEX& wfx, DWORD dwByteRate,
                                           REFERENCE_TIME rtUntil) {
    const REFERENCE_TIME rtSpan =
        std::min(std::max(rtUntil - m_rtEnd, REFERENCE_TIME{0}), SILENCE_PACKET);
    const LONGLONG llBlocks =
        std::max<LONGLONG>(1, static_cast<LONGLONG>(static_cast<double>(rtSpan) *
                                                    wfx.nSamplesPerSec / UNITS_PER_SECOND));
    const LONG cbSilence = static_cast<LONG>(llBlocks * wfx.nBlockAlign);
    CPacketData* pPacket = new (std::nothrow) CPacketData;
    if (pPacket == nullptr) {
        return nullptr;
    }
    pPacket->m_pData = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(cbSilence)));
    if (pPacket->m_pData == nullptr) {
        delete pPacket;
        return nullptr;
    }
    pPacket->m_bOwnsData = TRUE;
    pPacket->m_lLength = cbSilence;
    std::memset(pPacket->m_pData, SilentByte(wfx), static_cast<size_t>(cbSilence));
    Append(pPacket, dwByteRate);
    m_bSilent = true;
    // Until the silence has caught up, the next packet is due at once.
    m_rtGrace = rtUntil - m_rtEnd >= SILENCE_PACKET ? SILENCE_PACKET : SILENCE_BATCH;
    return pPacket;
}

void CSilenceTimeline::Append(CPacketData* pPacket, DWORD dwByteRate) {
    pPacket->m_rtStart = m_rtEnd;
    m_rtEnd += DurationOfBytes(static_cast<ULONG>(pPacket->m_lLength), dwByteRate);
    pPacket->m_rtStop = m_rtEnd;
}
