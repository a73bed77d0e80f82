// Our side objects hold whatever another process wrote into them. A wake-up section that counts
// a flood of waiters, or wake-up events set for nobody, keep a waiting reader from sleeping
// until the next commit no more than they did before; roll entries marked in use whose mutexes
// nobody holds count no reader out.
#include "ChannelTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr DWORD CHILD_START_MS = 20000;
// How long a reader's wait for our writer's next commit lasts at most.
constexpr DWORD WAIT_BOUND_MS = 1000;

struct Flood {
    const char* name;
    const wchar_t* pszWaiters;
    const wchar_t* pszEventsSet;
};

class WakeFlood : public ::testing::TestWithParam<Flood> {};

// A wait with nothing committed lasts its bound, as a wait that sleeps until a commit does, and
// still ends at once at the next commit.
TEST_P(WakeFlood, AWaitingReaderSleepsUntilACommitAsBefore) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 3, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 10, 1));
    ASSERT_EQ(1, ReadPacketByte(reader));

    dv_test::ChildProcess flood("channel_child",
                                {L"flood", name, GetParam().pszWaiters, GetParam().pszEventsSet});
    ASSERT_TRUE(flood.Started());
    ASSERT_EQ("flooded", flood.ReadLine(CHILD_START_MS));
    CAMEvent evAbort(TRUE);
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
    const DWORD dwWaited = GetTickCount() - dwStart;
    std::printf("a wait with nothing committed lasted %lu ms\n",
                static_cast<unsigned long>(dwWaited));
    EXPECT_GE(dwWaited, WAIT_BOUND_MS - 100);

    std::thread committer([&] {
        Sleep(200);
        WritePacket(writer, ACQUIRE_OVERWRITE, 10, 2);
    });
    const DWORD dwWaitStart = GetTickCount();
    EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
    const DWORD dwWoken = GetTickCount() - dwWaitStart;
    committer.join();
    EXPECT_LT(dwWoken, 600u);
    EXPECT_EQ(2, ReadPacketByte(reader));
}

INSTANTIATE_TEST_SUITE_P(SideObjects, WakeFlood,
                         ::testing::Values(Flood{"HugeWaiterCount", L"1000000", L"0"},
                                           Flood{"EventsSetForNobody", L"0", L"1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries another process marked as readers, whose mutexes it never took, while it runs: the
// parties that look at the roll leave ReaderCount as it is, so every packet stays owed to the
// one reader there is.
TEST(ReaderRollForgery, EntriesWhoseMutexesNobodyHoldsCountNoReaderOut) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 3, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    dv_test::ChildProcess forger("channel_child", {L"forge", name, L"1", L"3"});
    ASSERT_TRUE(forger.Started());
    ASSERT_EQ("forged", forger.ReadLine(CHILD_START_MS));

    // Each party looks at the roll at most every 100 ms: the writes go on long enough for
    // both to look several times.
    for (int k = 1; k <= 5; ++k) {
        Sleep(120);
        ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 10, static_cast<BYTE>(k)));
        EXPECT_EQ(k, ReadPacketByte(reader)) << "packet " << k;
    }
    EXPECT_EQ(1, writer.GetReaderCount());
}

} // namespace
