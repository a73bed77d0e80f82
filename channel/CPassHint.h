// What a reader's last pass that found nothing read of the header and of every slot header, so
// that the next pass can tell from a look at the mapped view, without any lock, whether anything
// has changed since. A hint only: a pass that sees a change, or a recording grown old, takes the
// locks and reads again; nothing the slot rules decide rests on a look without them.
#pragma once

#include "channel/CSlotRules.h"

class CPassHint {
public:
    CPassHint();

    // Holding the header mutex, after a pass that found nothing: what it read, with the wake-up's
    // commit count then.
    void Record(const SharedHeader* pHeader, const SlotState* pSlots, int nSlots,
                LONG lWakeSequence, DWORD dwNow);
    void Forget();
    // Without any lock: the view shows what the recorded pass read, and that pass is at most
    // dwMaxAgeMs old.
    BOOL IsUnchanged(const SharedHeader* pHeader, const BYTE* pSlots, LONGLONG cbSlot,
                     LONG lWakeSequence, DWORD dwNow, DWORD dwMaxAgeMs) const;
    // The recorded header showed the stopped bit; a writer attached that announced no presence.
    BOOL WasStopped() const;
    BOOL HadPlainWriter() const;

private:
    struct HeaderShown {
        std::uint32_t dwExtensions;
        std::uint16_t cReaders;
        std::int32_t nWriterPresent;
        std::uint16_t wStatus;
        std::int32_t nMultiReader;
    };

    static HeaderShown ShownBy(const SharedHeader& header);
    static BOOL IsSame(const HeaderShown& a, const HeaderShown& b);

    BOOL m_bValid;
    DWORD m_dwRecorded;
    LONG m_lWakeSequence;
    HeaderShown m_header;
    int m_nSlots;
    SlotState m_slots[SHM_MAX_SLOTS];
};
