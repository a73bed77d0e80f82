// A writer process that ends without a Close: our readers learn it is gone, leave the section so
// that a new writer can make it, and follow that writer; a plain writer is never guessed about.
#include "ChannelTestSupport.h"
#include "PlainPeer.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr DWORD CHILD_START_MS = 20000;
constexpr DWORD READERS_LEARN_MS = 2000;
constexpr DWORD NEW_WRITER_MS = 3000;

DWORD SampleRate(CSharedMemory& channel) {
    AM_MEDIA_TYPE* pmt = nullptr;
    if (channel.GetMediaType(&pmt) != S_OK) {
        return 0;
    }
    const DWORD dwRate = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat)->nSamplesPerSec;
    DeleteMediaType(pmt);
    return dwRate;
}

// A recorder's idle pass, as the source makes it: a wait for the next commit, a read, and a
// look at the stopped bit when nothing came. Returns the packet's first byte, -1 for none.
int RecorderPass(CSharedMemory& reader, HANDLE hAbort) {
    reader.WaitForCommit(hAbort);
    const int nByte = ReadPacketByte(reader);
    if (nByte < 0 && reader.IsStopped()) {
        reader.Close();
    }
    return nByte;
}

// Reads from the channel until it is open and a packet came, within dwTimeoutMs.
bool AttachAndRead(CSharedMemory& reader, const std::wstring& name, HANDLE hAbort,
                   DWORD dwTimeoutMs) {
    return WaitUntil(
        [&] {
            if (!reader.IsOpen() && reader.OpenExisting(name.c_str()) != S_OK) {
                return false;
            }
            return RecorderPass(reader, hAbort) >= 0;
        },
        dwTimeoutMs);
}

TEST(WriterCrash, ReadersLeaveAKilledWriterAndFollowTheNextOne) {
    const std::wstring name = TestChannelName();
    CAMEvent evAbort(TRUE);
    dv_test::ChildProcess player("channel_child", {L"play", name, L"44100"});
    ASSERT_TRUE(player.Started());
    ASSERT_EQ("writing", player.ReadLine(CHILD_START_MS));
    // Two recorders, as two capture programs would be.
    CSharedMemory readers[2];
    for (CSharedMemory& reader : readers) {
        ASSERT_TRUE(AttachAndRead(reader, name, evAbort, 5000));
        EXPECT_EQ(44100u, SampleRate(reader));
        EXPECT_FALSE(reader.IsStopped());
    }

    player.Kill();
    const DWORD dwKilled = GetTickCount();
    // Each recorder on a thread of its own, as in its own program.
    DWORD dwLeft[2] = {INFINITE, INFINITE};
    std::vector<std::thread> recorders;
    for (int r = 0; r < 2; ++r) {
        recorders.emplace_back([&, r] {
            if (WaitUntil(
                    [&] {
                        RecorderPass(readers[r], evAbort);
                        return !readers[r].IsOpen();
                    },
                    READERS_LEARN_MS)) {
                dwLeft[r] = GetTickCount() - dwKilled;
            }
        });
    }
    for (std::thread& recorder : recorders) {
        recorder.join();
    }
    ASSERT_LE(dwLeft[0], READERS_LEARN_MS);
    ASSERT_LE(dwLeft[1], READERS_LEARN_MS);
    const DWORD dwLearnt = std::max(dwLeft[0], dwLeft[1]);

    // A new player with another format.
    TestAudioType type;
    reinterpret_cast<WAVEFORMATEX*>(type.Get()->pbFormat)->nSamplesPerSec = 48000;
    CSharedMemory writer;
    ASSERT_EQ(S_OK, writer.SetMediaType(type.Get()));
    ASSERT_TRUE(WaitUntil([&] { return writer.Open(name.c_str(), 480, 6, SHM_CREATE) == S_OK; },
                          NEW_WRITER_MS - (GetTickCount() - dwKilled)));
    const DWORD dwCreated = GetTickCount() - dwKilled;
    ASSERT_EQ(S_OK, writer.SetMultiReader(1));
    ASSERT_EQ(S_OK, writer.ClearStopped());
    for (CSharedMemory& reader : readers) {
        ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
        EXPECT_EQ(48000u, SampleRate(reader));
    }
    ASSERT_EQ(S_OK, WritePacket(writer, ACQUIRE_OVERWRITE, 100, 7));
    for (CSharedMemory& reader : readers) {
        EXPECT_EQ(7, ReadPacketByte(reader));
    }
    std::printf("readers left after %lu ms, new writer after %lu ms\n",
                static_cast<unsigned long>(dwLearnt), static_cast<unsigned long>(dwCreated));
}

TEST(WriterCrash, ALiveWriterOrOneThatAnnouncedNothingIsNotTakenForGone) {
    const std::wstring name = TestChannelName();
    {
        CSharedMemory writer;
        ASSERT_EQ(S_OK, writer.Open(name.c_str(), 64, 3, SHM_CREATE));
        ASSERT_EQ(S_OK, writer.ClearStopped());
        RawSection raw = RawSection::Open(name);
        EXPECT_EQ(SHM_EXT_WRITER_PRESENCE, raw.At<std::uint32_t>(4) & SHM_EXT_WRITER_PRESENCE);
        CSharedMemory reader;
        ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
        EXPECT_FALSE(reader.IsStopped());
        EXPECT_TRUE(reader.IsWriterPresent());
        ASSERT_EQ(S_OK, writer.Close());
        EXPECT_EQ(0u, raw.At<std::uint32_t>(4) & ~SHM_EXT_READER_ROLL);
        EXPECT_TRUE(reader.IsStopped());
        EXPECT_FALSE(reader.IsWriterPresent());
    }
    // A plain writer holds no presence mutex: nobody holding it tells nothing about it.
    PlainPeer plain = PlainPeer::CreateWriter(name, 64, 3, false);
    ASSERT_TRUE(plain.IsValid());
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(name.c_str()));
    EXPECT_TRUE(reader.IsWriterPresent());
    EXPECT_TRUE(plain.Write(10, 1, GetTickCount()));
    EXPECT_TRUE(reader.IsWriterPresent());
}

} // namespace
