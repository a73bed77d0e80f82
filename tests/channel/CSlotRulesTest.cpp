// The slot rules on slot headers made up here, without a section or a mutex.
#include "channel/CSlotRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SlotState Slot(int nState, LONGLONG cbActual, DWORD dwTick, WORD cPendingReads) {
    return SlotState{TRUE, nState, cbActual, dwTick, cPendingReads, 0, 0};
}

const SlotState EMPTY = Slot(SLOT_IDLE, 0, 0, 0);

struct ClassCase {
    SlotState slot;
    SlotClass expected;
};

TEST(SlotRulesClass, FollowsTheFormatsTable) {
    const ClassCase cases[] = {
        {EMPTY, SlotClass::Empty},
        {Slot(SLOT_IDLE, 10, 5, 2), SlotClass::Readable},
        {Slot(SLOT_IDLE, 10, 5, 0), SlotClass::Stale}, // a packet no read is owed for
        {Slot(SLOT_IDLE, 0, 5, 1), SlotClass::Stale},  // a read owed for no packet
        {Slot(SLOT_IDLE, -4, 5, 1), SlotClass::Stale}, // a length no writer makes
        {Slot(SLOT_READING, 10, 5, 1), SlotClass::Reading},
        {Slot(SLOT_WRITING, 0, 5, 0), SlotClass::Writing},
        {Slot(7, 10, 5, 1), SlotClass::Unknown},
        {SlotState{FALSE, SLOT_IDLE, 0, 0, 0, 0, 0}, SlotClass::Unknown},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].expected, CSlotRules::Classify(cases[i].slot)) << "case " << i;
    }
}

struct WriteCase {
    const char* label;
    std::vector<SlotState> slots;
    int nWait;      // the choice without overwriting
    int nOverwrite; // with
};

class SlotRulesWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SlotRulesWrite, TakesTheSlotFreeLongestElseTheOldestPacket) {
    const WriteCase& c = GetParam();
    const int nSlots = static_cast<int>(c.slots.size());
    EXPECT_EQ(c.nWait, CSlotRules::ChooseWriteSlot(c.slots.data(), nSlots, FALSE));
    EXPECT_EQ(c.nOverwrite, CSlotRules::ChooseWriteSlot(c.slots.data(), nSlots, TRUE));
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotRulesWrite,
    ::testing::Values(
        WriteCase{"EmptyFreeLongest", {Slot(0, 0, 9, 0), Slot(0, 0, 3, 0), Slot(0, 0, 3, 0)}, 1, 1},
        // Marked as owed a read by the multi-reader flag, or committed while nobody read.
        WriteCase{"StaleIsFree", {Slot(0, 10, 2, 1), Slot(0, 0, 8, 1), Slot(0, 10, 4, 0)}, 2, 2},
        WriteCase{"FreeBeforeAnyPacket", {Slot(0, 10, 1, 1), Slot(0, 10, 9, 0)}, 1, 1},
        WriteCase{"OldestPacketOnlyWhenOverwriting",
                  {Slot(0, 10, 7, 1), Slot(0, 10, 4, 2), Slot(1, 10, 1, 1)},
                  -1,
                  1},
        // Across the wrap of the 32-bit tick 0xFFFFFFF0 is the oldest and 0x10 the newest.
        WriteCase{"OldestPacketAcrossTheTickWrap",
                  {Slot(0, 10, 0x10, 1), Slot(0, 10, 0xFFFFFFF0, 1), Slot(0, 10, 0xFFFFFFF8, 1)},
                  -1,
                  1},
        WriteCase{"FreeLongestAcrossTheTickWrap",
                  {Slot(0, 0, 0x10, 0), Slot(0, 0, 0xFFFFFFF8, 0), Slot(0, 0, 0xFFFFFFF0, 0)},
                  2,
                  2},
        WriteCase{"HeldNever",
                  {Slot(1, 10, 1, 1), Slot(2, 0, 1, 0), SlotState{FALSE, 0, 0, 0, 0, 0, 0}},
                  -1,
                  -1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SlotRulesWrite, ReadsOwedFollowTheMultiReaderFlag) {
    EXPECT_EQ(3, CSlotRules::ReadsOwed(1, 3));
    EXPECT_EQ(0, CSlotRules::ReadsOwed(1, 0)); // nobody attached: nobody reads it
    EXPECT_EQ(1, CSlotRules::ReadsOwed(0, 3));
}

// One reader's view of a few slots: the writer's commits and the other readers' reads are made
// on the headers by hand, this reader's own through the rules.
class ReadCursor : public ::testing::Test {
protected:
    void Join(std::vector<SlotState> slots, BOOL bMultiReader = TRUE) {
        m_slots = std::move(slots);
        for (size_t i = 0; i < m_slots.size(); ++i) {
            m_slots[i] = m_rules.Join(static_cast<int>(i), m_slots[i], bMultiReader);
        }
    }
    ReadChoice Choose() { return m_rules.ChooseReadSlot(m_slots.data(), Count()); }
    // The pass takes what it chose and the reader releases it at once; the slot index, or -1.
    int ReadOne() {
        const int i = Choose().nTake;
        if (i >= 0) {
            m_rules.Took(i, m_slots[i]);
            SlotState& slot = m_slots[i];
            slot = slot.cPendingReads > 1 ? Slot(SLOT_IDLE, slot.cbActual, slot.dwTick,
                                                 static_cast<WORD>(slot.cPendingReads - 1))
                                          : Slot(SLOT_IDLE, 0, slot.dwTick, 0);
        }
        return i;
    }
    // The reader leaves itself, or (bFromRoll) another party counts it out with the cursor it
    // published on the roll.
    void Leave(bool bFromRoll = false) {
        CSlotRules published;
        if (bFromRoll) {
            ReaderMarkRecord marks[SHM_MAX_SLOTS] = {};
            m_rules.Save(marks, Count());
            published.Restore(marks, Count());
        }
        CSlotRules& rules = bFromRoll ? published : m_rules;
        for (size_t i = 0; i < m_slots.size(); ++i) {
            m_slots[i] = rules.Leave(static_cast<int>(i), m_slots[i], 99);
        }
    }
    int Count() const { return static_cast<int>(m_slots.size()); }

    CSlotRules m_rules;
    std::vector<SlotState> m_slots;
};

TEST_F(ReadCursor, PacketsOfOneTickAreEachReadOnce) {
    Join({EMPTY, EMPTY, EMPTY});
    for (SlotState& slot : m_slots) {
        slot = Slot(SLOT_IDLE, 10, 500, 2); // a second reader is owed them too
    }
    EXPECT_EQ(0, ReadOne());
    EXPECT_EQ(1, ReadOne());
    EXPECT_EQ(2, ReadOne());
    EXPECT_EQ(-1, ReadOne());

    // The writer overwrites slot 1 within the same tick with a packet that looks the same:
    // owed to both readers again, so it shows more reads owed than the old one had left.
    m_slots[1] = Slot(SLOT_IDLE, 10, 500, 2);
    EXPECT_EQ(1, ReadOne());
    // Slot 0 emptied and filled again, and the other reader has read it already: the times the
    // writer stored tell the new packet from the old.
    m_slots[0] = SlotState{TRUE, SLOT_IDLE, 10, 500, 1, 4000, 5000};
    EXPECT_EQ(0, ReadOne());
    EXPECT_EQ(-1, ReadOne());
}

TEST_F(ReadCursor, OldestFirstAndEqualTicksBySlotOrder) {
    Join({EMPTY, EMPTY, EMPTY, EMPTY});
    m_slots = {Slot(SLOT_IDLE, 10, 30, 1), Slot(SLOT_IDLE, 10, 10, 1), Slot(SLOT_IDLE, 10, 30, 1),
               Slot(SLOT_IDLE, 10, 0xFFFFFFF0, 1)}; // from before the tick count wrapped
    const int order[] = {3, 1, 0, 2, -1};
    for (int expected : order) {
        EXPECT_EQ(expected, ReadOne());
    }
}

TEST_F(ReadCursor, OwedExactlyWhatTheWriterTookSlotsForAfterItJoined) {
    Join({Slot(SLOT_IDLE, 10, 5, 1), Slot(SLOT_READING, 10, 6, 1), Slot(SLOT_WRITING, 10, 7, 1),
          Slot(SLOT_WRITING, 0, 0, 0), Slot(SLOT_IDLE, 10, 8, 0)});
    // The packets being written count this reader in.
    EXPECT_EQ(2, m_slots[2].cPendingReads);
    EXPECT_EQ(1, m_slots[3].cPendingReads);
    EXPECT_EQ(-1, ReadOne());
    // The other reader's release leaves slot 1 readable: still not this reader's.
    m_slots[1] = Slot(SLOT_IDLE, 10, 6, 1);
    m_slots[2] = Slot(SLOT_IDLE, 20, 9, 2);
    m_slots[3] = Slot(SLOT_IDLE, 30, 10, 1);
    m_slots[4] = Slot(SLOT_WRITING, 10, 8, 1);
    EXPECT_EQ(2, ReadOne());
    EXPECT_EQ(3, ReadOne());
    m_slots[4] = Slot(SLOT_IDLE, 10, 11, 1); // committed with the same length
    EXPECT_EQ(4, ReadOne());
    EXPECT_EQ(-1, ReadOne());
}

TEST_F(ReadCursor, WithOneReaderThePacketBeingWrittenIsItsOwn) {
    Join({Slot(SLOT_WRITING, 0, 0, 1)}, FALSE);
    EXPECT_EQ(1, m_slots[0].cPendingReads);
    m_slots[0] = Slot(SLOT_IDLE, 10, 4, 1);
    EXPECT_EQ(0, ReadOne());
}

TEST_F(ReadCursor, WaitsForAnOlderOwedPacketAnotherReaderHolds) {
    Join({EMPTY, EMPTY, EMPTY});
    m_slots = {Slot(SLOT_READING, 10, 1, 2), Slot(SLOT_IDLE, 10, 2, 2), EMPTY};
    ReadChoice choice = Choose();
    EXPECT_EQ(1, choice.nTake);
    EXPECT_EQ(0, choice.nWaitFor);
    // Nothing else to take: still a packet to wait for, not nothing to read.
    m_slots[1] = Slot(SLOT_READING, 10, 2, 2);
    m_slots[0] = Slot(SLOT_IDLE, 10, 1, 1);
    EXPECT_EQ(0, ReadOne());
    choice = Choose();
    EXPECT_EQ(-1, choice.nTake);
    EXPECT_EQ(1, choice.nWaitFor);
    // Long enough: the newer packet is taken, and the held one read once it is let go.
    m_slots[2] = Slot(SLOT_IDLE, 10, 3, 2);
    m_rules.StopWaitingFor(1, m_slots[1]);
    choice = Choose();
    EXPECT_EQ(2, choice.nTake);
    EXPECT_EQ(-1, choice.nWaitFor);
    EXPECT_EQ(2, ReadOne());
    m_slots[1] = Slot(SLOT_IDLE, 10, 2, 1);
    EXPECT_EQ(1, ReadOne());
}

TEST_F(ReadCursor, DoesNotWaitForWhatItIsNotOwed) {
    Join({Slot(SLOT_READING, 10, 1, 1), EMPTY});
    m_slots[1] = Slot(SLOT_IDLE, 10, 2, 2);
    const ReadChoice choice = Choose();
    EXPECT_EQ(1, choice.nTake);
    EXPECT_EQ(-1, choice.nWaitFor);
}

class Leaving : public ReadCursor, public ::testing::WithParamInterface<bool> {};

TEST_P(Leaving, GivesBackExactlyTheReadsOwedAndNotTaken) {
    Join({Slot(SLOT_IDLE, 10, 1, 1), EMPTY, EMPTY, EMPTY, EMPTY, Slot(SLOT_IDLE, 0, 0, 1)});
    m_slots[1] = Slot(SLOT_IDLE, 10, 2, 2);
    m_slots[2] = Slot(SLOT_IDLE, 10, 3, 2);
    EXPECT_EQ(1, ReadOne()); // left owed to the other reader
    m_slots[2] = Slot(SLOT_READING, 10, 3, 2);
    m_slots[3] = Slot(SLOT_WRITING, 0, 0, 2);
    m_slots[4] = Slot(SLOT_IDLE, 10, 4, 1);
    Leave(GetParam());
    const SlotState expected[] = {
        Slot(SLOT_IDLE, 10, 1, 1),    // there before it joined
        Slot(SLOT_IDLE, 10, 2, 1),    // taken
        Slot(SLOT_READING, 10, 3, 1), // owed, in the other reader's hands
        Slot(SLOT_WRITING, 0, 0, 1),  // being written
        Slot(SLOT_IDLE, 0, 99, 0),    // its last owed read: empty now
        EMPTY,                        // reads owed for no packet are owed to nobody
    };
    for (int i = 0; i < Count(); ++i) {
        EXPECT_EQ(expected[i].nState, m_slots[i].nState) << i;
        EXPECT_EQ(expected[i].cbActual, m_slots[i].cbActual) << i;
        EXPECT_EQ(expected[i].dwTick, m_slots[i].dwTick) << i;
        EXPECT_EQ(expected[i].cPendingReads, m_slots[i].cPendingReads) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cursor, Leaving, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CountedOutFromTheRoll" : "ByItsOwnClose";
                         });

} // namespace
