// Wire protocol. The rules by which the channel's slots are handed out, decided on what a pass read
// of the slot headers: how a slot is classed, which slot the writer takes, and a reader's cursor:
// which packets the reader is owed, which one it takes next, and which reads it gives back
// when it leaves. No kernel object and no section here: the channel reads the slot headers
// under their mutexes, asks these rules, and writes back what they decide.
#pragma once

#include "channel/SharedFormat.h"

// One slot header as a pass read it under the slot's mutex.
struct SlotState {
    BOOL bRead; // FALSE: the slot's mutex could not be taken and nothing else is known
    int nState;
    LONGLONG cbActual;
    DWORD dwTick;
    WORD cPendingReads;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
};

// The fields of the slot header at pSlotHeader, bRead TRUE. Read without the slot's mutex, the
// result is a look only: a change in progress may show half done.
inline SlotState LoadSlotState(const BYTE* pSlotHeader) {
    SlotState state;
    state.bRead = TRUE;
    state.nState = SlotLoad<SLOT_FIELD(State)>(pSlotHeader);
    state.cbActual = SlotLoad<SLOT_FIELD(ActualLength)>(pSlotHeader);
    state.dwTick = SlotLoad<SLOT_FIELD(Tick)>(pSlotHeader);
    state.cPendingReads = SlotLoad<SLOT_FIELD(PendingReads)>(pSlotHeader);
    state.rtStart = SlotLoad<SLOT_FIELD(StartTime)>(pSlotHeader);
    state.rtStop = SlotLoad<SLOT_FIELD(StopTime)>(pSlotHeader);
    return state;
}
// Both show the same packet in the same state: every field the rules decide on is equal.
inline BOOL ShowsSame(const SlotState& a, const SlotState& b) {
    return a.bRead == b.bRead && a.nState == b.nState && a.cbActual == b.cbActual &&
           a.dwTick == b.dwTick && a.cPendingReads == b.cPendingReads && a.rtStart == b.rtStart &&
           a.rtStop == b.rtStop;
}

enum class SlotClass {
    Empty,    // no packet and no read owed
    Readable, // a packet still owed to readers
    Stale,    // idle, and no reader will read it: a packet owed no read, or reads owed for none
    Reading,  // held by a reader
    Writing,  // held by the writer
    Unknown   // not read, or a state the format does not define
};

// What a reader's pass decided.
struct ReadChoice {
    int nTake; // the slot to take, -1 for none
    // An older packet this reader is owed that another reader holds now: waiting for it keeps
    // the packets in order. -1 for none.
    int nWaitFor;
    // A packet this reader is owed besides the one it takes: its next pass may find it without
    // a new commit.
    BOOL bMoreOwed;
};

class CSlotRules {
public:
    CSlotRules();

    static SlotClass Classify(const SlotState& slot);

    // The slot the writer takes among nSlots: the free slot (one no reader will read) free
    // longest; else, with bOverwrite, the readable slot with the oldest packet; else -1. A held
    // slot is never taken.
    static int ChooseWriteSlot(const SlotState* pSlots, int nSlots, BOOL bOverwrite);
    // The reads owed for a packet whose slot the writer takes now.
    static WORD ReadsOwed(std::int32_t nMultiReader, WORD cReaders);

    // The reader's cursor. A reader is owed exactly the packets whose slots the writer takes
    // after it attached. It remembers, slot by slot, the packet it took there or found there
    // when it attached, by what the slot header shows of the packet, and forgets it once the
    // slot shows the packet gone: ticks alone cannot tell packets apart, since a writer that
    // stamps a coarse clock gives consecutive packets equal ticks.

    // The reader attaches, in the same hold of the header mutex that counts it in ReaderCount;
    // called for every slot in turn. Returns the slot header as it must become: a packet being
    // written now is owed to this reader too.
    SlotState Join(int nSlot, const SlotState& slot, BOOL bMultiReader);
    // As Join, for a slot whose packet the writer committed while this reader was away from the
    // section (it left a writer that had fallen silent): the writer did not count the reader,
    // but the packet is owed to it; one owed to nobody is owed to it alone.
    SlotState Rejoin(int nSlot, const SlotState& slot, BOOL bMultiReader);
    // The packet a pass takes: the oldest one this reader is owed; equal ticks go by slot order.
    // Forgets the packets the pass shows gone.
    ReadChoice ChooseReadSlot(const SlotState* pSlots, int nSlots);
    void Took(int nSlot, const SlotState& slot);
    // The wait for the packet another reader holds in nSlot has lasted long enough: it is read
    // when it is readable again, but not waited for.
    void StopWaitingFor(int nSlot, const SlotState& slot);
    // The reader leaves, in the hold of the header mutex that counts it out; called for every
    // slot in turn. Returns the slot header as it must become once this reader gives back the
    // read it was owed there and did not take.
    SlotState Leave(int nSlot, const SlotState& slot, DWORD dwNow);
    // Forgets every packet, as before the first Join.
    void Forget();

    // The cursor of the first nSlots slots as a reader publishes it on the roll, and the cursor
    // of a reader that ended, taken back from there to count it out on its behalf. Restore
    // forgets what it does not recognise: the roll is written by other processes.
    void Save(ReaderMarkRecord* pMarks, int nSlots) const;
    void Restore(const ReaderMarkRecord* pMarks, int nSlots);

private:
    // The values are those of ReaderMarkRecord::Mark on the roll.
    enum class Mark {
        None = 0,      // nothing remembered of this slot
        Done = 1,      // the packet there is not owed to this reader: taken, or there before it
        NotAwaited = 2 // owed, but no longer waited for while another reader holds it
    };
    struct Record {
        Mark mark;
        DWORD dwTick;
        LONGLONG cbActual;
        REFERENCE_TIME rtStart;
        REFERENCE_TIME rtStop;
        // The packet's owed reads never grow; a packet that shows more is a new one.
        WORD cMostPending;
    };

    void Remember(int nSlot, const SlotState& slot, Mark mark, WORD cMostPending);
    // The slot header once one more reader is owed its packet.
    static SlotState CountedIn(const SlotState& slot, BOOL bMultiReader);
    // The mark of the packet the slot holds now; forgets a packet the slot no longer holds.
    Mark MarkOf(int nSlot, const SlotState& slot);
    static BOOL IsOlder(const SlotState* pSlots, int nSlot, int nOther);

    Record m_records[SHM_MAX_SLOTS];
};
