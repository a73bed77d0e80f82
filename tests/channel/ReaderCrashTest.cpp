// A reader process that ends while it holds a slot: the writer writes on in the other slots, and
// takes the held slot back once its holder is gone, never before.
#include "ChannelTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr DWORD CHILD_START_MS = 20000;
constexpr DWORD RECLAIM_MS = 500;

int HeldSlot(const RawSection& raw, int nSlots) {
    for (int i = 0; i < nSlots; ++i) {
        if (raw.State(i) == SLOT_READING) {
            return i;
        }
    }
    return -1;
}

TEST(ReaderCrash, TheSlotOfAKilledReaderIsReclaimedAndOnlyThen) {
    const std::wstring name = TestChannelName();
    constexpr int SLOTS = 3;
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, SLOTS, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    dv_test::ChildProcess recorder("channel_child", {L"take", name});
    ASSERT_TRUE(recorder.Started());
    ASSERT_EQ("ready", recorder.ReadLine(CHILD_START_MS));
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 10, 1));
    ASSERT_EQ("holding", recorder.ReadLine(CHILD_START_MS));
    RawSection raw = RawSection::Open(name);
    const int nHeld = HeldSlot(raw, SLOTS);
    ASSERT_GE(nHeld, 0);

    // A holder that runs keeps its slot however often the writer comes round.
    for (int k = 0; k < 3 * SLOTS; ++k) {
        ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 10, static_cast<BYTE>(k + 2)));
        EXPECT_EQ(SLOT_READING, raw.State(nHeld)) << "write " << k;
    }

    recorder.Kill();
    const DWORD dwKilled = GetTickCount();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return WritePacket(writer, ACQUIRE_OVERWRITE, 10, 9) == S_OK &&
                   raw.State(nHeld) != SLOT_READING;
        },
        RECLAIM_MS));
    std::printf("slot reclaimed %lu ms after the kill\n",
                static_cast<unsigned long>(GetTickCount() - dwKilled));
}

} // namespace
