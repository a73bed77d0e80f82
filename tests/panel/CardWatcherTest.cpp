// The panel's watcher on a channel of its own: nothing plays, a player with recorders, levels
// from the packets committed since the last look (and never again), a player that stops and
// one that ends, the next player's section, and a header locked by someone else; all without
// becoming a reader or taking a packet from one, and without keeping the next player out.
#include "panel/model/CCardWatcher.h"

#include "channel/CSharedMemory.h"
#include "convert/CSampleCodec.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UniqueName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr LONGLONG kPacket = 1764;       // 10 ms of the format
constexpr LONGLONG kPacketTime = 100000; // 10 ms in 100-ns units

class CardWatcherTest : public ::testing::Test {
protected:
    void Create() {
        CreateWriter();
        ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    }

    void CreateWriter() {
        CMediaType mt;
        ASSERT_EQ(S_OK, m_format.ToMediaType(&mt));
        ASSERT_EQ(S_OK, m_writer.SetMediaType(&mt));
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), kPacket, 6, SHM_CREATE));
        ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
    }

    // The next packet of the stream: a 900 Hz sine of that amplitude in both channels, nine
    // whole periods.
    void WritePacket(double amplitude) {
        const CSampleCodec codec(m_format);
        std::vector<BYTE> data(kPacket);
        for (LONGLONG i = 0; i < kPacket / 4; ++i) {
            const double v = amplitude * std::sin(2 * 3.14159265358979 * (i % 49) / 49.0);
            codec.Encode(v, &data[i * 4], 0);
            codec.Encode(v, &data[i * 4], 1);
        }
        CSharedStream* pSlot = nullptr;
        ASSERT_EQ(S_OK, m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE));
        UINT cbWritten = 0;
        pSlot->Write(data.data(), static_cast<UINT>(data.size()), &cbWritten);
        pSlot->SetTime(m_rtNext, m_rtNext + kPacketTime);
        pSlot->Release();
        m_rtNext += kPacketTime;
    }

    // How many packets the recorder gets from now on.
    int ReadAll() {
        int n = 0;
        CSharedStream* pSlot = nullptr;
        while (m_reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
            pSlot->Release();
            ++n;
        }
        return n;
    }

    CWaveFormat m_format = CWaveFormat::Make(44100, 2, 16, false);
    const std::wstring m_name = dv_test::UniqueName(L"PanelTest");
    CCardWatcher m_watcher{L"X64" + m_name};
    CSharedMemory m_writer;
    CSharedMemory m_reader;
    REFERENCE_TIME m_rtNext = 0;
};

TEST_F(CardWatcherTest, NoStreamShowsThatNothingPlaysWithoutAMeter) {
    const CCardState& state = m_watcher.Refresh(GetTickCount());
    EXPECT_EQ(CCardState::Player::None, state.player);
    EXPECT_EQ(L"Nothing plays", state.PlayerText());
    EXPECT_EQ(L"-", state.FormatText());
    EXPECT_EQ(L"-", state.PlayedText());
    EXPECT_EQ(L"no recorder", state.RecordersText());
    EXPECT_TRUE(state.levels.empty());
}

TEST_F(CardWatcherTest, APlayerShowsItsFormatTimeRecordersAndLevelsAndTheRecorderGetsEverything) {
    Create();
    for (int i = 0; i < 3; ++i) {
        WritePacket(0.5);
    }
    const CCardState& state = m_watcher.Refresh(GetTickCount());
    EXPECT_EQ(CCardState::Player::Playing, state.player);
    EXPECT_EQ(L"Playing", state.PlayerText());
    EXPECT_EQ(L"16-bit PCM, 44100 Hz, stereo", state.FormatText());
    EXPECT_EQ(3 * kPacketTime, state.rtPlayed) << "the stream time of the last packet";
    EXPECT_EQ(L"1 recorder", state.RecordersText());
    ASSERT_EQ(2u, state.levels.size());
    for (const ChannelLevel& level : state.levels) {
        EXPECT_NEAR(-6.02, level.peakDb, 0.05);
        EXPECT_NEAR(-9.03, level.rmsDb, 0.05);
    }
    EXPECT_EQ(1, m_writer.GetReaderCount()) << "the panel is no reader";
    EXPECT_EQ(3, ReadAll()) << "the panel took no packet from the recorder";
}

