// Our writer and readers against a peer that follows the wire format alone.
#include "ChannelTestSupport.h"
#include "PlainPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A plain writer stamps the plain clock tick, which advances in steps (about 16 ms on
// Windows): here every packet carries the same tick, the worst such a writer can do.
class PlainWriterTicks : public ::testing::TestWithParam<int> {};

TEST_P(PlainWriterTicks, PacketsOfOneTickReachEveryReaderOnceEach) {
    const int nReaders = GetParam();
    const std::wstring name = TestChannelName();
    PlainPeer writer = PlainPeer::CreateWriter(name, 100, 3, nReaders > 1);
    ASSERT_TRUE(writer.IsValid());
    // A plain reader passing through clears the reads the multi-reader flag marked as owed,
    // which a plain writer that never overwrites waits for otherwise.
    PlainPeer::OpenReader(name);
    std::vector<std::unique_ptr<CSharedMemory>> readers;
    for (int r = 0; r < nReaders; ++r) {
        readers.push_back(std::make_unique<CSharedMemory>());
        ASSERT_EQ(S_OK, readers.back()->OpenExisting(name.c_str()));
    }
    const DWORD dwTick = GetTickCount();
    std::vector<std::vector<int>> read(nReaders);
    BYTE b = 1;
    for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < 3; ++k, ++b) {
            ASSERT_TRUE(writer.Write(10, b, dwTick)) << "packet " << int{b};
        }
        for (int r = 0; r < nReaders; ++r) {
            for (int got; (got = ReadPacketByte(*readers[r])) != -1;) {
                read[r].push_back(got);
            }
        }
    }
    std::vector<int> all(b - 1);
    for (int k = 0; k < b - 1; ++k) {
        all[k] = k + 1;
    }
    for (int r = 0; r < nReaders; ++r) {
        std::sort(read[r].begin(), read[r].end());
        EXPECT_EQ(all, read[r]) << "reader " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, PlainWriterTicks, ::testing::Values(1, 2), [](const auto& info) {
    return info.param == 1 ? "SingleReader" : "TwoReaders";
});

TEST(PlainReader, ReadsEveryPacketOfOurWriterBesideOurReader) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 100, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    PlainPeer plain = PlainPeer::OpenReader(name);
    ASSERT_TRUE(plain.IsValid());
    CSharedMemory ours;
    ASSERT_EQ(S_OK, ours.OpenExisting(name.c_str()));
    // The plain reader's cursor starts now; a packet stamped in this very tick is not after it.
    ASSERT_EQ(-1, plain.Read());
    WaitForNextTick();
    // Bursts of three, each read after it was written; never more than the slots hold.
    for (BYTE b = 1; b <= 30; b += 3) {
        for (BYTE k = 0; k < 3; ++k) {
            ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_NOWAIT, 10, static_cast<BYTE>(b + k)));
        }
        for (BYTE k = 0; k < 3; ++k) {
            EXPECT_EQ(b + k, plain.Read());
            EXPECT_EQ(b + k, ReadPacketByte(ours));
        }
    }
    EXPECT_EQ(-1, plain.Read());
    EXPECT_FALSE(writer.HasReadableSlot());
}

// A plain writer gives no wake-up, so our reader polls it. While its view shows nothing new since
// a pass that found nothing, the polls take no lock: they go on while another thread holds the
// header mutex. A commit is read all the same, at the first pass once the mutex is free.
TEST(PlainWriterPolls, TakeNoLockWhileTheViewShowsNothingNew) {
    const std::wstring name = TestChannelName();
    PlainPeer writer = PlainPeer::CreateWriter(name, 100, 3, false);
    ASSERT_TRUE(writer.IsValid());
    writer.MarkRunning();
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    ASSERT_EQ(-1, ReadPacketByte(reader));
    // Polls that took the lock would wait as long as it is held.
    MutexHeldElsewhere header(FullName(name) + L"Mutex", 2000);
    EXPECT_TRUE(header.IsHeld());
    const DWORD dwStart = GetTickCount();
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(-1, ReadPacketByte(reader));
        EXPECT_FALSE(reader.IsDeserted());
    }
    const DWORD dwPolled = GetTickCount() - dwStart;
    header.LetGo();
    std::printf("10 polls while another thread held the header mutex took %lu ms\n",
                static_cast<unsigned long>(dwPolled));
    EXPECT_LT(dwPolled, 400u);
    WaitForNextTick();
    ASSERT_TRUE(writer.Write(10, 7, GetTickCount()));
    EXPECT_EQ(7, ReadPacketByte(reader));
}

} // namespace
