// A reader's wait for the writer's next commit: our writer's wake-up, and the polling of a
// writer that gives none.
#include "ChannelTestSupport.h"
#include "PlainPeer.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// How long a wait for our writer's wake-up lasts at most, and one clearly shorter.
constexpr DWORD WAKE_LIMIT_MS = 1000;
constexpr DWORD PROMPT_MS = 300;

class CommitWake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), 100, 6, SHM_CREATE));
        ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
        ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    }
    // How long WaitForCommit took, with its result.
    DWORD TimedWait(HRESULT hrExpected) {
        const DWORD dwStart = GetTickCount();
        EXPECT_EQ(hrExpected, m_reader.WaitForCommit(m_evAbort));
        return GetTickCount() - dwStart;
    }

    const std::wstring m_name = TestChannelName();
    CSharedMemory m_writer;
    CSharedMemory m_reader;
    CAMEvent m_evAbort{TRUE};
};

TEST_F(CommitWake, OurWriterAnnouncesItInAReservedHeaderField) {
    RawSection raw = RawSection::Open(m_name);
    EXPECT_EQ(SHM_EXT_COMMIT_WAKE, raw.At<std::uint32_t>(4) & SHM_EXT_COMMIT_WAKE);
    ASSERT_EQ(S_OK, m_writer.Close());
    // A writer that takes over may give none; the readers' roll is theirs.
    EXPECT_EQ(0u, raw.At<std::uint32_t>(4) & ~SHM_EXT_READER_ROLL);
}

TEST_F(CommitWake, ACommitBetweenAPassAndTheWaitEndsTheWaitAtOnce) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    EXPECT_LT(TimedWait(S_OK), 50u);
    EXPECT_LT(TimedWait(S_OK), 50u); // no pass since: still a commit it has not looked at
    EXPECT_EQ(1, ReadPacketByte(m_reader));

    // Nothing new: the wait lasts until the next commit.
    std::thread writing([&] {
        Sleep(100);
        EXPECT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 2));
    });
    const DWORD dwWaited = TimedWait(S_OK);
    writing.join();
    EXPECT_GE(dwWaited, 80u);
    EXPECT_LT(dwWaited, PROMPT_MS);
    EXPECT_EQ(2, ReadPacketByte(m_reader));
}

TEST_F(CommitWake, AnIdleWaitEndsWithinItsBound) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    const DWORD dwWaited = TimedWait(S_OK);
    EXPECT_GE(dwWaited, WAKE_LIMIT_MS - 100);
    EXPECT_LT(dwWaited, WAKE_LIMIT_MS + 500);
}

TEST_F(CommitWake, AbortEndsTheWaitAtOnce) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    std::thread aborting([&] {
        Sleep(100);
        m_evAbort.Set();
    });
    const DWORD dwWaited = TimedWait(S_FALSE);
    aborting.join();
    EXPECT_GE(dwWaited, 80u);
    EXPECT_LT(dwWaited, PROMPT_MS);
    // Signalled before the wait: S_FALSE even with a commit waiting to be looked at.
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    EXPECT_LT(TimedWait(S_FALSE), 50u);
    EXPECT_EQ(E_INVALIDARG, m_reader.WaitForCommit(nullptr));
}

TEST_F(CommitWake, StopAndCloseWakeWaitingReaders) {
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    std::thread stopping([&] {
        Sleep(100);
        m_writer.SetStopped();
    });
    EXPECT_LT(TimedWait(S_OK), PROMPT_MS);
    stopping.join();
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    // The reader's own Close does not wait for the wait to time out.
    std::thread closing([&] {
        Sleep(100);
        m_reader.Close();
    });
    EXPECT_LT(TimedWait(S_OK), PROMPT_MS);
    closing.join();
    EXPECT_LT(TimedWait(S_OK), 50u); // closed: at once
}

// The readers the wake-up counts as waiting, as its section beside the channel holds them.
LONG WakeWaiters(const RawSection& wake) {
    return wake.At<std::int32_t>(4);
}

// A reader of another process ("wait": one empty pass, then waits until a packet comes), as far
// as its wait.
std::unique_ptr<dv_test::ChildProcess> StartWaitingReader(const std::wstring& name,
                                                          const RawSection& wake) {
    const LONG cBefore = WakeWaiters(wake);
    auto pReader = std::make_unique<dv_test::ChildProcess>(
        "channel_child", std::vector<std::wstring>{L"wait", name});
    EXPECT_EQ("waiting", pReader->ReadLine(20000));
    EXPECT_TRUE(WaitUntil([&] { return WakeWaiters(wake) == cBefore + 1; }));
    return pReader;
}

