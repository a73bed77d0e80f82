// CSlotRules: the wire protocol's slot rules, decided on slot headers already read; no lock.
#include "channel/CSlotRules.h"

// Decides which slot the writer or a reader takes, working only on header copies that the caller
// read and will write back. Classify turns each header into a class on which the other rules
// build. For a reader, Join or Rejoin starts the cursor, ChooseReadSlot picks from it, Took and
// StopWaitingFor record the outcome, and Leave gives back reads still owed. The cursor is one
// record per slot, all starting as Mark::None, and MarkOf drops a record once the header no longer
// matches it. Save and Restore carry the cursor to and from its published form.
CSlotRules::CSlotRules() : m_records() {}

SlotClass CSlotRules::Classify(const SlotState& slot) {
    if (!slot.bRead) {
        return SlotClass::Unknown;
    }
    switch (slot.nState) {
    case SLOT_IDLE:
        if (slot.cbActual == 0 && slot.cPendingReads == 0) {
            return SlotClass::Empty;
        }
        // An idle slot with 500 bytes and 2 reads owed is Readable; 500 bytes with none owed, or
        // no bytes with 2 owed, is Stale and free for the writer.
        return slot.cbActual > 0 && slot.cPendingReads != 0 ? SlotClass::Readable
                                                            : SlotClass::Stale;
    case SLOT_READING:
        return SlotClass::Reading;
    case SLOT_WRITING:
        return SlotClass::Writing;
    default:
        return SlotClass::Unknown;
    }
}

int CSlotRules::ChooseWriteSlot(const SlotState* pSlots, int nSlots, BOOL bOverwrite) {
    int nFree = -1;
    int nOverwrite = -1;
    for (int i = 0; i < nSlots; ++i) {
        const SlotClass slotClass = Classify(pSlots[i]);
        if (slotClass == SlotClass::Empty || slotClass == SlotClass::Stale) {
            // Among free slots the oldest tick wins, so a slot just emptied is reused last: ticks
            // 300 and 100 give the slot with 100.
            if (nFree < 0 || IsOlder(pSlots, i, nFree)) {
                nFree = i;
            }
        } else if (bOverwrite && slotClass == SlotClass::Readable) {
            if (nOverwrite < 0 || IsOlder(pSlots, i, nOverwrite)) {
                nOverwrite = i;
            }
        }
    }
    // A readable packet is sacrificed only when no slot is free; -1 means there is nothing to
    // take.
    return nFree >= 0 ? nFree : nOverwrite;
}

WORD CSlotRules::ReadsOwed(std::int32_t nMultiReader, WORD cReaders) {
    // With several readers allowed but none attached this is 0, so the packet is Stale once
    // committed and its slot can be taken again.
    return nMultiReader != 0 ? cReaders : WORD{1};
}

SlotState CSlotRules::Join(int nSlot, const SlotState& slot, BOOL bMultiReader) {
    m_records[nSlot].mark = Mark::None;
    switch (Classify(slot)) {
    case SlotClass::Readable:
    case SlotClass::Reading:
        // A packet already there was not counted for this reader, so it is marked as done and will
        // not be taken.
        Remember(nSlot, slot, Mark::Done, slot.cPendingReads);
        return slot;
    case SlotClass::Writing:
        // The writer counted the readers when it took the slot; count this one in as well.
        return CountedIn(slot, bMultiReader);
    default:
        return slot;
    }
}

SlotState CSlotRules::Rejoin(int nSlot, const SlotState& slot, BOOL bMultiReader) {
    m_records[nSlot].mark = Mark::None;
    const SlotClass slotClass = Classify(slot);
    // Stale with a length above 0 means no read is owed. The one read set here makes the packet
    // Readable again, and with no mark left the cursor treats it as owed.
    if (slotClass == SlotClass::Stale && slot.cbActual > 0) {
        SlotState after = slot;
        after.cPendingReads = 1;
        return after;
    }
    const BOOL bPacket = slotClass == SlotClass::Readable || slotClass == SlotClass::Reading ||
                         slotClass == SlotClass::Writing;
    return bPacket ? CountedIn(slot, bMultiReader) : slot;
}

SlotState CSlotRules::CountedIn(const SlotState& slot, BOOL bMultiReader) {
    SlotState after = slot;
    // With one reader only, the one read owed is this reader's anyway.
    if (bMultiReader && after.cPendingReads < 0xFFFF) {
        ++after.cPendingReads;
    }
    return after;
}

ReadChoice CSlotRules::ChooseReadSlot(const SlotState* pSlots, int nSlots) {
    ReadChoice choice{-1, -1, FALSE};
    int cOwed = 0;
    for (int i = 0; i < nSlots; ++i) {
        const SlotClass slotClass = Classify(pSlots[i]);
        if (slotClass != SlotClass::Readable && slotClass != SlotClass::Reading) {
            // Empty, stale or being written: whatever the slot holds next is a new packet.
            if (slotClass != SlotClass::Unknown) {
                m_records[i].mark = Mark::None;
            }
            continue;
        }
        const Mark mark = MarkOf(i, pSlots[i]);
        if (mark == Mark::Done) {
            continue;
        }
        // Counts packets held by other readers and those no longer waited for too, since all of
        // them are still owed.
        ++cOwed;
        if (slotClass == SlotClass::Readable) {
            if (choice.nTake < 0 || IsOlder(pSlots, i, choice.nTake)) {
                choice.nTake = i;
            }
        } else if (mark != Mark::NotAwaited &&
                   (choice.nWaitFor < 0 || IsOlder(pSlots, i, choice.nWaitFor))) {
            choice.nWaitFor = i;
        }
    }
    // Waiting makes sense only for a packet older than the one ready. Ready at tick 200 and held
    // at 100 keeps both choices; ready at 100 and held at 200 drops the wait.
    if (choice.nWaitFor >= 0 && choice.nTake >= 0 &&
        !IsOlder(pSlots, choice.nWaitFor, choice.nTake)) {
        choice.nWaitFor = -1;
    }
    // Two owed with one to take gives TRUE, as does one owed that is still held by another reader;
    // one owed and taken now gives FALSE.
    choice.bMoreOwed = cOwed > (choice.nTake >= 0 ? 1 : 0);
    return choice;
}

