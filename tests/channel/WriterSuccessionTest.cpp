// A new writer at the joint between two writers: a section whose writer has gone is made again
// once its readers leave it, a writer still there is refused at once, and the readers of ours
// that look for the channel are waited for before the first packet, so that they read it. A
// writer that knows only the wire format gives no sign of life: our readers leave it when it
// has fallen silent, and come back only at a commit of its own.
#include "tests/channel/ChannelTestSupport.h"
#include "tests/channel/PlainPeer.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr HRESULT HR_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7L);
constexpr HRESULT HR_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002L);
constexpr DWORD CHILD_START_MS = 20000;
constexpr LONGLONG PACKET_BYTES = 1764;

// A reader of ours as the card's source runs one, on a thread of its own: it listens for the
// channel, reads every packet that comes and leaves a section its writer has deserted.
class FollowingReader {
public:
    explicit FollowingReader(const std::wstring& name)
        : m_name(name), m_evAbort(TRUE), m_thread([this] { Run(); }) {}
    ~FollowingReader() {
        m_evAbort.Set();
        m_thread.join();
    }
    LONG Packets() const { return m_cPackets; }
    bool IsAttached() const { return m_bAttached; }

private:
    void Run() {
        while (!m_evAbort.Check()) {
            if (!m_reader.IsOpen()) {
                m_reader.Listen(m_name.c_str());
                if (FAILED(m_reader.OpenExisting(m_name.c_str()))) {
                    m_reader.WaitForChannel(m_evAbort, 100);
                }
                m_bAttached = m_reader.IsOpen() != FALSE;
                continue;
            }
            CSharedStream* pSlot = nullptr;
            if (m_reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
                pSlot->Release();
                ++m_cPackets;
            } else if (m_reader.IsDeserted()) {
                m_reader.Close();
                m_bAttached = false;
            } else {
                m_reader.WaitForCommit(m_evAbort);
            }
        }
    }

    std::wstring m_name;
    CSharedMemory m_reader;
    CAMEvent m_evAbort;
    std::atomic<LONG> m_cPackets{0};
    std::atomic<bool> m_bAttached{false};
    std::thread m_thread;
};

class WriterSuccession : public ::testing::Test {
protected:
    HRESULT Create(CSharedMemory& writer, DWORD dwMaxWaitMs, HANDLE hCancel = nullptr) {
        writer.SetMediaType(m_type.Get());
        const DWORD dwStart = GetTickCount();
        const HRESULT hr =
            writer.CreateWhenFree(m_name.c_str(), PACKET_BYTES, 6, dwMaxWaitMs, hCancel);
        m_dwTookMs = GetTickCount() - dwStart;
        return hr;
    }
    void Commit(CSharedMemory& writer) {
        CSharedStream* pSlot = nullptr;
        ASSERT_EQ(S_OK, writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE));
        const BYTE data[16] = {};
        pSlot->Write(data, sizeof data, nullptr);
        pSlot->Release();
    }

    std::wstring m_name = TestChannelName();
    TestAudioType m_type;
    DWORD m_dwTookMs = 0;
};

TEST_F(WriterSuccession, AWriterStillThereIsRefusedAtOnce) {
    CSharedMemory first;
    ASSERT_EQ(S_OK, Create(first, 0));
    CSharedMemory second;
    EXPECT_EQ(HR_ALREADY_EXISTS, Create(second, 2000));
    EXPECT_LT(m_dwTookMs, 1000u);
    EXPECT_FALSE(second.IsOpen());
}

// How the writer before goes, and how many readers of ours follow it to the next.
struct SuccessionCase {
    const char* name;
    bool bKilled; // else it closes
    int nReaders;
};

