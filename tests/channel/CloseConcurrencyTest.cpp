// Close on one thread while another thread of the same process waits in an acquisition or
// holds a slot (the source's control thread against its reader thread).
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class CloseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), 64, 1, SHM_CREATE)); }
    // Every operation started after Close began finds the channel closed.
    void ExpectClosedResults(CSharedMemory& channel) {
        CSharedStream* pSlot = nullptr;
        EXPECT_EQ(E_PENDING, channel.AcquireReadSlot(&pSlot, ACQUIRE_WAIT));
        EXPECT_EQ(E_PENDING, channel.AcquireWriteSlot(&pSlot, ACQUIRE_WAIT));
        EXPECT_FALSE(channel.HasReadableSlot());
        EXPECT_FALSE(channel.IsStopped());
        EXPECT_EQ(0, channel.GetReaderCount());
        EXPECT_EQ(S_OK, channel.SetStopped());
    }

    const std::wstring m_name = TestChannelName();
    CSharedMemory m_writer;
    CSharedMemory m_reader;
};

TEST_F(CloseTest, WaitingAcquisitionsLeave) {
    // No free slot left, and nothing the reader is owed: the packet came before it.
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 8, 1));
    ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    std::atomic<HRESULT> hrRead{S_OK};
    std::atomic<HRESULT> hrWrite{S_OK};
    std::thread reading([&] {
        CSharedStream* pSlot = nullptr;
        hrRead = m_reader.AcquireReadSlot(&pSlot, ACQUIRE_WAIT);
    });
    std::thread writing([&] {
        CSharedStream* pSlot = nullptr;
        hrWrite = m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_WAIT);
    });
    Sleep(50);
    std::thread closing([&] { EXPECT_EQ(S_OK, m_writer.Close()); });
    EXPECT_EQ(S_OK, m_reader.Close());
    closing.join();
    reading.join();
    writing.join();
    EXPECT_EQ(E_PENDING, hrRead.load());
    EXPECT_EQ(E_PENDING, hrWrite.load());
    ExpectClosedResults(m_reader);
    ExpectClosedResults(m_writer);
}

TEST_F(CloseTest, CloseWaitsForAHeldSlotAndRefusesNewOperations) {
    ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 8, 0x42));
    CSharedStream* pSlot = nullptr;
    ASSERT_EQ(S_OK, m_reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT));

    std::atomic<bool> bReleasing{false};
    std::atomic<bool> bClosed{false};
    std::thread closing([&] {
        m_reader.Close();
        EXPECT_TRUE(bReleasing.load());
        bClosed = true;
    });
    Sleep(60);
    EXPECT_FALSE(bClosed.load());
    ExpectClosedResults(m_reader);
    // The holder still works on its slot, then lets it go.
    BYTE* pData = nullptr;
    EXPECT_EQ(S_OK, pSlot->GetPointer(&pData));
    EXPECT_EQ(8, pSlot->GetActualLength());
    EXPECT_EQ(0x42, pData[7]);
    bReleasing = true;
    EXPECT_EQ(0, pSlot->Release());
    closing.join();
    EXPECT_FALSE(m_reader.IsOpen());
    EXPECT_EQ(0, m_writer.GetReaderCount());
    EXPECT_TRUE(m_writer.HasFreeSlot()); // the read was finished, not abandoned
}

// The source makes these calls on its one channel object at once: Stop closes while the reader
// thread re-attaches or closes a stopped channel, and the pin's format query opens and closes.
TEST(OpenCloseRace, AnyMixOfOpenCloseAndPassesLeavesReaderCountExact) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    CSharedMemory shared;
    std::atomic<bool> bStop{false};
    std::vector<std::thread> threads;
    auto repeat = [&](auto step) {
        threads.emplace_back([&bStop, step] {
            while (!bStop) {
                step();
            }
        });
    };
    repeat([&] { shared.OpenExisting(name.c_str()); });
    repeat([&] { shared.Open(name.c_str(), 0, 0, SHM_OPEN); });
    repeat([&] { shared.Close(); });
    repeat([&] { shared.Close(); });
    repeat([&] {
        ReadPacketByte(shared);
        shared.GetReaderCount();
        shared.IsStopped();
        shared.HasReadableSlot();
    });
    repeat([&] { WritePacket(writer, ACQUIRE_OVERWRITE, 8, 1); });
    Sleep(1000);
    bStop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(S_OK, shared.Close());
    EXPECT_EQ(0, writer.GetReaderCount());
    ASSERT_EQ(S_OK, shared.OpenExisting(name.c_str()));
    EXPECT_EQ(1, writer.GetReaderCount());
}

} // namespace
