// Attaching to the channel and the rules by which slots are handed out.
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr HRESULT HR_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7L);
constexpr HRESULT HR_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002L);

// A writer attached to a fresh channel, with readers made on demand.
class ChannelTest : public ::testing::Test {
protected:
    void OpenWriter(LONGLONG cbPacket, int nSlots, int bMulti) {
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), cbPacket, nSlots, SHM_CREATE));
        if (bMulti) {
            ASSERT_EQ(S_OK, m_writer.SetMultiReader(bMulti));
        }
    }
    // A reader, owed what is written from now on.
    void StartReader(CSharedMemory& reader) {
        ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    }
    RawSection Raw() { return RawSection::Open(m_name); }

    const std::wstring m_name = TestChannelName();
    CSharedMemory m_writer;
};

TEST_F(ChannelTest, OpenResults) {
    CSharedMemory other;
    EXPECT_EQ(HR_FILE_NOT_FOUND, other.OpenExisting(m_name.c_str()));
    EXPECT_FALSE(other.IsOpen());
    // SHM_CREATE with no packet size is no create at all.
    EXPECT_EQ(HR_ALREADY_EXISTS, other.Open(m_name.c_str(), 0, 4, SHM_CREATE));
    EXPECT_FALSE(RawSection::Open(m_name).IsValid());

    OpenWriter(100, 0, 0);
    EXPECT_EQ(1, m_writer.GetSlotCount());
    EXPECT_EQ(100, m_writer.GetPacketSize());
    EXPECT_TRUE(m_writer.IsWriter());
    EXPECT_EQ(E_POINTER, m_writer.Open(nullptr, 100, 1, SHM_CREATE));
    EXPECT_TRUE(m_writer.IsOpen());

    EXPECT_EQ(HR_ALREADY_EXISTS, other.Open(m_name.c_str(), 100, 1, SHM_CREATE));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(0, m_writer.GetReaderCount());
}

TEST_F(ChannelTest, OldSectionKeptByAReaderBlocksANewWriterUntilItLeaves) {
    OpenWriter(100, 2, 1);
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    ASSERT_EQ(S_OK, m_writer.Close());
    EXPECT_FALSE(reader.IsWriterPresent());
    EXPECT_TRUE(reader.IsStopped());
    RawSection raw = Raw();
    EXPECT_EQ(0x0200, raw.At<std::uint16_t>(24));
    EXPECT_EQ(0, raw.At<std::int32_t>(20));

    EXPECT_EQ(HR_ALREADY_EXISTS, m_writer.Open(m_name.c_str(), 100, 2, SHM_CREATE));
    // A party may take over the vacant writer role of the old section instead.
    CSharedMemory heir;
    ASSERT_EQ(S_OK, heir.Open(m_name.c_str(), 0, 0, SHM_OPEN | SHM_TAKE_WRITER));
    EXPECT_TRUE(heir.IsWriter());
    EXPECT_TRUE(reader.IsWriterPresent());
    EXPECT_EQ(1, reader.GetReaderCount());
}

TEST_F(ChannelTest, NewWriterCreatesOnceTheOldSectionsReadersLeft) {
    OpenWriter(100, 2, 1);
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    m_writer.Close();
    reader.Close();
    EXPECT_EQ(S_OK, m_writer.Open(m_name.c_str(), 100, 2, SHM_CREATE));
}