// The readers leave at once and join no section whose writer has gone, so the last of them to
// leave lets the next writer make the channel.
TEST_F(WriterSuccession, ASectionWhoseWriterHasGoneIsMadeAgainOnceOurReadersLeaveIt) {
    const SuccessionCase cases[] = {
        {"closed, one reader", false, 1},
        {"closed, two readers", false, 2},
        {"closed, six readers", false, 6},
        {"killed, two readers", true, 2},
    };
    for (const SuccessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSharedMemory first;
        std::unique_ptr<dv_test::ChildProcess> player;
        if (c.bKilled) {
            player.reset(new dv_test::ChildProcess("channel_child", {L"play", m_name, L"44100"}));
            ASSERT_EQ("writing", player->ReadLine(CHILD_START_MS));
        } else {
            ASSERT_EQ(S_OK, Create(first, 0));
            ASSERT_EQ(S_OK, first.SetMultiReader(1));
        }
        std::vector<std::unique_ptr<FollowingReader>> readers;
        for (int i = 0; i < c.nReaders; ++i) {
            readers.push_back(std::make_unique<FollowingReader>(m_name));
        }
        for (const auto& reader : readers) {
            ASSERT_TRUE(WaitUntil([&] { return reader->IsAttached(); }));
        }
        if (c.bKilled) {
            player->Kill();
        } else {
            first.Close();
        }
        CSharedMemory second;
        EXPECT_EQ(S_OK, Create(second, 2000));
        std::printf("%s: the next writer made the channel %lu ms after the last one had gone\n",
                    c.name, static_cast<unsigned long>(m_dwTookMs));
        // The fault this guards against is the sink's two-second wait for a reader that stays;
        // six readers leaving under Wine on a loaded machine have taken up to about 550 ms.
        EXPECT_LT(m_dwTookMs, 1000u);
        EXPECT_TRUE(second.IsWriter());
    }
}

// A reader that looks while readers still hold the section of a writer that has gone finds no
// channel: that section has nothing to give it but a format nobody plays.
TEST_F(WriterSuccession, ASectionWhoseWriterHasGoneIsJoinedByNoNewReader) {
    for (const bool bKilled : {false, true}) {
        SCOPED_TRACE(bKilled ? "killed" : "closed");
        CSharedMemory first;
        std::unique_ptr<dv_test::ChildProcess> player;
        if (bKilled) {
            player.reset(new dv_test::ChildProcess("channel_child", {L"play", m_name, L"44100"}));
            ASSERT_EQ("writing", player->ReadLine(CHILD_START_MS));
        } else {
            ASSERT_EQ(S_OK, Create(first, 0));
            ASSERT_EQ(S_OK, first.SetMultiReader(1));
        }
        CSharedMemory stays;
        ASSERT_EQ(S_OK, stays.OpenExisting(m_name.c_str()));
        CSharedMemory looks;
        ASSERT_EQ(S_OK, looks.OpenExisting(m_name.c_str()));
        ASSERT_EQ(S_OK, looks.Close());
        if (bKilled) {
            player->Kill();
        } else {
            first.Close();
        }
        EXPECT_EQ(HR_FILE_NOT_FOUND, looks.OpenExisting(m_name.c_str()));
        EXPECT_FALSE(looks.IsOpen());
        EXPECT_EQ(1, stays.GetReaderCount());
    }
}

TEST_F(WriterSuccession, ASectionWhosePlainWriterWasKilledIsMadeAgainOnceOurReadersFindItSilent) {
    dv_test::ChildProcess player("channel_child", {L"plainplay", m_name});
    ASSERT_TRUE(player.Started());
    FollowingReader reader(m_name);
    ASSERT_EQ("writing", player.ReadLine(CHILD_START_MS));
    ASSERT_TRUE(WaitUntil([&] { return reader.Packets() > 5; }));
    player.Kill();
    const DWORD dwKilled = GetTickCount();
    CSharedMemory second;
    ASSERT_EQ(S_OK, Create(second, 2000));
    std::printf("the next writer made the channel %lu ms after the plain writer was killed\n",
                static_cast<unsigned long>(GetTickCount() - dwKilled));
    ASSERT_TRUE(WaitUntil([&] { return reader.IsAttached(); }));
    const LONG cBefore = reader.Packets();
    Commit(second);
    EXPECT_TRUE(WaitUntil([&] { return reader.Packets() > cBefore; }));
}