void CSlotRules::Took(int nSlot, const SlotState& slot) {
    // Its own release takes one read off the packet.
    const WORD cLeft = slot.cPendingReads > 0 ? static_cast<WORD>(slot.cPendingReads - 1) : 0;
    Remember(nSlot, slot, Mark::Done, cLeft);
}

void CSlotRules::StopWaitingFor(int nSlot, const SlotState& slot) {
    Remember(nSlot, slot, Mark::NotAwaited, slot.cPendingReads);
}

SlotState CSlotRules::Leave(int nSlot, const SlotState& slot, DWORD dwNow) {
    SlotState after = slot;
    const SlotClass slotClass = Classify(slot);
    BOOL bOwed = FALSE;
    switch (slotClass) {
    case SlotClass::Writing:
        // Taken after this reader joined, or counted for it when it joined.
        bOwed = TRUE;
        break;
    case SlotClass::Readable:
    case SlotClass::Reading:
        // A packet marked NotAwaited is still owed, so its read is given back like an unmarked
        // one.
        bOwed = MarkOf(nSlot, slot) != Mark::Done;
        break;
    case SlotClass::Stale:
        if (slot.cbActual <= 0) {
            after.cPendingReads = 0; // reads owed for no packet are owed to nobody
        }
        break;
    default:
        break;
    }
    if (bOwed && after.cPendingReads > 0) {
        --after.cPendingReads;
        // Only a readable slot is emptied here. One being read or written still belongs to its
        // holder, whose release sets the final state.
        if (after.cPendingReads == 0 && slotClass == SlotClass::Readable) {
            // The last read owed: the slot empties as the last reader's release would leave it.
            after.cbActual = 0;
            after.dwTick = dwNow;
        }
    }
    m_records[nSlot].mark = Mark::None;
    return after;
}

void CSlotRules::Forget() {
    for (Record& record : m_records) {
        record.mark = Mark::None;
    }
}

void CSlotRules::Save(ReaderMarkRecord* pMarks, int nSlots) const {
    for (int i = 0; i < nSlots && i < SHM_MAX_SLOTS; ++i) {
        const Record& record = m_records[i];
        ReaderMarkRecord& mark = pMarks[i];
        mark.Mark = static_cast<std::int32_t>(record.mark);
        mark.Tick = record.dwTick;
        mark.ActualLength = record.cbActual;
        mark.StartTime = record.rtStart;
        mark.StopTime = record.rtStop;
        mark.MostPending = record.cMostPending;
    }
}

void CSlotRules::Restore(const ReaderMarkRecord* pMarks, int nSlots) {
    // Clears every slot first, so those beyond nSlots or with an unknown mark end up as
    // Mark::None.
    Forget();
    for (int i = 0; i < nSlots && i < SHM_MAX_SLOTS; ++i) {
        const ReaderMarkRecord& mark = pMarks[i];
        if (mark.Mark != static_cast<std::int32_t>(Mark::Done) &&
            mark.Mark != static_cast<std::int32_t>(Mark::NotAwaited)) {
            continue;
        }
        Record& record = m_records[i];
        record.mark = static_cast<Mark>(mark.Mark);
        record.dwTick = mark.Tick;
        record.cbActual = mark.ActualLength;
        record.rtStart = mark.StartTime;
        record.rtStop = mark.StopTime;
        record.cMostPending = mark.MostPending;
    }
}

void CSlotRules::Remember(int nSlot, const SlotState& slot, Mark mark, WORD cMostPending) {
    Record& record = m_records[nSlot];
    record.mark = mark;
    record.dwTick = slot.dwTick;
    record.cbActual = slot.cbActual;
    record.rtStart = slot.rtStart;
    record.rtStop = slot.rtStop;
    record.cMostPending = cMostPending;
}

CSlotRules::Mark CSlotRules::MarkOf(int nSlot, const SlotState& slot) {
    Record& record = m_records[nSlot];
    if (record.mark == Mark::None) {
        return Mark::None;
    }
    // Any difference in tick, length or times shows another packet. A risen read count does too,
    // which tells apart packets whose other fields are equal.
    if (record.dwTick != slot.dwTick || record.cbActual != slot.cbActual ||
        record.rtStart != slot.rtStart || record.rtStop != slot.rtStop ||
        slot.cPendingReads > record.cMostPending) {
        record.mark = Mark::None;
        return Mark::None;
    }
    // Lowers the limit with each look: after 3 and then 2 reads pending, a later 3 is recognised
    // as a new packet.
    record.cMostPending = slot.cPendingReads;
    return record.mark;
}

BOOL CSlotRules::IsOlder(const SlotState* pSlots, int nSlot, int nOther) {
    const DWORD dwTick = pSlots[nSlot].dwTick;
    const DWORD dwOther = pSlots[nOther].dwTick;
    // Equal ticks fall back to the slot index, so with the same tick slot 1 counts as older than
    // slot 3, and no slot is older than itself.
    return TickIsBefore(dwTick, dwOther) || (dwTick == dwOther && nSlot < nOther);
}
