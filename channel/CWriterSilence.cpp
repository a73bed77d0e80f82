// CWriterSilence: ours, under the extensions' lock; no kernel object and no section.
#include "channel/CWriterSilence.h"

#include <algorithm>

namespace {

// A running writer that has committed nothing for this long, and for three packets' time, is
// taken for dead.
constexpr DWORD PLAIN_SILENCE_MS = 3000;
// With a writer of ours waiting to make the channel, this long and one and a half packets' time
// is enough: the section goes on if its writer does, so leaving it costs no more than the
// packets until the next commit brings the reader back.
constexpr DWORD SUCCESSOR_SILENCE_MS = 1000;
// A writer of ours that waits asks every few milliseconds; an ask older than this is over.
constexpr DWORD SUCCESSOR_ASK_MS = 250;
// Longer packets are taken as this long: the silences stay within what a tick count can tell.
constexpr DWORD LONGEST_PACKET_MS = 60000;

} // namespace

CWriterSilence::CWriterSilence()
    : m_shown(), m_nSlots(0), m_dwPacketMs(0), m_dwLastCommit(0), m_bSuccessorAsked(FALSE),
      m_dwSuccessorAsked(0), m_bLeft(FALSE), m_left(), m_shownWhenLeft() {}

CWriterSilence::Shown CWriterSilence::ShownBy(const SlotState& slot) {
    // A slot whose mutex could not be taken shows nothing; an empty slot holds no packet.
    if (!slot.bRead || slot.cbActual <= 0) {
        return Shown{0, 0};
    }
    return Shown{slot.cbActual, slot.dwTick};
}

BOOL CWriterSilence::IsNewPacket(const Shown& before, const Shown& now) {
    return now.cbActual > 0 && (now.cbActual != before.cbActual || now.dwTick != before.dwTick);
}

void CWriterSilence::Join(const SlotState* pSlots, int nSlots, DWORD dwPacketMs, DWORD dwNow) {
    m_nSlots = std::min(nSlots, SHM_MAX_SLOTS);
    for (int i = 0; i < m_nSlots; ++i) {
        m_shown[i] = ShownBy(pSlots[i]);
    }
    m_dwPacketMs = std::min(dwPacketMs, LONGEST_PACKET_MS);
    m_dwLastCommit = dwNow;
    m_bSuccessorAsked = FALSE;
}

void CWriterSilence::Saw(const SlotState* pSlots, int nSlots, DWORD dwNow) {
    for (int i = 0; i < std::min(nSlots, m_nSlots); ++i) {
        const Shown now = ShownBy(pSlots[i]);
        if (IsNewPacket(m_shown[i], now)) {
            m_dwLastCommit = dwNow;
        }
        m_shown[i] = now;
    }
}

void CWriterSilence::SuccessorAsked(DWORD dwNow) {
    m_bSuccessorAsked = TRUE;
    m_dwSuccessorAsked = dwNow;
}

BOOL CWriterSilence::IsSilent(BOOL bStopped, DWORD dwNow) const {
    const DWORD dwSilentMs = dwNow - m_dwLastCommit;
    const BOOL bAsked = m_bSuccessorAsked && dwNow - m_dwSuccessorAsked < SUCCESSOR_ASK_MS;
    if (bAsked && dwSilentMs >= std::max(SUCCESSOR_SILENCE_MS, m_dwPacketMs * 3 / 2)) {
        return TRUE;
    }
    return !bStopped && dwSilentMs >= std::max(PLAIN_SILENCE_MS, m_dwPacketMs * 3);
}

void CWriterSilence::Leave(const SectionLook& look) {
    m_bLeft = TRUE;
    m_left = look;
    std::copy(m_shown, m_shown + m_nSlots, m_shownWhenLeft);
    std::fill(m_shownWhenLeft + m_nSlots, m_shownWhenLeft + SHM_MAX_SLOTS, Shown{0, 0});
}

BOOL CWriterSilence::IsSectionLeft(const SectionLook& look) const {
    return m_bLeft && look.nSlots == m_left.nSlots && look.cbPacket == m_left.cbPacket &&
           look.cbFormat == m_left.cbFormat && look.bStopped == m_left.bStopped;
}

BOOL CWriterSilence::MayJoin(const SectionLook& look, const SlotState* pSlots, int nSlots) const {
    if (!IsSectionLeft(look)) {
        return TRUE;
    }
    for (int i = 0; i < std::min(nSlots, SHM_MAX_SLOTS); ++i) {
        if (IsNewPacket(m_shownWhenLeft[i], ShownBy(pSlots[i]))) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CWriterSilence::CameSinceLeft(const SectionLook& look, int nSlot,
                                   const SlotState& slot) const {
    return nSlot >= 0 && nSlot < SHM_MAX_SLOTS && IsSectionLeft(look) &&
           IsNewPacket(m_shownWhenLeft[nSlot], ShownBy(slot));
}

void CWriterSilence::ForgetLeft() {
    m_bLeft = FALSE;
}