// A plain writer that pauses without stopping looks the same as a dead one: the reader leaves
// after a few seconds, the section stays while its writer holds it, and the reader joins it
// again at the writer's next commit, owed every packet committed while it was away, that one
// first; no slot is left owed to nobody, so the writer, which takes only empty slots, goes on.
TEST_F(WriterSuccession, AReaderLeavesASilentPlainWriterAndComesBackAtItsNextCommit) {
    for (const bool bMultiReader : {false, true}) {
        SCOPED_TRACE(bMultiReader ? "every reader owed every packet" : "one reader");
        PlainPeer plain = PlainPeer::CreateWriter(m_name, 64, 3, bMultiReader);
        ASSERT_TRUE(plain.IsValid());
        plain.MarkRunning();
        CSharedMemory reader;
        // A reader that came and went empties the slots that the multi-reader flag marked owed,
        // so that this writer, which takes only empty slots, can write.
        ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
        ASSERT_EQ(S_OK, reader.Close());
        ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
        WaitForNextTick();
        ASSERT_TRUE(plain.Write(10, 1, GetTickCount()));
        ASSERT_EQ(1, ReadPacketByte(reader));
        const DWORD dwLastCommit = GetTickCount();
        ASSERT_TRUE(WaitUntil(
            [&] {
                ReadPacketByte(reader);
                return reader.IsDeserted() != FALSE;
            },
            10000));
        const DWORD dwSilentMs = GetTickCount() - dwLastCommit;
        std::printf("the reader left a silent plain writer after %lu ms\n",
                    static_cast<unsigned long>(dwSilentMs));
        EXPECT_GE(dwSilentMs, 2900u);
        ASSERT_EQ(S_OK, reader.Close());
        EXPECT_EQ(0, plain.ReaderCount());
        EXPECT_EQ(HR_FILE_NOT_FOUND, reader.OpenExisting(m_name.c_str()));

        WaitForNextTick();
        ASSERT_TRUE(plain.Write(10, 2, GetTickCount()));
        ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
        EXPECT_FALSE(reader.IsDeserted());
        WaitForNextTick();
        ASSERT_TRUE(plain.Write(10, 3, GetTickCount()));
        EXPECT_EQ(2, ReadPacketByte(reader));
        EXPECT_EQ(3, ReadPacketByte(reader));
        for (BYTE b = 4; b < 10; ++b) {
            WaitForNextTick();
            ASSERT_TRUE(plain.Write(10, b, GetTickCount())) << "no empty slot for packet " << +b;
            EXPECT_EQ(b, ReadPacketByte(reader));
        }
    }
}

// The section left has gone: a new one, whatever it looks like, is joined before its first commit.
TEST_F(WriterSuccession, ASectionMadeAfterTheSilentOneWentIsJoinedAtOnce) {
    auto plain = std::make_unique<PlainPeer>(PlainPeer::CreateWriter(m_name, 64, 3, false));
    ASSERT_TRUE(plain->IsValid());
    plain->MarkRunning();
    CSharedMemory reader;
    ASSERT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
    ASSERT_TRUE(WaitUntil([&] { return reader.IsDeserted() != FALSE; }, 10000));
    ASSERT_EQ(S_OK, reader.Close());
    EXPECT_EQ(HR_FILE_NOT_FOUND, reader.OpenExisting(m_name.c_str()));
    plain.reset();
    EXPECT_EQ(HR_FILE_NOT_FOUND, reader.OpenExisting(m_name.c_str()));
    PlainPeer next = PlainPeer::CreateWriter(m_name, 64, 3, false);
    ASSERT_TRUE(next.IsValid());
    next.MarkRunning();
    EXPECT_EQ(S_OK, reader.OpenExisting(m_name.c_str()));
}

// A reader that never leaves (one that follows the wire format alone) holds the section for
// good: the creation gives up after its wait, or at once when it is cancelled.
TEST_F(WriterSuccession, AReaderThatNeverLeavesEndsTheWaitWhenItIsUpOrCancelled) {
    CSharedMemory first;
    ASSERT_EQ(S_OK, Create(first, 0));
    CSharedMemory stays;
    ASSERT_EQ(S_OK, stays.OpenExisting(m_name.c_str()));
    first.Close();

    CSharedMemory second;
    EXPECT_EQ(HR_ALREADY_EXISTS, Create(second, 300));
    EXPECT_GE(m_dwTookMs, 300u);
    EXPECT_LT(m_dwTookMs, 1300u);
    EXPECT_FALSE(second.IsOpen());

    CAMEvent evCancel(TRUE);
    std::thread cancel([&] {
        Sleep(100);
        evCancel.Set();
    });
    EXPECT_EQ(HR_ALREADY_EXISTS, Create(second, 10000, evCancel));
    cancel.join();
    EXPECT_LT(m_dwTookMs, 1100u);
}

struct ListenerCase {
    const char* name;
    DWORD dwLookAgoMs; // how long before the section was made the listener looked last
    bool bReads;       // it joins and reads, as the card's source does
    HRESULT hrWait;
    // Not 0: the listener's look as its roll entry tells it is made this much older (wrapping as
    // the tick count does) than it was.
    DWORD dwStampedOlderMs;
};

