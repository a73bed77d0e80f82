// A reader process that ends while it holds a slot: the writer writes on in the other slots, and
// takes the held slot back once its holder is gone, never before. A reader that ends, holding a
// slot or before its first read pass, is counted out and no packet stays owed to it, while
// readers that run, ours or plain, stay counted.
#include "ChannelTestSupport.h"
#include "PlainPeer.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

constexpr DWORD CHILD_START_MS = 20000;
constexpr DWORD RECLAIM_MS = 500;
constexpr DWORD COUNT_OUT_MS = 2000;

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

// One packet through the channel: the writer commits it and our live reader takes it at once, so
// that overwriting a slot never costs it a packet. False when the reader got another one.
bool PassPacket(CSharedMemory& writer, CSharedMemory& reader, BYTE b) {
    if (WritePacket(writer, ACQUIRE_OVERWRITE, 10, b) != S_OK) {
        return false;
    }
    const int nRead = ReadPacketByte(reader);
    EXPECT_EQ(b, nRead);
    return nRead == b;
}

struct KilledReaderCase {
    const char* pszName;
    // The channel child's command, and what the child reports once the first packet is
    // written (NULL: nothing).
    const wchar_t* pszCommand;
    const char* pszAfterFirstPacket;
};

void PrintTo(const KilledReaderCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class KilledReaderTest : public ::testing::TestWithParam<KilledReaderCase> {};

// The plain reader stays attached and reads nothing: every packet is owed its one read, and
// whatever more a slot shows owed after our reader took it is owed to the killed one.
TEST_P(KilledReaderTest, IsCountedOutAndNoPacketStaysOwedToIt) {
    const KilledReaderCase& c = GetParam();
    const std::wstring name = TestChannelName();
    constexpr int SLOTS = 6;
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, SLOTS, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());
    PlainPeer plain = PlainPeer::OpenReader(name);
    ASSERT_TRUE(plain.IsValid());
    dv_test::ChildProcess recorder("channel_child", {c.pszCommand, name});
    ASSERT_TRUE(recorder.Started());
    ASSERT_EQ("ready", recorder.ReadLine(CHILD_START_MS));
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 10, 1));
    if (c.pszAfterFirstPacket != nullptr) {
        ASSERT_EQ(c.pszAfterFirstPacket, recorder.ReadLine(CHILD_START_MS));
    }
    // Joined after the first packet, our live reader owes it nothing and never has to wait for
    // a slot the killed one holds.
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));

    // A reader that runs is never counted out, however many looks the others take.
    BYTE b = 2;
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < 300) {
        ASSERT_TRUE(PassPacket(writer, reader, b++));
        ASSERT_EQ(3, writer.GetReaderCount());
        Sleep(10);
    }

    recorder.Kill();
    const DWORD dwKilled = GetTickCount();
    DWORD dwCountedOut = INFINITE;
    while (GetTickCount() - dwKilled < COUNT_OUT_MS) {
        ASSERT_TRUE(PassPacket(writer, reader, static_cast<BYTE>(b++ % 200 + 1)));
        if (writer.GetReaderCount() == 2) {
            dwCountedOut = GetTickCount() - dwKilled;
            break;
        }
        Sleep(10);
    }
    ASSERT_LE(dwCountedOut, COUNT_OUT_MS)
        << "the killed reader was still counted " << COUNT_OUT_MS << " ms after the kill";
    EXPECT_EQ(2, reader.GetReaderCount());
    EXPECT_EQ(2, plain.ReaderCount());

    // Every slot goes round more than once, the killed reader's held one included.
    for (int k = 0; k < 2 * SLOTS; ++k) {
        ASSERT_TRUE(PassPacket(writer, reader, static_cast<BYTE>(b++ % 200 + 1)));
    }
    RawSection raw = RawSection::Open(name);
    for (int i = 0; i < SLOTS; ++i) {
        EXPECT_EQ(SLOT_IDLE, raw.State(i)) << "slot " << i;
        EXPECT_GT(raw.ActualLength(i), 0) << "slot " << i;
        EXPECT_EQ(1, raw.PendingReads(i)) << "slot " << i;
    }
    std::printf("killed reader counted out %lu ms after the kill\n",
                static_cast<unsigned long>(dwCountedOut));
}

INSTANTIATE_TEST_SUITE_P(Readers, KilledReaderTest,
                         ::testing::Values(KilledReaderCase{"HoldingASlot", L"take", "holding"},
                                           KilledReaderCase{"BeforeItsFirstPass", L"join",
                                                            nullptr}),
                         [](const ::testing::TestParamInfo<KilledReaderCase>& info) {
                             return std::string(info.param.pszName);
                         });

} // namespace