// Once metered, a packet stays in its slot (read or not) until the slot is written again: the
// next looks must not meter it again, and meter only what came since.
TEST_F(CardWatcherTest, EachPacketIsMeteredOnceAndOnlyNewOnesMoveTheLevels) {
    Create();
    DWORD dwNow = GetTickCount();
    WritePacket(1.0);
    EXPECT_NEAR(0.0, m_watcher.Refresh(dwNow).levels[0].peakDb, 0.05);
    EXPECT_EQ(1, ReadAll());
    dwNow += 100;
    const CCardState& state = m_watcher.Refresh(dwNow);
    EXPECT_TRUE(std::isinf(state.levels[0].peakDb)) << state.levels[0].peakDb;
    EXPECT_NEAR(0.0, state.levels[0].holdDb, 0.05) << "the peak is held";
    WritePacket(0.1);
    dwNow += 100;
    EXPECT_NEAR(-20.0, m_watcher.Refresh(dwNow).levels[0].peakDb, 0.05);
}

TEST_F(CardWatcherTest, AStoppedPlayerThenOneThatEndsThenNoStream) {
    Create();
    WritePacket(1.0);
    DWORD dwNow = GetTickCount();
    m_watcher.Refresh(dwNow);
    ASSERT_EQ(S_OK, m_writer.SetStopped());
    const CCardState& state = m_watcher.Refresh(dwNow += 100);
    EXPECT_EQ(L"A player is connected, stopped", state.PlayerText());
    EXPECT_EQ(L"0:00", state.PlayedText());

    ASSERT_EQ(S_OK, m_writer.Close());
    m_watcher.Refresh(dwNow += 100);
    EXPECT_EQ(CCardState::Player::Gone, state.player);
    EXPECT_EQ(L"Nothing plays: the last player has gone", state.PlayerText());
    EXPECT_EQ(L"1 recorder", state.RecordersText()) << "the recorder still holds the stream";
    EXPECT_EQ(L"-", state.PlayedText());
    ASSERT_EQ(2u, state.levels.size());
    EXPECT_TRUE(std::isinf(state.levels[0].peakDb));
    m_watcher.Refresh(dwNow += CLevelMeter::HOLD_MS + 5000);
    EXPECT_LT(state.levels[0].holdDb, -60.0) << "the hold fell off the meter";

    ASSERT_EQ(S_OK, m_reader.Close());
    m_watcher.Refresh(dwNow += 100);
    EXPECT_EQ(CCardState::Player::None, state.player);
    EXPECT_TRUE(state.levels.empty());
}

// The section stays open between looks, yet the counts shown are the header's of each moment
// and never count the panel: recorders come and go, and each gets every packet.
TEST_F(CardWatcherTest, TheRecordersShownFollowTheHeaderAndNeverCountThePanel) {
    Create();
    DWORD dwNow = GetTickCount();
    CSharedMemory second;
    const struct {
        const char* step;
        std::function<void()> change;
        int recorders;
    } steps[] = {
        {"one recorder", [] {}, 1},
        {"a second recorder joins", [&] { ASSERT_EQ(S_OK, second.OpenExisting(m_name.c_str())); },
         2},
        {"the first one leaves", [&] { ASSERT_EQ(S_OK, m_reader.Close()); }, 1},
        {"the second one leaves", [&] { ASSERT_EQ(S_OK, second.Close()); }, 0},
    };
    for (const auto& step : steps) {
        step.change();
        for (int i = 0; i < 3; ++i) {
            WritePacket(0.5);
            EXPECT_EQ(step.recorders, m_watcher.Refresh(dwNow += 100).recorders) << step.step;
            EXPECT_EQ(step.recorders, m_writer.GetReaderCount()) << step.step;
        }
    }
    ASSERT_EQ(S_OK, second.OpenExisting(m_name.c_str()));
    for (int i = 0; i < 4; ++i) {
        WritePacket(0.5);
        m_watcher.Refresh(dwNow += 100);
    }
    int n = 0;
    CSharedStream* pSlot = nullptr;
    while (second.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
        pSlot->Release();
        ++n;
    }
    EXPECT_EQ(4, n) << "the panel took no packet from a recorder";
}