// The stamp of the only listener's last look on the roll of the channel.
void StampLook(const std::wstring& name, DWORD dwOlderMs) {
    RawSection roll = RawSection::Open(name + SHM_READER_ROLL_SUFFIX);
    ASSERT_TRUE(roll.IsValid());
    for (int k = 0; k < SHM_MAX_ROLL_READERS; ++k) {
        const LONGLONG entry = k * static_cast<LONGLONG>(sizeof(ReaderRollEntry));
        if (roll.At<std::uint32_t>(entry + offsetof(ReaderRollEntry, InUse)) & ROLL_LISTENING) {
            const std::uint32_t dwLook =
                roll.At<std::uint32_t>(entry + offsetof(ReaderRollEntry, LookTick));
            roll.Put<std::uint32_t>(entry + offsetof(ReaderRollEntry, LookTick),
                                    (dwLook - dwOlderMs) | 1);
            return;
        }
    }
    ADD_FAILURE() << "no listener on the roll";
}

// Every listener that looked lately is waited for until it reads; one that looked long ago, or
// whose process ended, is not. A look's age is a distance back from now: one from more than 2^31
// ms ago, or stamped ahead of the clock, is old.
TEST_F(WriterSuccession, TheFirstPacketWaitsForTheListenersThatLookedLately) {
    const ListenerCase cases[] = {
        {"one that reads", 0, true, S_OK, 0},
        {"one that looks and never reads", 0, false, S_FALSE, 0},
        {"one that looked long ago", 700, false, S_OK, 0},
        {"one that looked 25 days ago", 0, false, S_OK, 0x80000000UL + 1000},
        {"one whose look is stamped ahead of the clock", 0, false, S_OK, DWORD{0} - 60000},
    };
    for (const ListenerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FollowingReader> reader;
        CSharedMemory looker;
        if (c.bReads) {
            reader = std::make_unique<FollowingReader>(m_name);
            Sleep(50);
        } else {
            ASSERT_EQ(S_OK, looker.Listen(m_name.c_str()));
            EXPECT_NE(S_OK, looker.OpenExisting(m_name.c_str()));
            Sleep(c.dwLookAgoMs);
            if (c.dwStampedOlderMs != 0) {
                StampLook(m_name, c.dwStampedOlderMs);
            }
        }
        CSharedMemory writer;
        ASSERT_EQ(S_OK, Create(writer, 0));
        ASSERT_EQ(S_OK, writer.SetMultiReader(1));
        const DWORD dwStart = GetTickCount();
        EXPECT_EQ(c.hrWait, writer.WaitForListeners(400, nullptr));
        const DWORD dwWaited = GetTickCount() - dwStart;
        std::printf("%s: the writer waited %lu ms\n", c.name, static_cast<unsigned long>(dwWaited));
        if (c.hrWait == S_FALSE) {
            EXPECT_GE(dwWaited, 400u);
        }
        if (c.bReads) {
            // The first packet is owed to the listener that was waited for.
            Commit(writer);
            EXPECT_TRUE(WaitUntil([&] { return reader->Packets() == 1; }));
        }
    }
}

TEST_F(WriterSuccession, AListenerWhoseProcessEndedIsNotWaitedFor) {
    dv_test::ChildProcess listener("channel_child", {L"listen", m_name});
    ASSERT_TRUE(listener.Started());
    ASSERT_EQ("listening", listener.ReadLine(CHILD_START_MS));
    listener.Kill();
    CSharedMemory writer;
    ASSERT_EQ(S_OK, Create(writer, 0));
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_OK, writer.WaitForListeners(2000, nullptr));
    EXPECT_LT(GetTickCount() - dwStart, 1000u);
}

TEST_F(WriterSuccession, ACancelEndsTheWaitForListenersAtOnce) {
    CSharedMemory looker;
    ASSERT_EQ(S_OK, looker.Listen(m_name.c_str()));
    CSharedMemory writer;
    ASSERT_EQ(S_OK, Create(writer, 0));
    CAMEvent evCancel(TRUE);
    evCancel.Set();
    const DWORD dwStart = GetTickCount();
    EXPECT_EQ(S_FALSE, writer.WaitForListeners(5000, evCancel));
    EXPECT_LT(GetTickCount() - dwStart, 1000u);
}

} // namespace
