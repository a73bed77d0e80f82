// The panel's look at a slot without its mutex, on one slot of our own: whatever a writer or a
// reader does to the slot in the middle of the copy (here, inside the copy itself), a packet is
// kept only when its header shows the same packet after the copy, and never half of two.
#include "tools/card/CSlotReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

namespace {

constexpr LONGLONG kPacket = 64;
constexpr DWORD kTick = 5000;

class SlotReaderTest : public ::testing::Test {
public:
    SlotReaderTest() : m_slot(static_cast<size_t>(SHM_SLOT_HEADER_SIZE + kPacket)) {}

    // A packet of cb bytes of value committed at dwTick, as a writer's Release leaves it.
    void Commit(LONGLONG cb, BYTE value, DWORD dwTick) {
        std::memset(Data(), value, static_cast<size_t>(cb));
        SlotStore<SLOT_FIELD(ActualLength)>(m_slot.data(), cb);
        SlotStore<SLOT_FIELD(StopTime)>(m_slot.data(), LONGLONG{dwTick} * 10000);
        SlotStore<SLOT_FIELD(State)>(m_slot.data(), SLOT_IDLE);
        SlotStore<SLOT_FIELD(Tick)>(m_slot.data(), dwTick);
    }
    void SetState(int nState) { SlotStore<SLOT_FIELD(State)>(m_slot.data(), nState); }
    BYTE* Data() { return m_slot.data() + SHM_SLOT_HEADER_SIZE; }

    // Reads the slot keeping packets after dwAfter; meanwhile (after half of the bytes were
    // copied) does what the case says to the slot. *pcCopies counts the copies made.
    SlotSnapshot Read(DWORD dwAfter, const std::function<void()>& meanwhile, int* pcCopies) {
        const CSlotReader reader(kPacket, true, dwAfter);
        return reader.ReadUnheld(m_slot.data(), [&](BYTE* pTo, const BYTE* pFrom, size_t cb) {
            ++*pcCopies;
            std::memcpy(pTo, pFrom, cb / 2);
            meanwhile();
            std::memcpy(pTo + cb / 2, pFrom + cb / 2, cb - cb / 2);
        });
    }

    std::vector<BYTE> m_slot;
};

struct MeanwhileCase {
    const char* name;
    bool bKept;
    std::function<void(SlotReaderTest*)> meanwhile;
};

void PrintTo(const MeanwhileCase& c, std::ostream* pOut) {
    *pOut << c.name;
}

class SlotReaderMeanwhileTest : public SlotReaderTest,
                                public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(SlotReaderMeanwhileTest, APacketIsKeptWholeOrNotAtAll) {
    const MeanwhileCase& c = GetParam();
    Commit(kPacket, 0x11, kTick);
    int cCopies = 0;
    const SlotSnapshot slot = Read(
        kTick - 1, [&] { c.meanwhile(this); }, &cCopies);
    EXPECT_EQ(1, cCopies);
    if (!c.bKept) {
        EXPECT_FALSE(slot.bRead) << "a slot that changed under the copy is shown as not read";
        EXPECT_TRUE(slot.data.empty()) << "a copy of a changed slot is dropped";
        return;
    }
    ASSERT_TRUE(slot.bRead);
    EXPECT_EQ(kTick, slot.tick);
    EXPECT_EQ(std::vector<BYTE>(kPacket, 0x11), slot.data) << "the packet as it was committed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotReaderMeanwhileTest,
    ::testing::Values(
        MeanwhileCase{"NothingHappens", true, [](SlotReaderTest*) {}},
        // A reader leaves the bytes alone, whatever it does to the state and the reads owed.
        MeanwhileCase{"AReaderTakesIt", true,
                      [](SlotReaderTest* t) {
                          t->SetState(SLOT_READING);
                          SlotStore<SLOT_FIELD(PendingReads)>(t->m_slot.data(), WORD{0});
                      }},
        MeanwhileCase{"AWriterTakesItAndWritesHalf", false,
                      [](SlotReaderTest* t) {
                          t->SetState(SLOT_WRITING);
                          std::memset(t->Data(), 0x22, kPacket / 2);
                      }},
        MeanwhileCase{"AWriterCommitsAPacketOfTheSameLength", false,
                      [](SlotReaderTest* t) { t->Commit(kPacket, 0x22, kTick + 10); }},
        MeanwhileCase{"AWriterCommitsAShorterPacket", false,
                      [](SlotReaderTest* t) { t->Commit(kPacket / 2, 0x22, kTick + 10); }},
        // A writer took the slot, wrote it and is halfway through its commit: the length and the
        // state are stored, the tick is not yet.
        MeanwhileCase{"AWriterIsHalfwayThroughItsCommit", false,
                      [](SlotReaderTest* t) {
                          std::memset(t->Data(), 0x22, kPacket / 2);
                          SlotStore<SLOT_FIELD(ActualLength)>(t->m_slot.data(), kPacket / 2);
                      }},
        // The last reader empties the slot: its length and tick change.
        MeanwhileCase{"TheLastReaderEmptiesIt", false,
                      [](SlotReaderTest* t) {
                          SlotStore<SLOT_FIELD(ActualLength)>(t->m_slot.data(), LONGLONG{0});
                          SlotStore<SLOT_FIELD(Tick)>(t->m_slot.data(), kTick + 3);
                      }}),
    [](const ::testing::TestParamInfo<MeanwhileCase>& info) { return info.param.name; });

// Only a committed packet newer than the last look, of a length the slot can hold, is copied;
// the header of every other slot is shown as it is, unless it is being written.
TEST_F(SlotReaderTest, OnlyANewCommittedPacketIsCopied) {
    const struct {
        const char* name;
        LONGLONG cb;
        int nState;
        DWORD dwAfter;
        bool bRead;
    } cases[] = {
        {"MeteredAtTheLastLook", kPacket, SLOT_IDLE, kTick, true},
        {"BeingWritten", kPacket, SLOT_WRITING, kTick - 1, false},
        {"LongerThanASlot", kPacket + 1, SLOT_IDLE, kTick - 1, true},
        {"Empty", 0, SLOT_IDLE, kTick - 1, true},
    };
    for (const auto& c : cases) {
        Commit(kPacket, 0x11, kTick);
        SlotStore<SLOT_FIELD(ActualLength)>(m_slot.data(), c.cb);
        SetState(c.nState);
        int cCopies = 0;
        const SlotSnapshot slot = Read(
            c.dwAfter, [] {}, &cCopies);
        EXPECT_EQ(0, cCopies) << c.name;
        EXPECT_TRUE(slot.data.empty()) << c.name;
        EXPECT_EQ(c.bRead, slot.bRead) << c.name;
        if (c.bRead) {
            EXPECT_EQ(c.cb, slot.length) << c.name;
            EXPECT_EQ(kTick, slot.tick) << c.name;
        }
    }
}

} // namespace
