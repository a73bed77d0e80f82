// When the timeline of a run silent when idle lets silence in after a writer's packets: not
// while the writer is only late, as when its graph starts or the machine is loaded, and soon
// once it has stopped.
#include "source/CSilenceTimeline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr DWORD BYTE_RATE = 192000; // 48 kHz, two 16-bit channels
constexpr REFERENCE_TIME UNITS_PER_MS = 10000;
constexpr int WRITER_PACKETS = 3;

struct NextPacketCase {
    const char* pszName;
    LONG lPacketMs; // the length of each of the writer's packets
    LONG lAfterMs;  // how long after the end of its last packet the next one comes
    bool bSilenceFirst;
};

void PrintTo(const NextPacketCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class SilenceTimelineTest : public ::testing::TestWithParam<NextPacketCase> {};

// The streaming thread makes silence once the time it is due has come; a packet that comes
// before that takes its place on the timeline instead.
TEST_P(SilenceTimelineTest, SilenceComesBeforeTheWritersNextPacketOnlyOnceTheWriterHasStopped) {
    const NextPacketCase& c = GetParam();
    CSilenceTimeline timeline;
    timeline.Reset();
    for (int k = 0; k < WRITER_PACKETS; ++k) {
        CPacketData packet;
        packet.m_lLength = static_cast<LONG>(BYTE_RATE / 1000) * c.lPacketMs;
        timeline.Continue(&packet, BYTE_RATE);
    }
    const REFERENCE_TIME rtEnd = WRITER_PACKETS * c.lPacketMs * UNITS_PER_MS;
    EXPECT_EQ(c.bSilenceFirst, timeline.SilenceDue() <= rtEnd + c.lAfterMs * UNITS_PER_MS)
        << "silence due " << (timeline.SilenceDue() - rtEnd) / UNITS_PER_MS
        << " ms after the end of the writer's " << c.lPacketMs << " ms packets, its next coming "
        << c.lAfterMs << " ms after it";
}

INSTANTIATE_TEST_SUITE_P(Writers, SilenceTimelineTest,
                         ::testing::Values(NextPacketCase{"OnTime", 10, 0, false},
                                           NextPacketCase{"APacketAndAHalfLate", 10, 15, false},
                                           NextPacketCase{"ALongPacketAndAHalfLate", 40, 60, false},
                                           NextPacketCase{"StoppedForHalfASecond", 10, 500, true}),
                         [](const ::testing::TestParamInfo<NextPacketCase>& info) {
                             return std::string(info.param.pszName);
                         });

// A packet stamped later than the timeline's end by more than the stamps' jitter: after silence
// the silence reaches up to it; within a writer's stream it follows straight on, as silence there
// would cut into the stream.
TEST(SilenceTimeline, OnlyAPacketAfterSilenceWaitsForSilenceBeforeIt) {
    const WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 48000, BYTE_RATE, 4, 16, 0};
    CSilenceTimeline timeline;
    timeline.Reset();
    CPacketData first;
    first.m_lLength = static_cast<LONG>(BYTE_RATE / 100);
    first.m_rtStart = 5 * UNITS_PER_MS;
    EXPECT_TRUE(timeline.LagsBehind(first)) << "after the silence at the start";
    timeline.Continue(&first, BYTE_RATE);
    CPacketData late;
    late.m_lLength = first.m_lLength;
    late.m_rtStart = first.m_rtStop + 5 * UNITS_PER_MS;
    EXPECT_FALSE(timeline.LagsBehind(late)) << "within the writer's stream";
    CPacketData* pSilence = timeline.MakeSilence(wfx, BYTE_RATE, late.m_rtStart);
    ASSERT_NE(nullptr, pSilence);
    delete pSilence;
    late.m_rtStart += 5 * UNITS_PER_MS;
    EXPECT_TRUE(timeline.LagsBehind(late)) << "after silence";
}

} // namespace
