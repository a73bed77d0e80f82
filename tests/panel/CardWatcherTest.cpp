// The panel's watcher on a channel of its own: nothing plays, a player with recorders, levels
// from the packets committed since the last look (and never again), a player that stops and
// one that ends; all without becoming a reader or taking a packet from one.
#include "panel/model/CCardWatcher.h"

#include "channel/CSharedMemory.h"
#include "convert/CSampleCodec.h"
#include "tests/support/UniqueName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr LONGLONG kPacket = 1764;       // 10 ms of the format
constexpr LONGLONG kPacketTime = 100000; // 10 ms in 100-ns units

class CardWatcherTest : public ::testing::Test {
protected:
    void Create() {
        CMediaType mt;
        ASSERT_EQ(S_OK, m_format.ToMediaType(&mt));
        ASSERT_EQ(S_OK, m_writer.SetMediaType(&mt));
        ASSERT_EQ(S_OK, m_writer.Open(m_name.c_str(), kPacket, 6, SHM_CREATE));
        ASSERT_EQ(S_OK, m_writer.SetMultiReader(1));
        ASSERT_EQ(S_OK, m_reader.OpenExisting(m_name.c_str()));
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

    const CWaveFormat m_format = CWaveFormat::Make(44100, 2, 16, false);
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
    EXPECT_EQ(L"0:00.0", state.PlayedText());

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

} // namespace