// The watcher lets the old player's section go as soon as that player has left, so that the
// next player can make its own under the same name, and follows that one.
TEST_F(CardWatcherTest, ANextPlayerMakesItsSectionAndTheWatcherFollowsIt) {
    CreateWriter();
    WritePacket(1.0);
    DWORD dwNow = GetTickCount();
    ASSERT_EQ(L"16-bit PCM, 44100 Hz, stereo", m_watcher.Refresh(dwNow).FormatText());
    ASSERT_EQ(S_OK, m_writer.Close());
    EXPECT_EQ(CCardState::Player::None, m_watcher.Refresh(dwNow += 100).player)
        << "the old section was held by the watcher alone";

    m_format = CWaveFormat::Make(48000, 1, 16, false);
    m_rtNext = 0;
    ASSERT_EQ(S_OK, m_writer.SetMediaType(nullptr));
    CreateWriter();
    WritePacket(0.1);
    WritePacket(0.1);
    const CCardState& state = m_watcher.Refresh(dwNow += 100);
    EXPECT_EQ(CCardState::Player::Playing, state.player);
    EXPECT_EQ(L"16-bit PCM, 48000 Hz, mono", state.FormatText());
    EXPECT_EQ(2 * kPacketTime, state.rtPlayed);
    ASSERT_EQ(1u, state.levels.size());
    EXPECT_NEAR(-20.0, state.levels[0].peakDb, 0.05);
    ASSERT_EQ(S_OK, m_writer.Close());
    EXPECT_EQ(CCardState::Player::None, m_watcher.Refresh(dwNow += 100).player);
}

// A player's process that ends without a Close leaves its presence mutex abandoned: the watcher
// shows it gone although the header still names it, and keeps its section no longer.
TEST_F(CardWatcherTest, APlayerKilledIsShownGoneAndItsSectionIsNotKept) {
    dv_test::ChildProcess player("channel_child", {L"play", m_name, L"44100"});
    ASSERT_TRUE(player.Started());
    ASSERT_EQ("writing", player.ReadLine(20000));
    ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
    DWORD dwNow = GetTickCount();
    ASSERT_EQ(CCardState::Player::Playing, m_watcher.Refresh(dwNow).player);
    player.Kill();
    const CCardState& state = m_watcher.Refresh(dwNow += 100);
    EXPECT_EQ(CCardState::Player::Gone, state.player);
    EXPECT_EQ(1, state.recorders);
    ASSERT_EQ(S_OK, m_reader.Close());
    EXPECT_EQ(CCardState::Player::None, m_watcher.Refresh(dwNow += 100).player)
        << "the section was held by the watcher alone";
}

// While another thread holds the header mutex a refresh returns at once and shows the last
// state; a header that stays locked is shown as such after a while.
TEST_F(CardWatcherTest, ALockedHeaderKeepsTheLastStateWithoutWaiting) {
    Create();
    WritePacket(0.5);
    DWORD dwNow = GetTickCount();
    const CCardState& state = m_watcher.Refresh(dwNow);
    ASSERT_EQ(CCardState::Player::Playing, state.player);

    HANDLE hHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hLetGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE hMutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, (L"X64" + m_name + L"Mutex").c_str());
        WaitForSingleObject(hMutex, INFINITE);
        SetEvent(hHeld);
        WaitForSingleObject(hLetGo, 10000);
        ReleaseMutex(hMutex);
        CloseHandle(hMutex);
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hHeld, 10000));
    const DWORD dwStart = GetTickCount();
    m_watcher.Refresh(dwNow += 100);
    EXPECT_LT(GetTickCount() - dwStart, 500u) << "the refresh waited for the lock";
    EXPECT_EQ(CCardState::Player::Playing, state.player) << "the last state stays";
    EXPECT_EQ(2u, state.levels.size());
    m_watcher.Refresh(dwNow += 2000);
    EXPECT_EQ(CCardState::Player::Unreadable, state.player) << "a header that stays locked";
    EXPECT_FALSE(state.problem.empty());

    SetEvent(hLetGo);
    holder.join();
    CloseHandle(hHeld);
    CloseHandle(hLetGo);
    ASSERT_EQ(S_OK, m_writer.SetStopped());
    m_watcher.Refresh(dwNow += 100);
    EXPECT_EQ(CCardState::Player::Stopped, state.player);
    EXPECT_EQ(1, m_writer.GetReaderCount());
}

// The time played in whole seconds as a clock counts them, while a player is connected only.
TEST(CardStateText, PlayedTimeInWholeSeconds) {
    struct Case {
        CCardState::Player player;
        LONGLONG rtPlayed;
        const wchar_t* text;
    };
    const Case cases[] = {
        {CCardState::Player::Playing, 0, L"0:00"},
        {CCardState::Player::Playing, 99999999, L"0:09"},
        {CCardState::Player::Playing, 625000000, L"1:02"},
        {CCardState::Player::Stopped, 36000000000LL, L"60:00"},
        {CCardState::Player::Gone, 625000000, L"-"},
        {CCardState::Player::None, 0, L"-"},
    };
    for (const Case& c : cases) {
        CCardState state;
        state.player = c.player;
        state.rtPlayed = c.rtPlayed;
        EXPECT_EQ(c.text, state.PlayedText()) << c.rtPlayed;
    }
}

} // namespace