TEST_F(ChannelTest, SecondReaderNeedsMultiReader) {
    OpenWriter(100, 2, 0);
    CSharedMemory first;
    CSharedMemory second;
    ASSERT_EQ(S_OK, first.OpenExisting(m_name.c_str()));
    EXPECT_EQ(E_ACCESSDENIED, second.OpenExisting(m_name.c_str()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(1, m_writer.GetReaderCount());
    EXPECT_EQ(E_ACCESSDENIED, first.SetMultiReader(1));

    ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
    EXPECT_EQ(1, first.GetMultiReader());
    EXPECT_EQ(S_OK, second.OpenExisting(m_name.c_str()));
    EXPECT_EQ(2, m_writer.GetReaderCount());
    first.Close();
    EXPECT_EQ(1, m_writer.GetReaderCount());
}

TEST_F(ChannelTest, AcquisitionArguments) {
    CSharedStream* pSlot = reinterpret_cast<CSharedStream*>(1);
    EXPECT_EQ(E_PENDING, m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_WAIT)); // closed
    EXPECT_EQ(nullptr, pSlot);
    OpenWriter(100, 2, 0);
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    EXPECT_EQ(E_POINTER, reader.AcquireReadSlot(nullptr, ACQUIRE_NOWAIT));
    EXPECT_EQ(E_POINTER, m_writer.AcquireWriteSlot(nullptr, ACQUIRE_NOWAIT));
    EXPECT_EQ(E_INVALIDARG, reader.AcquireReadSlot(&pSlot, ACQUIRE_OVERWRITE));
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(E_PENDING, reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT));
    EXPECT_LT(GetTickCount() - dwStart, 9u);
    EXPECT_EQ(nullptr, pSlot);
}

TEST_F(ChannelTest, MediaTypeResults) {
    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(E_POINTER, m_writer.GetMediaType(nullptr));
    EXPECT_EQ(VFW_E_NO_TYPES, m_writer.GetMediaType(&pmt));
    TestAudioType type;
    ASSERT_EQ(S_OK, m_writer.SetMediaType(type.Get()));
    OpenWriter(100, 1, 0);
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_writer.SetMediaType(nullptr));
    m_writer.Close();
    ASSERT_EQ(S_OK, m_writer.GetMediaType(&pmt)); // survives Close
    EXPECT_EQ(18u, pmt->cbFormat);
    EXPECT_NE(type.Get()->pbFormat, pmt->pbFormat);
    DeleteMediaType(pmt);
    EXPECT_EQ(S_OK, m_writer.SetMediaType(nullptr));
    EXPECT_EQ(VFW_E_NO_TYPES, m_writer.GetMediaType(&pmt));
}

// Measures one overwriting write acquisition: how long it took and which slot it took
// (the slot that then holds the packet's one marker byte).
struct Took {
    DWORD dwMs;
    int nSlot;
};

Took OverwriteOnce(CSharedMemory& writer, RawSection& raw, BYTE marker) {
    const DWORD dwStart = GetTickCount();
    CSharedStream* pSlot = nullptr;
    EXPECT_EQ(S_OK, writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE));
    const DWORD dwMs = GetTickCount() - dwStart;
    if (!pSlot) {
        return {dwMs, -1};
    }
    BYTE* pData = nullptr;
    pSlot->GetPointer(&pData);
    pSlot->Write(&marker, 1, nullptr);
    pSlot->Release();
    for (int i = 0; i < writer.GetSlotCount(); ++i) {
        if (raw.ActualLength(i) == 1 && raw.At<BYTE>(raw.SlotOffset(i) + 40) == marker) {
            return {dwMs, i};
        }
    }
    return {dwMs, -1};
}

TEST_F(ChannelTest, OverwriteTakesOldestUnreadPacketAtOnce) {
    OpenWriter(100, 3, 0);
    CSharedMemory reader;
    StartReader(reader);
    for (BYTE b = 1; b <= 3; ++b) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
    }
    RawSection raw = Raw();
    const Took took = OverwriteOnce(m_writer, raw, 0x77);
    EXPECT_EQ(0, took.nSlot);
    EXPECT_LT(took.dwMs, 9u);
    EXPECT_EQ(2, ReadPacketByte(reader)); // packet 1 is gone
}

// A slot that no reader will read is free for the writer at once: the ones SetMultiReader marks
// as owed a read with no packet in them, and packets committed while no reader is attached.
TEST_F(ChannelTest, SlotsNoReaderWillReadAreFreeAtOnce) {
    ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), 100, 3, SHM_CREATE));
    ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
    RawSection raw = Raw();
    for (int k = 0; k < 6; ++k) {
        const Took took = OverwriteOnce(m_writer, raw, static_cast<BYTE>(0x50 + k));
        EXPECT_EQ(k % 3, took.nSlot) << "packet " << k; // the slot free longest
        EXPECT_LT(took.dwMs, 9u) << "packet " << k;
        EXPECT_EQ(0, raw.PendingReads(took.nSlot));
    }
    EXPECT_FALSE(m_writer.HasReadableSlot());
    EXPECT_TRUE(m_writer.HasFreeSlot());
}

