// Our side objects hold whatever another process wrote into them. A wake-up section that counts
// a flood of waiters, or a semaphore released for nobody, costs a waiting reader no more than
// polling; roll entries marked in use whose mutexes nobody holds count no reader out.
#include "ChannelTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

constexpr DWORD CHILD_START_MS = 20000;
// A wait with nothing committed lasts about a second; polling in it looks about 100 times.
constexpr LONG MOST_RELEASES_TAKEN_IN_A_WAIT = 500;

// The semaphore's count, looked at by a release and its taking back.
LONG SemaphoreCount(HANDLE hSemaphore) {
    LONG lBefore = -1;
    if (!ReleaseSemaphore(hSemaphore, 1, &lBefore)) {
        return -1;
    }
    WaitForSingleObject(hSemaphore, 0);
    return lBefore;
}

struct Flood {
    const wchar_t* pszWaiters;
    const wchar_t* pszReleases;
};

class WakeFlood : public ::testing::TestWithParam<Flood> {};

TEST_P(WakeFlood, AWaitingReaderTakesNoMoreThanPollingWouldAndStillWakesAtACommit) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 3, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    HANDLE hSemaphore =
        CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, (FullName(name) + L"WakeSemaphore").c_str());
    ASSERT_NE(nullptr, hSemaphore);

    dv_test::ChildProcess flood("channel_child",
                                {L"flood", name, GetParam().pszWaiters, GetParam().pszReleases});
    ASSERT_TRUE(flood.Started());
    ASSERT_EQ("flooded", flood.ReadLine(CHILD_START_MS));
    // The commit wakes the waiters the section counts.
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 10, 1));
    ASSERT_EQ(1, ReadPacketByte(reader));

    CAMEvent evAbort(TRUE);
    const LONG lBefore = SemaphoreCount(hSemaphore);
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_OK, reader.WaitForCommit(evAbort));
    const DWORD dwWaited = GetTickCount() - dwStart;
    const LONG lTaken = lBefore - SemaphoreCount(hSemaphore);
    std::printf("a wait of %lu ms took %ld of %ld releases\n", static_cast<unsigned long>(dwWaited),
                static_cast<long>(lTaken), static_cast<long>(lBefore));
    EXPECT_LT(lTaken, MOST_RELEASES_TAKEN_IN_A_WAIT);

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
    CloseHandle(hSemaphore);
}

INSTANTIATE_TEST_SUITE_P(SideObjects, WakeFlood,
                         ::testing::Values(Flood{L"1000000", L"0"}, Flood{L"0", L"100000"}),
                         [](const auto& info) {
                             return info.index == 0 ? "HugeWaiterCount"
                                                    : "SemaphoreReleasedAheadOfTime";
                         });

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
