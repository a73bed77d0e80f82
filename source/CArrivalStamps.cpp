#include "source/CArrivalStamps.h"

#include "convert/WaveFormat.h"

#include <algorithm>

namespace {

constexpr REFERENCE_TIME UNITS_PER_SECOND = 10000000;

} // namespace

void CArrivalStamps::Stamp(CPacketData* pPacket, DWORD dwByteRate, REFERENCE_TIME rtNotBefore,
                           REFERENCE_TIME rtRead) {
    const LONGLONG cb = std::max(pPacket->m_lLength, LONG{0});
    rtNotBefore = std::min(rtNotBefore, rtRead);
    BOOL bAnchoredAnew = FALSE;
    if (!m_bAnchored || dwByteRate != m_dwByteRate) {
        m_dwByteRate = dwByteRate;
        Anchor(rtNotBefore - DurationOfBytes(cb, dwByteRate), rtRead);
    } else {
        const REFERENCE_TIME rtDue = TimeAt(m_llBytes + cb);
        if (rtNotBefore - rtDue > GAP) {
            Anchor(rtNotBefore - DurationOfBytes(cb, dwByteRate), rtRead);
            bAnchoredAnew = TRUE;
        } else {
            bAnchoredAnew = FollowDrift(rtNotBefore - rtDue, rtRead - rtDue, rtRead);
        }
    }
    m_bAnchored = TRUE;
    pPacket->m_rtStart = TimeAt(m_llBytes);
    m_llBytes += cb;
    pPacket->m_rtStop = TimeAt(m_llBytes);
    pPacket->m_bDiscontinuity = bAnchoredAnew;
    // Whole seconds go into the anchor, so that the count never grows past one.
    m_rtAnchor += m_llBytes / m_dwByteRate * UNITS_PER_SECOND;
    m_llBytes %= m_dwByteRate;
}

REFERENCE_TIME CArrivalStamps::TimeAt(LONGLONG llBytes) const {
    return m_rtAnchor + DurationOfBytes(llBytes, m_dwByteRate);
}

void CArrivalStamps::Anchor(REFERENCE_TIME rtStart, REFERENCE_TIME rtNow) {
    // Never before the stream's start: what is stamped before it is dropped downstream.
    m_rtAnchor = std::max(rtStart, REFERENCE_TIME{0});
    m_llBytes = 0;
    m_rtWindowStart = rtNow;
    m_rtWindow = FIRST_WINDOW;
    m_bWindowEmpty = TRUE;
}

BOOL CArrivalStamps::FollowDrift(REFERENCE_TIME rtLeast, REFERENCE_TIME rtMost,
                                 REFERENCE_TIME rtNow) {
    m_rtLeastLate = m_bWindowEmpty ? rtLeast : std::min(m_rtLeastLate, rtLeast);
    m_rtMostLate = m_bWindowEmpty ? rtMost : std::max(m_rtMostLate, rtMost);
    m_bWindowEmpty = FALSE;
    if (rtNow - m_rtWindowStart < m_rtWindow) {
        return FALSE;
    }
    // Surely late throughout: the count moves later by the least; surely early throughout: it
    // moves earlier by the least.
    REFERENCE_TIME rtMove = 0;
    if (m_rtLeastLate > TOLERANCE) {
        rtMove = m_rtLeastLate;
    } else if (m_rtMostLate < -TOLERANCE) {
        rtMove = m_rtMostLate;
    }
    m_rtWindowStart = rtNow;
    m_rtWindow = WINDOW;
    m_bWindowEmpty = TRUE;
    m_rtAnchor += rtMove;
    return rtMove != 0;
}