TEST_F(ChannelTest, FirstPacketsAfterStartUpAreNotOverwritten) {
    ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), 100, 3, SHM_CREATE));
    ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
    CSharedMemory reader;
    StartReader(reader);
    RawSection raw = Raw();
    for (BYTE b = 1; b <= 3; ++b) {
        EXPECT_EQ(b - 1, OverwriteOnce(m_writer, raw, b).nSlot);
    }
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(b, ReadPacketByte(reader));
    }
}

TEST_F(ChannelTest, StoppedBitAndCancelEvent) {
    OpenWriter(100, 1, 0);
    EXPECT_TRUE(m_writer.IsStopped()); // from creation
    CSharedMemory reader;
    StartReader(reader);
    EXPECT_TRUE(reader.IsStopped());
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_WAIT, 10, 1));
    EXPECT_FALSE(reader.IsStopped()); // a write pass clears it
    EXPECT_FALSE(m_writer.HasFreeSlot());

    ASSERT_EQ(S_OK, m_writer.SetStopped());
    EXPECT_TRUE(reader.IsStopped());
    CSharedStream* pSlot = nullptr;
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(E_PENDING, m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_WAIT));
    EXPECT_LT(GetTickCount() - dwStart, 9u);

    // The event was reset: the next acquisition waits until the reader frees the slot.
    std::thread drain([&] {
        Sleep(60);
        EXPECT_EQ(1, ReadPacketByte(reader));
    });
    dwStart = GetTickCount();
    EXPECT_EQ(S_OK, m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_WAIT));
    EXPECT_GE(GetTickCount() - dwStart, 40u);
    drain.join();
    ASSERT_NE(nullptr, pSlot);
    pSlot->Release();

    ASSERT_EQ(S_OK, m_writer.SetStopped());
    ASSERT_EQ(S_OK, m_writer.ClearStopped());
    EXPECT_FALSE(reader.IsStopped());
}

// A pass locks only the slots whose headers changed since this party last read them under their
// mutexes. Writer and reader go on while another thread holds the mutex of a slot neither has
// used since, and once it is free, the packets written through it arrive whole and in order.
TEST_F(ChannelTest, PassesLockOnlyTheSlotsThatChanged) {
    OpenWriter(100, 6, 1);
    CSharedMemory reader;
    StartReader(reader);
    // Each party's first pass reads every slot under its mutex.
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    ASSERT_EQ(1, ReadPacketByte(reader));
    // Passes that took this mutex would wait as long as it is held.
    MutexHeldElsewhere slot(FullName(m_name) + L"MutexStream5", 2000);
    ASSERT_TRUE(slot.IsHeld());
    const DWORD dwStart = GetTickCount();
    for (BYTE b = 2; b <= 4; ++b) {
        EXPECT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
        EXPECT_EQ(b, ReadPacketByte(reader));
    }
    const DWORD dwPassed = GetTickCount() - dwStart;
    slot.LetGo();
    EXPECT_LT(dwPassed, 400u);
    for (BYTE b = 5; b <= 16; b += 2) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, static_cast<BYTE>(b + 1)));
        EXPECT_EQ(b, ReadPacketByte(reader));
        EXPECT_EQ(b + 1, ReadPacketByte(reader));
    }
    EXPECT_EQ(-1, ReadPacketByte(reader));
}

