// Players in other processes at the joints between streams, as a running capture graph of this
// process meets them: a player killed while it plays and the next one (also a writer that knows
// only the wire format, and so gives no sign of life), and a format that a sample carries. Each
// player's samples are numbered by their pattern, so that the capture shows where each stream
// begins and that nothing of it was lost or reordered.
#include "tests/channel/PacketPattern.h"
#include "tests/source/SourceGraphTest.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr DWORD CHILD_START_MS = 20000;
constexpr DWORD NEW_WRITER_MS = 3000;
constexpr DWORD AFTER_PLAIN_WRITER_MS = 5000;
constexpr DWORD FOLLOW_MS = 5000;
const std::string PLAYING = "playing";

unsigned long Since(DWORD dwTick, DWORD dwNow) {
    return static_cast<unsigned long>(dwNow - dwTick);
}

// A player's 10 ms sample of 16-bit stereo at dwRate, in bytes.
UINT PlayerSampleBytes(DWORD dwRate) {
    return dwRate / 100 * 4;
}

// The sample number k whose pattern the first bytes of data are (as far as a player's sample of
// cbPlayer bytes goes), or -1 when they are none.
int PlayerSampleNumber(const std::vector<BYTE>& data, UINT cbPlayer) {
    if (data.empty()) {
        return -1;
    }
    const UINT cbLook = std::min<UINT>(static_cast<UINT>(data.size()), cbPlayer);
    for (int k = 0; k < 256; ++k) {
        bool bMatch = true;
        for (UINT i = 0; bMatch && i < cbLook; ++i) {
            bMatch = data[i] == PatternByte(k, i);
        }
        if (bMatch) {
            return k;
        }
    }
    return -1;
}

// The index of the first sample that carried a format of this rate, or -1.
int FirstCarrying(const std::vector<CapturedSample>& samples, DWORD dwRate) {
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].dwCarriedRate == dwRate) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// From sample iFrom on (of a stream at dwRate until a sample carries another), the captured bytes
// are the player's samples one after another, however the capture's samples cut them; a carried
// format begins a player's sample.
void ExpectConsecutive(const std::vector<CapturedSample>& samples, size_t iFrom, DWORD dwRate) {
    if (samples[iFrom].dwCarriedRate != 0) {
        dwRate = samples[iFrom].dwCarriedRate;
    }
    UINT cbPlayer = PlayerSampleBytes(dwRate);
    int k = PlayerSampleNumber(samples[iFrom].data, cbPlayer);
    ASSERT_GE(k, 0) << "sample " << iFrom;
    UINT offset = 0;
    for (size_t i = iFrom; i < samples.size(); ++i) {
        if (i > iFrom && samples[i].dwCarriedRate != 0) {
            ASSERT_EQ(cbPlayer, offset) << "sample " << i << " carries a format mid-sample";
            cbPlayer = PlayerSampleBytes(samples[i].dwCarriedRate);
            ++k;
            offset = 0;
        }
        for (UINT b = 0; b < samples[i].data.size(); ++b) {
            if (offset == cbPlayer) {
                ++k;
                offset = 0;
            }
            ASSERT_EQ(PatternByte(k, offset), samples[i].data[b])
                << "sample " << i << ", byte " << b << ": the player's sample " << k;
            ++offset;
        }
    }
}

// Waits until a sample carried a format of this rate and n more followed it; its index or -1.
int WaitForCarried(CCaptureRenderer* pRenderer, DWORD dwRate, size_t n) {
    int iSwitch = -1;
    const DWORD dwLimit = GetTickCount() + FOLLOW_MS;
    while ((iSwitch = FirstCarrying(pRenderer->Samples(), dwRate)) < 0 &&
           static_cast<LONG>(dwLimit - GetTickCount()) > 0) {
        Sleep(10);
    }
    if (iSwitch >= 0 && !pRenderer->WaitForSamples(static_cast<size_t>(iSwitch) + n, 5000)) {
        return -1;
    }
    return iSwitch;
}