// A reader held while a commit takes it comes back after another reader has dropped the release
// made for it: its wait ends by its bound, and the place it gives up among the waiters is its
// own, not the other reader's, which the next commit wakes at once.
TEST_F(CommitWake, AReaderHeldThroughACommitLeavesTheOthersTheirPlaces) {
    const RawSection wake = RawSection::Open(m_name + L"Wake");
    ASSERT_TRUE(wake.IsValid());
    EXPECT_EQ(-1, ReadPacketByte(m_reader));
    const auto pHeld = StartWaitingReader(m_name, wake);
    ASSERT_TRUE(pHeld->Suspend());
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    EXPECT_EQ(1, ReadPacketByte(m_reader));
    // Held for most of its wait's bound, the rest to come after it is let go.
    Sleep(WAKE_LIMIT_MS * 7 / 10);
    DWORD dwWoken = 0;
    std::thread waiting([&] {
        EXPECT_EQ(S_OK, m_reader.WaitForCommit(m_evAbort));
        dwWoken = GetTickCount();
    });
    // Long enough for this reader to drop the held one's release as nobody's.
    Sleep(100);
    ASSERT_TRUE(pHeld->Resume());
    EXPECT_EQ("woke 1 1", pHeld->ReadLine(20000));
    const DWORD dwCommit = GetTickCount();
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 2));
    waiting.join();
    EXPECT_LT(dwWoken - dwCommit, PROMPT_MS) << "the commit woke this reader late";
}

// A reader held across two commits comes back to the release the second made for another
// reader: it leaves it to that reader, which wakes at once.
TEST_F(CommitWake, AReaderHeldAcrossTwoCommitsLeavesTheLaterReleaseToItsReader) {
    const RawSection wake = RawSection::Open(m_name + L"Wake");
    ASSERT_TRUE(wake.IsValid());
    const auto pHeld = StartWaitingReader(m_name, wake);
    ASSERT_TRUE(pHeld->Suspend());
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 1));
    const auto pLater = StartWaitingReader(m_name, wake);
    // Long enough for the later reader to drop the held one's release as nobody's.
    Sleep(100);
    ASSERT_TRUE(pLater->Suspend());
    ASSERT_TRUE(pHeld->Resume());
    ASSERT_EQ(S_OK, WritePacket(m_writer, ACQUIRE_NOWAIT, 10, 2));
    EXPECT_EQ("woke 1 1", pHeld->ReadLine(20000));
    const DWORD dwLetGo = GetTickCount();
    ASSERT_TRUE(pLater->Resume());
    EXPECT_EQ("woke 1 2", pLater->ReadLine(20000));
    EXPECT_LT(GetTickCount() - dwLetGo, PROMPT_MS) << "the later reader woke late";
}

TEST(CommitWakeProcesses, OneCommitWakesReadersInSeveralProcesses) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 100, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    std::vector<std::unique_ptr<dv_test::ChildProcess>> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(std::make_unique<dv_test::ChildProcess>(
            "channel_child", std::vector<std::wstring>{L"wait", name}));
        ASSERT_EQ("waiting", readers.back()->ReadLine(20000));
    }
    Sleep(200); // all of them well inside their waits
    const DWORD dwCommit = GetTickCount();
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_NOWAIT, 10, 7));
    for (auto& reader : readers) {
        // One wait, ended by the commit and not by its bound.
        EXPECT_EQ("woke 1 7", reader->ReadLine(20000));
        EXPECT_LT(GetTickCount() - dwCommit, PROMPT_MS);
    }
}

// A writer that follows the wire format alone gives no wake-up: the reader polls it.
TEST(CommitWakePlainWriter, IsReadWithinTenMilliseconds) {
    const std::wstring name = TestChannelName();
    PlainPeer writer = PlainPeer::CreateWriter(name, 100, 3, false);
    ASSERT_TRUE(writer.IsValid());
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    CAMEvent evAbort(TRUE);
    EXPECT_EQ(-1, ReadPacketByte(reader));
    DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
    EXPECT_LT(GetTickCount() - dwStart, 50u);

    std::thread writing([&] {
        Sleep(100);
        EXPECT_TRUE(writer.Write(10, 9, GetTickCount()));
    });
    dwStart = GetTickCount();
    int nGot = -1;
    int nWaits = 0;
    while ((nGot = ReadPacketByte(reader)) == -1 && GetTickCount() - dwStart < 5000) {
        EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
        ++nWaits;
    }
    const DWORD dwTook = GetTickCount() - dwStart;
    writing.join();
    EXPECT_EQ(9, nGot);
    EXPECT_LT(dwTook, 100u + 50u);
    EXPECT_GE(nWaits, 3); // it polled, about every 10 ms
}

} // namespace
