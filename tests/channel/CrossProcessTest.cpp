// Writer and readers in separate processes, and a party that dies holding a channel mutex.
#include "ChannelTestSupport.h"
#include "tests/channel/PacketPattern.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Runs the channel between separate processes. A test starts channel_child with a mode word and
// its arguments, waits for the word the child prints once it is set up, and then drives the
// channel from this process. The first test sends a fixed run of packets to three readers of
// different speeds and checks their final word and exit code. The second kills a child that holds
// a named mutex and checks that writer and reader carry on.
constexpr DWORD CHILD_START_MS = 20000;

// Starts a child and returns it once it reported ready (its first word).
std::unique_ptr<dv_test::ChildProcess> StartChild(const std::vector<std::wstring>& arguments,
                                                  const std::string& ready) {
    auto child = std::make_unique<dv_test::ChildProcess>("channel_child", arguments);
    EXPECT_TRUE(child->Started());
    EXPECT_EQ(ready, child->ReadLine(CHILD_START_MS));
    return child;
}

TEST(CrossProcess, EveryAttachedReaderGetsEveryPacketInOrder) {
    const std::wstring name = TestChannelName();
    constexpr int PACKETS = 60;
    TestAudioType type;
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.SetMediaType(type.Get()));
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 4410, 6, SHM_CREATE));
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());

    // Readers of different speeds.
    const wchar_t* delays[] = {L"0", L"1", L"4"};
    std::vector<std::unique_ptr<dv_test::ChildProcess>> readers;
    for (const wchar_t* delay : delays) {
        readers.push_back(StartChild({L"read", name, std::to_wstring(PACKETS), delay}, "ready"));
    }
    ASSERT_EQ(3, writer.GetReaderCount());
    // 60 packets through 6 slots reuse the slots about ten times, so the run depends on the
    // readers, the slowest included, giving slots back.
    for (int k = 0; k < PACKETS; ++k) {
        ASSERT_TRUE(WritePatternPacket(writer, k)) << "packet " << k;
    }
    for (auto& reader : readers) {
        EXPECT_EQ("done", reader->ReadLine(30000));
        // 99 is not the expected code, so a Wait that leaves dwExit untouched cannot pass for a
        // clean exit.
        DWORD dwExit = 99;
        EXPECT_TRUE(reader->Wait(10000, &dwExit));
        EXPECT_EQ(0u, dwExit);
    }
    EXPECT_TRUE(WaitUntil([&] { return writer.GetReaderCount() == 0; }));
    EXPECT_FALSE(writer.HasReadableSlot());
}

TEST(CrossProcess, MutexOfAPartyThatDiedIsTakenOverAndFreed) {
    const std::wstring name = TestChannelName();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 3, SHM_CREATE));
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    for (const wchar_t* mutex : {L"Mutex", L"MutexStream1"}) {
        auto holder = StartChild({L"hold", FullName(name) + mutex}, "locked");
        // A killed process does not reach its own release, so Windows marks the mutex abandoned.
        holder->Kill();
        const DWORD dwKilled = GetTickCount();
        // The channel goes on: the abandoned mutex is owned by the next waiter, which frees it.
        EXPECT_EQ(S_OK, WritePacket(writer, ACQUIRE_NOWAIT, 5, 1)) << "after " << mutex;
        // Unsigned subtraction stays right when the tick count wraps.
        EXPECT_LT(GetTickCount() - dwKilled, 500u) << mutex;
        EXPECT_EQ(1, writer.GetReaderCount());
        EXPECT_TRUE(reader.HasReadableSlot());
        EXPECT_EQ(S_OK, reader.DiscardReadableSlots());
        EXPECT_TRUE(writer.HasFreeSlot());
        CAMMutex again((FullName(name) + mutex).c_str());
        ASSERT_TRUE(again.Lock()) << mutex;
        again.Unlock();
    }
}

} // namespace