// A reader is owed the packets the writer takes slots for after it attached, and no others.
TEST_F(ChannelTest, ReaderIsOwedWhatIsWrittenAfterItAttached) {
    OpenWriter(100, 4, 1);
    CSharedMemory early;
    StartReader(early);
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1)); // before the reader attached
    CSharedStream* pWriting = nullptr;
    ASSERT_EQ(S_OK, m_writer.AcquireWriteSlot(&pWriting, ACQUIRE_NOWAIT));
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    BYTE b = 2; // taken before the reader attached, committed after: owed to both readers
    pWriting->Write(&b, 1, nullptr);
    pWriting->Release();
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 3)); // before its first pass
    EXPECT_EQ(2, ReadPacketByte(reader));
    EXPECT_EQ(3, ReadPacketByte(reader));
    EXPECT_EQ(-1, ReadPacketByte(reader));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(k, ReadPacketByte(early));
    }
    EXPECT_FALSE(m_writer.HasReadableSlot());
}

TEST_F(ChannelTest, PacketsOfOneMillisecondReachEveryReaderInOrder) {
    OpenWriter(100, 6, 1);
    CSharedMemory first;
    CSharedMemory second;
    StartReader(first);
    StartReader(second);
    for (BYTE b = 1; b <= 6; ++b) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
    }
    for (CSharedMemory* reader : {&first, &second}) {
        for (int b = 1; b <= 6; ++b) {
            EXPECT_EQ(b, ReadPacketByte(*reader));
        }
        EXPECT_EQ(-1, ReadPacketByte(*reader));
    }
    EXPECT_TRUE(m_writer.HasFreeSlot());
    EXPECT_FALSE(m_writer.HasReadableSlot());
}

TEST_F(ChannelTest, FastReaderNeverRereadsAPacketOwedToASlowOne) {
    OpenWriter(100, 3, 1);
    CSharedMemory fast;
    CSharedMemory slow;
    StartReader(fast);
    StartReader(slow);
    for (BYTE b = 1; b <= 3; ++b) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
    }
    for (int b = 1; b <= 3; ++b) {
        ASSERT_EQ(b, ReadPacketByte(fast));
    }
    ASSERT_EQ(1, ReadPacketByte(slow));                            // slot 0 empty
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 4)); // into slot 0
    ASSERT_EQ(4, ReadPacketByte(fast));
    ASSERT_EQ(2, ReadPacketByte(slow));                            // slot 1 empty
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 5)); // into slot 1
    // Slot 1 now holds the newest packet and slot 2 an older one the fast reader has read.
    EXPECT_EQ(5, ReadPacketByte(fast));
    EXPECT_EQ(-1, ReadPacketByte(fast));
    for (int b = 3; b <= 5; ++b) {
        EXPECT_EQ(b, ReadPacketByte(slow));
    }
}

// Another reader holds an older packet this reader is owed: even a no-wait pass waits for it,
// or a reader thread would take "nothing" for the end of the stream and close.
TEST_F(ChannelTest, ReaderWaitsForAnOlderPacketAnotherReaderHolds) {
    OpenWriter(100, 4, 1);
    CSharedMemory holder;
    CSharedMemory waiter;
    StartReader(holder);
    StartReader(waiter);
    auto holdThenRelease = [&](int nExpected, DWORD dwHoldMs) {
        CSharedStream* pHeld = nullptr;
        EXPECT_EQ(S_OK, holder.AcquireReadSlot(&pHeld, ACQUIRE_NOWAIT));
        BYTE* pData = nullptr;
        pHeld->GetPointer(&pData);
        EXPECT_EQ(nExpected, pData[0]);
        return std::thread([pHeld, dwHoldMs] {
            Sleep(dwHoldMs);
            pHeld->Release();
        });
    };
    for (BYTE b = 1; b <= 2; ++b) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
    }
    std::thread releasing = holdThenRelease(1, 60);
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(1, ReadPacketByte(waiter));
    EXPECT_GE(GetTickCount() - dwStart, 40u);
    releasing.join();
    EXPECT_EQ(2, ReadPacketByte(waiter));

    // The stream's end: the writer has stopped and the last packet is in the other's hands.
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 3));
    ASSERT_EQ(S_OK, m_writer.SetStopped());
    EXPECT_EQ(2, ReadPacketByte(holder));
    releasing = holdThenRelease(3, 60);
    EXPECT_EQ(3, ReadPacketByte(waiter));
    releasing.join();

    // A holder that keeps its packet holds the others up for a bounded time, and what it
    // held is still read once it lets go.
    ASSERT_EQ(S_OK, m_writer.ClearStopped());
    for (BYTE b = 4; b <= 5; ++b) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
    }
    releasing = holdThenRelease(4, 1500);
    dwStart = GetTickCount();
    EXPECT_EQ(5, ReadPacketByte(waiter));
    EXPECT_GE(GetTickCount() - dwStart, 900u);
    EXPECT_LT(GetTickCount() - dwStart, 1400u);
    releasing.join();
    EXPECT_EQ(4, ReadPacketByte(waiter));
    EXPECT_EQ(-1, ReadPacketByte(waiter));
}

