// One slot in the hands of the writer or of a reader: writes, the commit and finished reads.
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Packet size in bytes; the write cases below derive their expected cuts from it.
constexpr LONGLONG P = 100;

// A channel with a single slot, so that each acquisition concerns slot 0, and with one reader
// attached before anything is written, so that each packet is owed one read.
class SlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The writer goes first because OpenExisting fails until the section exists.
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), P, 1, SHM_CREATE));
        ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    }
    // Overwriting lets the writer take the slot even while it holds an unread packet. The caller
    // must Release the slot, which commits it.
    CSharedStream* TakeForWriting() {
        CSharedStream* pSlot = nullptr;
        EXPECT_EQ(S_OK, m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE));
        return pSlot;
    }

    const std::wstring m_name = TestChannelName();
    CSharedMemory m_writer;
    CSharedMemory m_reader;
    // Opened once the writer has made the section.
    RawSection& Raw() {
        // Members are constructed before SetUp runs, when there is no section to open yet, so
        // opening waits for the first use.
        if (!m_pRaw) {
            m_pRaw.reset(new RawSection(RawSection::Open(m_name)));
        }
        return *m_pRaw;
    }

private:
    std::unique_ptr<RawSection> m_pRaw;
};

// The three vectors run in parallel, one element per Write call. A taken value of 12345 means the
// call left the caller's count untouched.
struct WriteCase {
    const char* label;
    std::vector<UINT> writes;
    std::vector<HRESULT> results;
    std::vector<UINT> taken;
    LONGLONG committed;
};

class SlotWrites : public SlotTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SlotWrites, AppendUpToThePacketSize) {
    const WriteCase& c = GetParam();
    CSharedStream* pSlot = TakeForWriting();
    ASSERT_NE(nullptr, pSlot);
    std::vector<BYTE> data(200);
    // Each byte holds its own index, and 200 values fit a byte without repeating, so a gap or an
    // overlap between writes shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<BYTE>(i);
    }
    UINT offset = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
        UINT cbWritten = 12345;
        EXPECT_EQ(c.results[i], pSlot->Write(data.data() + offset, c.writes[i], &cbWritten)) << i;
        EXPECT_EQ(c.taken[i], cbWritten) << i;
        // The source moves on by what was taken, not by what was offered. In SixtyTwice the second
        // write starts at byte 60 and gets 40 of its 60 bytes in, and the third finds the packet
        // full at 100.
        offset += c.results[i] == S_OK ? cbWritten : 0;
    }
    pSlot->Release();
    EXPECT_EQ(c.committed, Raw().ActualLength(0));
    // The packet's data starts 40 bytes into the slot, behind the slot's header.
    EXPECT_EQ(0, std::memcmp(Raw().Base() + Raw().SlotOffset(0) + 40, data.data(),
                             static_cast<size_t>(c.committed)));
}

INSTANTIATE_TEST_SUITE_P(
    Truncation, SlotWrites,
    ::testing::Values(
        WriteCase{"SixtyTwice", {60, 60, 1}, {S_OK, S_OK, E_FAIL}, {60, 40, 12345}, 100},
        WriteCase{"Exact", {100, 1}, {S_OK, E_FAIL}, {100, 12345}, 100},
        WriteCase{"Longer", {150}, {S_OK}, {100}, 100},
        WriteCase{"Nothing", {0, 30}, {E_FAIL, S_OK}, {12345, 30}, 30}),
    [](const auto& info) { return std::string(info.param.label); });

// Until the commit, the length still reports the old packet: 100 while 30 new bytes are already
// written. Release then puts 30 in its place.
TEST_F(SlotTest, LengthDuringAnOverwriteAndAtItsCommit) {
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 100, 1));
    CSharedStream* pSlot = TakeForWriting(); // overwrites the unread packet
    ASSERT_NE(nullptr, pSlot);
    std::vector<BYTE> data(30, 2);
    ASSERT_EQ(S_OK, pSlot->Write(data.data(), 30, nullptr));
    EXPECT_EQ(100, pSlot->GetActualLength());
    EXPECT_TRUE(pSlot->HasData());
    pSlot->Release();
    EXPECT_EQ(30, Raw().ActualLength(0));
}

