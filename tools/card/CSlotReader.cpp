// Reading one slot of the section, held or not.
#include "tools/card/CSlotReader.h"

SlotSnapshot CSlotReader::ReadHeld(const BYTE* pSlot) const {
    SlotSnapshot slot = ReadHeader(pSlot);
    if (Keeps(slot)) {
        const BYTE* pData = pSlot + SHM_SLOT_HEADER_SIZE;
        slot.data.assign(pData, pData + slot.length);
    }
    return slot;
}

SlotSnapshot CSlotReader::ReadHeader(const BYTE* pSlot) {
    return {true,
            SlotLoad<SLOT_FIELD(State)>(pSlot),
            SlotLoad<SLOT_FIELD(ActualLength)>(pSlot),
            SlotLoad<SLOT_FIELD(PendingReads)>(pSlot),
            SlotLoad<SLOT_FIELD(Flags)>(pSlot),
            SlotLoad<SLOT_FIELD(Tick)>(pSlot),
            SlotLoad<SLOT_FIELD(StartTime)>(pSlot),
            SlotLoad<SLOT_FIELD(StopTime)>(pSlot),
            {}};
}

SlotSnapshot CSlotReader::Unread() {
    return {false, 0, 0, 0, 0, 0, 0, 0, {}};
}

bool CSlotReader::ShowsSamePacket(const SlotSnapshot& first, const SlotSnapshot& second) {
    // A reader that takes or lets go of the slot meanwhile changes its state, not its bytes.
    return first.tick == second.tick && first.length == second.length;
}

bool CSlotReader::Keeps(const SlotSnapshot& slot) const {
    return m_bKeepPackets && (slot.state == SLOT_IDLE || slot.state == SLOT_READING) &&
           slot.length > 0 && slot.length <= m_cbPacket && slot.tick != 0 &&
           TickIsBefore(m_dwKeepAfter, slot.tick);
}