// A reader that leaves gives back every read it was owed and did not take, so that the packet
// is done once the others have read it and a writer that never overwrites gets its slot back.
struct LeaveCase {
    const char* label;
    bool bWriterHoldsSlot; // the reader leaves while the writer is writing the packet
    bool bLeaverReads;     // the reader takes its packet before leaving
};

class ReaderLeaves : public ChannelTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ReaderLeaves, GivesBackWhatItWasOwed) {
    const LeaveCase& c = GetParam();
    OpenWriter(100, 1, 1);
    CSharedMemory staying;
    CSharedMemory leaving;
    StartReader(staying);
    ASSERT_EQ(S_OK, leaving.OpenExisting(m_name.c_str()));
    CSharedStream* pWriting = nullptr;
    ASSERT_EQ(S_OK, m_writer.AcquireWriteSlot(&pWriting, ACQUIRE_NOWAIT));
    const BYTE b = 1;
    pWriting->Write(&b, 1, nullptr);
    if (!c.bWriterHoldsSlot) {
        pWriting->Release();
    }
    if (c.bLeaverReads) {
        EXPECT_EQ(1, ReadPacketByte(leaving));
    }
    ASSERT_EQ(S_OK, leaving.Close());
    if (c.bWriterHoldsSlot) {
        pWriting->Release();
    }
    EXPECT_EQ(1, ReadPacketByte(staying));
    EXPECT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 2));
}

INSTANTIATE_TEST_SUITE_P(Owed, ReaderLeaves,
                         ::testing::Values(LeaveCase{"NeverAcquired", false, false},
                                           LeaveCase{"WhileTheWriterHoldsTheSlot", true, false},
                                           LeaveCase{"AfterTakingItsPacket", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ChannelTest, ClosingReaderLeavesOtherReadersTheirPackets) {
    OpenWriter(100, 4, 1);
    CSharedMemory leaving;
    CSharedMemory staying;
    StartReader(leaving);
    StartReader(staying);
    for (BYTE b = 1; b <= 3; ++b) {
        ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, b));
    }
    ASSERT_EQ(1, ReadPacketByte(leaving));
    leaving.Close();
    EXPECT_EQ(1, m_writer.GetReaderCount());
    RawSection raw = Raw();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, raw.PendingReads(i)) << i; // slot 0 still owes the staying reader
    }
    for (int b = 1; b <= 3; ++b) {
        EXPECT_EQ(b, ReadPacketByte(staying));
    }
    EXPECT_FALSE(m_writer.HasReadableSlot());
    staying.Close();
    EXPECT_EQ(0, m_writer.GetReaderCount());
}

TEST_F(ChannelTest, DiscardTurnsReadableSlotsStale) {
    OpenWriter(100, 2, 0);
    CSharedMemory reader;
    StartReader(reader);
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    EXPECT_TRUE(reader.HasReadableSlot());
    EXPECT_EQ(S_OK, reader.DiscardReadableSlots());
    EXPECT_FALSE(reader.HasReadableSlot());
    EXPECT_EQ(0, Raw().ActualLength(0));
    EXPECT_EQ(-1, ReadPacketByte(reader));
}

} // namespace