class PlayerJointsTest : public SourceGraphTest {
protected:
    // Starts the next player, which waits, as a user's would, until the card's channel can be
    // made again; then kill() ends the one playing. The next player must connect within
    // dwLimitMs, and the running capture must follow it from its first sample on, without a
    // break or an abort.
    template <typename Kill>
    void ExpectTheNextPlayerFollowsAKill(Kill kill, DWORD dwLimitMs, const char* pszKilled) {
        dv_test::ChildProcess next("sink_child", {L"play", L"48000"});
        ASSERT_TRUE(next.Started());
        Sleep(500);

        kill();
        const DWORD dwKilled = GetTickCount();
        ASSERT_EQ(PLAYING, next.ReadLine(CHILD_START_MS));
        const DWORD dwConnected = GetTickCount() - dwKilled;
        const int iSwitch = WaitForCarried(m_pRenderer, 48000, 10);
        ASSERT_GE(iSwitch, 0);
        const std::vector<CapturedSample> samples = m_pRenderer->Samples();
        std::printf("the next player connected %lu ms after %s was killed, its first byte "
                    "reached the renderer after %lu ms\n",
                    static_cast<unsigned long>(dwConnected), pszKilled,
                    Since(dwKilled, samples[iSwitch].dwTick));
        EXPECT_LE(dwConnected, dwLimitMs);
        EXPECT_EQ(0, PlayerSampleNumber(samples[iSwitch].data, PlayerSampleBytes(48000)));
        ExpectConsecutive(samples, static_cast<size_t>(iSwitch), 48000);
        OAFilterState state = State_Stopped;
        EXPECT_EQ(S_OK, m_pControl->GetState(1000, &state));
        EXPECT_EQ(State_Running, state);
        EXPECT_FALSE(WaitForGraphEvent(EC_ERRORABORT, 0));
    }
};

TEST_F(PlayerJointsTest, ARunningCaptureLeavesAKilledPlayerAndFollowsTheNextOne) {
    dv_test::ChildProcess first("sink_child", {L"play", L"44100"});
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(PLAYING, first.ReadLine(CHILD_START_MS));
    Connect();
    Run();
    ASSERT_TRUE(m_pRenderer->WaitForSamples(10, 5000));
    ExpectTheNextPlayerFollowsAKill([&] { first.Kill(); }, NEW_WRITER_MS, "the player");
}

// A killed plain writer leaves its section looking as if it were still writing: the capture
// leaves it once it has been silent for a moment while the next player waits, so that the
// player makes the channel anew, and follows that player from its first sample.
TEST_F(PlayerJointsTest, ARunningCaptureLeavesAKilledPlainWriterAndFollowsTheNextPlayer) {
    ASSERT_TRUE(m_writer.CreatePlain(CdFormat(), 1764)) << m_writer.Answer();
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Stream(1764)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForSamples(10, 5000));
    ExpectTheNextPlayerFollowsAKill([&] { m_writer.Kill(); }, AFTER_PLAIN_WRITER_MS,
                                    "the plain writer");
}

// The player's sink leaves its section for one of the new format while this capture holds the
// old one: the capture reads the old format to its end, leaves, and reads the new one from its
// first sample, carried downstream on that sample; the player goes on playing.
TEST_F(PlayerJointsTest, AFormatCarriedOnASampleIsFollowedFromItsFirstSample) {
    const int iCarry = 50;
    dv_test::ChildProcess player("sink_child", {L"play", L"44100", L"48000", L"50"});
    ASSERT_TRUE(player.Started());
    ASSERT_EQ(PLAYING, player.ReadLine(CHILD_START_MS));
    Connect();
    Run();
    const std::string carried = player.ReadLine(CHILD_START_MS);
    ASSERT_EQ(0u, carried.rfind("carried ", 0)) << carried;
    const DWORD dwCarried = static_cast<DWORD>(std::stoul(carried.substr(8)));
    const int iSwitch = WaitForCarried(m_pRenderer, 48000, 20);
    ASSERT_GE(iSwitch, 0);
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    std::printf("the carried format's first byte reached the renderer %lu ms after the sample "
                "that carried it was sent\n",
                Since(dwCarried, samples[iSwitch].dwTick));
    EXPECT_EQ(iCarry, PlayerSampleNumber(samples[iSwitch].data, PlayerSampleBytes(48000)));
    // Nothing lost, repeated or reordered across the change, and the new format's samples go on.
    ExpectConsecutive(samples, 0, 44100);
    EXPECT_FALSE(WaitForGraphEvent(EC_ERRORABORT, 0));
}

} // namespace
