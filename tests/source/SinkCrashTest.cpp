// A player process whose sink filter is killed while it plays into the card: a capture graph of
// this process keeps running, leaves the killed player's section so that the next player can
// make its own, and follows that player into its other format.
#include "tests/channel/PacketPattern.h"
#include "tests/source/SourceGraphTest.h"
#include "tests/support/ChildProcess.h"

#include <cstdio>

namespace {

using SinkCrashTest = SourceGraphTest;

constexpr DWORD CHILD_START_MS = 20000;
constexpr DWORD NEW_WRITER_MS = 3000;
constexpr DWORD FOLLOW_MS = 5000;
const std::string PLAYING = "playing";

// The sample number k whose pattern the player's sample data is, or -1 when it is none.
int PlayerSampleNumber(const std::vector<BYTE>& data) {
    if (data.empty()) {
        return -1;
    }
    for (int k = 0; k < 256; ++k) {
        bool bMatch = true;
        for (UINT i = 0; bMatch && i < data.size(); ++i) {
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

TEST_F(SinkCrashTest, ARunningCaptureLeavesAKilledPlayerAndFollowsTheNextOne) {
    dv_test::ChildProcess first("sink_child", {L"play", L"44100"});
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(PLAYING, first.ReadLine(CHILD_START_MS));
    Connect();
    Run();
    ASSERT_TRUE(m_pRenderer->WaitForSamples(10, 5000));
    // The next player waits, as a user's would, until the card's channel can be made again.
    dv_test::ChildProcess second("sink_child", {L"play", L"48000"});
    ASSERT_TRUE(second.Started());
    Sleep(500);

    first.Kill();
    const DWORD dwKilled = GetTickCount();
    ASSERT_EQ(PLAYING, second.ReadLine(CHILD_START_MS));
    const DWORD dwCreated = GetTickCount() - dwKilled;
    int iSwitch = -1;
    const DWORD dwLimit = GetTickCount() + FOLLOW_MS;
    while ((iSwitch = FirstCarrying(m_pRenderer->Samples(), 48000)) < 0 &&
           static_cast<LONG>(dwLimit - GetTickCount()) > 0) {
        Sleep(10);
    }
    const DWORD dwFollowed = GetTickCount() - dwKilled;
    std::printf("new player made the channel %lu ms after the kill, its format reached the "
                "renderer after %lu ms\n",
                static_cast<unsigned long>(dwCreated), static_cast<unsigned long>(dwFollowed));
    EXPECT_LE(dwCreated, NEW_WRITER_MS);
    ASSERT_GE(iSwitch, 0);
    ASSERT_TRUE(m_pRenderer->WaitForSamples(static_cast<size_t>(iSwitch) + 10, 5000));

    // From the switch on, every sample is the new player's, in its order.
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    int nPrevious = -1;
    for (size_t i = static_cast<size_t>(iSwitch); i < samples.size(); ++i) {
        const int nSample = PlayerSampleNumber(samples[i].data);
        ASSERT_GE(nSample, 0) << "sample " << i;
        EXPECT_GT(nSample, nPrevious) << "sample " << i;
        nPrevious = nSample;
    }
    OAFilterState state = State_Stopped;
    EXPECT_EQ(S_OK, m_pControl->GetState(1000, &state));
    EXPECT_EQ(State_Running, state);
    EXPECT_FALSE(WaitForGraphEvent(EC_ERRORABORT, 0));
}

} // namespace
