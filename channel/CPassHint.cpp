// CPassHint: ours. Records under the header mutex, compares without any lock; only a hint.
#include "channel/CPassHint.h"

#include <cstring>

CPassHint::CPassHint()
    : m_bValid(FALSE), m_dwRecorded(0), m_lWakeSequence(0), m_header(), m_nSlots(0), m_slots() {}

CPassHint::HeaderShown CPassHint::ShownBy(const SharedHeader& header) {
    return HeaderShown{header.Extensions, header.ReaderCount, header.WriterPresent, header.Status,
                       header.MultiReader};
}

BOOL CPassHint::IsSame(const HeaderShown& a, const HeaderShown& b) {
    return a.dwExtensions == b.dwExtensions && a.cReaders == b.cReaders &&
           a.nWriterPresent == b.nWriterPresent && a.wStatus == b.wStatus &&
           a.nMultiReader == b.nMultiReader;
}

void CPassHint::Record(const SharedHeader* pHeader, const SlotState* pSlots, int nSlots,
                       LONG lWakeSequence, DWORD dwNow) {
    m_bValid = FALSE;
    if (nSlots > SHM_MAX_SLOTS) {
        return;
    }
    for (int i = 0; i < nSlots; ++i) {
        // A slot whose mutex could not be taken showed nothing to compare with.
        if (!pSlots[i].bRead) {
            return;
        }
        m_slots[i] = pSlots[i];
    }
    m_nSlots = nSlots;
    m_header = ShownBy(*pHeader);
    m_lWakeSequence = lWakeSequence;
    m_dwRecorded = dwNow;
    m_bValid = TRUE;
}

void CPassHint::Forget() {
    m_bValid = FALSE;
}

BOOL CPassHint::IsUnchanged(const SharedHeader* pHeader, const BYTE* pSlots, LONGLONG cbSlot,
                            LONG lWakeSequence, DWORD dwNow, DWORD dwMaxAgeMs) const {
    if (!m_bValid || dwNow - m_dwRecorded >= dwMaxAgeMs || lWakeSequence != m_lWakeSequence) {
        return FALSE;
    }
    // Copied out first: other processes change the view meanwhile, and a torn value only shows
    // a change where there may be none.
    SharedHeader header;
    std::memcpy(&header, pHeader, sizeof header);
    if (!IsSame(ShownBy(header), m_header)) {
        return FALSE;
    }
    for (int i = 0; i < m_nSlots; ++i) {
        if (!ShowsSame(LoadSlotState(pSlots + i * cbSlot), m_slots[i])) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CPassHint::WasStopped() const {
    return (m_header.wStatus & SHM_STATUS_STOPPED) != 0;
}

BOOL CPassHint::HadPlainWriter() const {
    return m_header.nWriterPresent != 0 && !(m_header.dwExtensions & SHM_EXT_WRITER_PRESENCE);
}
