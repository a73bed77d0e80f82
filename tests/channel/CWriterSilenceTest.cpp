// The silence watch on slot headers made up here, at ticks chosen here.
#include "channel/CWriterSilence.h"

#include <gtest/gtest.h>

namespace {

// Every packet made here has one read owed and both stored times zero, so two with the same length
// and tick are identical headers.
SlotState Packet(LONGLONG cbActual, DWORD dwTick) {
    return SlotState{TRUE, SLOT_IDLE, cbActual, dwTick, 1, 0, 0};
}

const SlotState EMPTY = {TRUE, SLOT_IDLE, 0, 0, 0, 0, 0};
// What Leave records in the join test; its cases change either the first value or the stopped flag
// at the end.
const SectionLook RUNNING = {2, 1764, 106, FALSE};

// dwSilentMs counts from the tick of Join, which is 1000 in each case.
struct SilenceCase {
    const char* label;
    DWORD dwPacketMs;
    BOOL bStopped;
    BOOL bSuccessorAsked;
    DWORD dwSilentMs;
    BOOL bSilent;
};

TEST(WriterSilence, IsJudgedByTheTimeSinceTheLastNewPacket) {
    const SilenceCase cases[] = {
        {"running, a moment", 10, FALSE, FALSE, 2999, FALSE},
        {"running, a few seconds", 10, FALSE, FALSE, 3000, TRUE},
        {"running, long packets", 2000, FALSE, FALSE, 5999, FALSE},
        {"running, three long packets", 2000, FALSE, FALSE, 6000, TRUE},
        {"stopped, nobody waits", 10, TRUE, FALSE, 60000, FALSE},
        {"stopped, a writer of ours waits", 10, TRUE, TRUE, 1000, TRUE},
        {"running, a writer of ours waits a moment", 10, FALSE, TRUE, 999, FALSE},
        {"a writer of ours waits, long packets", 2000, FALSE, TRUE, 2999, FALSE},
    };
    for (const SilenceCase& c : cases) {
        CWriterSilence silence;
        const SlotState slots[] = {Packet(100, 7), EMPTY};
        silence.Join(slots, 2, c.dwPacketMs, 1000);
        // The packets there when the reader joined, and one that the reader read since, are none
        // the writer committed later.
        const SlotState later[] = {EMPTY, EMPTY};
        // This look must not restart the clock: with 3000 ms of silence the verdict falls at tick
        // 4000, only 2500 ms after this look, and is still expected to be silent.
        silence.Saw(later, 2, 1500);
        const DWORD dwNow = 1000 + c.dwSilentMs;
        if (c.bSuccessorAsked) {
            // Asked just 5 ms before the verdict, so the 1000 ms case passes only if silence is
            // measured from the last new packet and not from the request.
            silence.SuccessorAsked(dwNow - 5);
        }
        EXPECT_EQ(c.bSilent, silence.IsSilent(c.bStopped, dwNow)) << c.label;
    }
}

TEST(WriterSilence, ANewPacketEndsTheSilenceEvenWithTheTickOfTheLastOne) {
    CWriterSilence silence;
    const SlotState joined[] = {Packet(100, 7), EMPTY};
    silence.Join(joined, 2, 10, 0);
    const SlotState read[] = {EMPTY, EMPTY};
    // The slot has to be seen empty in between, as the next packet's header equals the one joined
    // with.
    silence.Saw(read, 2, 100);
    const SlotState again[] = {Packet(100, 7), EMPTY};
    silence.Saw(again, 2, 2000);
    // Counted from the packet seen at 2000, this is 2999 ms; counted from Join at 0 it would be
    // past the 3000 ms limit already.
    EXPECT_FALSE(silence.IsSilent(FALSE, 4999));
    EXPECT_TRUE(silence.IsSilent(FALSE, 5000));
}

struct JoinCase {
    const char* label;
    SectionLook look;
    SlotState slots[2];
    BOOL bMayJoin;
};

TEST(WriterSilence, TheSectionLeftIsJoinedAgainOnlyAtAPacketItDidNotShow) {
    const JoinCase cases[] = {
        {"as left", RUNNING, {Packet(100, 7), EMPTY}, FALSE},
        {"its packet read since", RUNNING, {EMPTY, EMPTY}, FALSE},
        {"a new packet", RUNNING, {Packet(100, 7), Packet(50, 9)}, TRUE},
        {"a new packet of the old tick", RUNNING, {Packet(60, 7), EMPTY}, TRUE},
        {"stopped since", {2, 1764, 106, TRUE}, {Packet(100, 7), EMPTY}, TRUE},
        {"another geometry", {3, 1764, 106, FALSE}, {Packet(100, 7), EMPTY}, TRUE},
    };
    for (const JoinCase& c : cases) {
        CWriterSilence silence;
        const SlotState joined[] = {Packet(100, 7), EMPTY};
        silence.Join(joined, 2, 10, 0);
        silence.Leave(RUNNING);
        // The slots are compared with those given to Join: 60 bytes at tick 7 against 100 at tick
        // 7 is new by length alone, while a slot that merely emptied is not.
        EXPECT_EQ(c.bMayJoin, silence.MayJoin(c.look, c.slots, 2)) << c.label;
        // With the left section forgotten, even the unchanged one may be joined.
        silence.ForgetLeft();
        EXPECT_TRUE(silence.MayJoin(c.look, c.slots, 2)) << c.label;
    }
}

} // namespace