TEST_F(SlotTest, CommitWithoutWritingKeepsLengthAndRenewsTick) {
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 70, 1));
    const DWORD dwTick = Raw().Tick(0);
    Sleep(5);
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_OVERWRITE, 0, 0));
    EXPECT_EQ(70, Raw().ActualLength(0));
    EXPECT_NE(dwTick, Raw().Tick(0));

    // A length set explicitly is committed without any write, here cutting the 70 bytes kept from
    // the first packet to 50.
    CSharedStream* pSlot = TakeForWriting();
    ASSERT_NE(nullptr, pSlot);
    ASSERT_EQ(S_OK, pSlot->SetActualLength(50));
    pSlot->Release();
    EXPECT_EQ(50, Raw().ActualLength(0));
}

TEST_F(SlotTest, TimesAndFlags) {
    CSharedStream* pSlot = TakeForWriting();
    ASSERT_NE(nullptr, pSlot);
    EXPECT_EQ(S_OK, pSlot->SetTime(1000, 2000));
    EXPECT_EQ(S_OK, pSlot->SetFlags(SLOT_SYNCPOINT | SLOT_DISCONTINUITY));
    BYTE b = 9;
    pSlot->Write(&b, 1, nullptr);
    pSlot->Release();
    // The header fields are read raw to pin down their places in the section: flags at 16, start
    // time at 24, stop time at 32. The two flags combine to 0x0005.
    const LONGLONG slot = Raw().SlotOffset(0);
    EXPECT_EQ(1000, Raw().At<std::int64_t>(slot + 24));
    EXPECT_EQ(2000, Raw().At<std::int64_t>(slot + 32));
    EXPECT_EQ(0x0005, Raw().At<std::uint16_t>(slot + 16));

    ASSERT_EQ(S_OK, m_reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT));
    REFERENCE_TIME rtStop = 0;
    REFERENCE_TIME rtStart = 0;
    WORD wFlags = 0;
    // Either time may be left out, but not both.
    EXPECT_EQ(E_INVALIDARG, pSlot->GetTime(nullptr, nullptr));
    EXPECT_EQ(S_OK, pSlot->GetTime(nullptr, &rtStop));
    EXPECT_EQ(2000, rtStop);
    EXPECT_EQ(S_OK, pSlot->GetTime(&rtStart, nullptr));
    EXPECT_EQ(1000, rtStart);
    EXPECT_EQ(E_INVALIDARG, pSlot->GetFlags(nullptr));
    EXPECT_EQ(S_OK, pSlot->GetFlags(&wFlags));
    EXPECT_EQ(SLOT_SYNCPOINT | SLOT_DISCONTINUITY, wFlags);
    EXPECT_EQ(E_POINTER, pSlot->GetPointer(nullptr));
    EXPECT_EQ(0, pSlot->Release());
}

// A Release without an acquisition behind it returns -1 and must not count as a read, or it would
// use up the read owed on a packet that arrived in the meantime.
TEST_F(SlotTest, ReleaseBeyondTheAcquisitionChangesNothing) {
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    CSharedStream* pSlot = nullptr;
    ASSERT_EQ(S_OK, m_reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT));
    EXPECT_EQ(0, pSlot->Release());
    // The same slot is filled again so that the surplus Release has a length, a pending read and a
    // tick it could disturb.
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 2));
    const DWORD dwTick = Raw().Tick(0);
    EXPECT_EQ(-1, pSlot->Release());
    EXPECT_EQ(10, Raw().ActualLength(0));
    EXPECT_EQ(1, Raw().PendingReads(0));
    EXPECT_EQ(dwTick, Raw().Tick(0));
    EXPECT_EQ(2, ReadPacketByte(m_reader));
}

TEST(SlotReads, PacketOwedToThreeReadersEmptiesAtTheThirdRelease) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), P, 1, SHM_CREATE));
    // Without this, the second reader would be refused with E_ACCESSDENIED.
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    CSharedMemory readers[3];
    for (CSharedMemory& reader : readers) {
        ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    }
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_NOWAIT, 10, 7));
    RawSection raw = RawSection::Open(name);
    // The packet is owed one read by each of the three readers attached when it was written.
    EXPECT_EQ(3, raw.PendingReads(0));
    const DWORD dwCommit = raw.Tick(0);
    Sleep(5);
    const WORD expectedPending[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(7, ReadPacketByte(readers[i]));
        EXPECT_EQ(expectedPending[i], raw.PendingReads(0)) << i;
        // The first two releases only lower the pending count, leaving length 10 and the commit's
        // tick. The third brings the count to 0, which empties the slot and renews the tick.
        EXPECT_EQ(i < 2 ? 10 : 0, raw.ActualLength(0)) << i;
        EXPECT_EQ(i < 2, raw.Tick(0) == dwCommit) << i;
    }
    EXPECT_TRUE(writer.HasFreeSlot());
}

} // namespace
