// The stamps of the packets a run reads: contiguous while the writer keeps time, whatever the
// scheduling adds, through a backlog a slow recorder left in the channel; anchored anew at a gap
// and at a new rate; and following the graph's clock when the writer's drifts from it.
#include "source/CArrivalStamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr DWORD BYTE_RATE = 192000; // 48 kHz, two 16-bit channels: 1,920 bytes in 10 ms
constexpr REFERENCE_TIME MS = 10000;

// A read as the source makes it: the packet arrived no earlier than rtNotBefore and was read at
// rtRead; a packet read at once after a wait that blocked has both the same.
struct Read {
    REFERENCE_TIME rtNotBefore;
    REFERENCE_TIME rtRead;
    LONG cb = 1920;
    DWORD dwByteRate = BYTE_RATE;
};

struct Stamped {
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    bool bDiscontinuity;
};

struct StampCase {
    const char* pszName;
    std::vector<Read> reads;
    std::vector<Stamped> expected;
};

void PrintTo(const StampCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

std::vector<Stamped> StampAll(CArrivalStamps& stamps, const std::vector<Read>& reads) {
    std::vector<Stamped> stamped;
    for (const Read& read : reads) {
        CPacketData packet;
        packet.m_lLength = read.cb;
        stamps.Stamp(&packet, read.dwByteRate, read.rtNotBefore, read.rtRead);
        stamped.push_back({packet.m_rtStart, packet.m_rtStop, packet.m_bDiscontinuity != FALSE});
    }
    return stamped;
}

class ArrivalStampsTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(ArrivalStampsTest, StampsFollowTheArrivals) {
    const StampCase& c = GetParam();
    CArrivalStamps stamps;
    const std::vector<Stamped> stamped = StampAll(stamps, c.reads);
    ASSERT_EQ(c.expected.size(), stamped.size());
    for (size_t i = 0; i < stamped.size(); ++i) {
        EXPECT_EQ(c.expected[i].rtStart, stamped[i].rtStart) << "packet " << i;
        EXPECT_EQ(c.expected[i].rtStop, stamped[i].rtStop) << "packet " << i;
        EXPECT_EQ(c.expected[i].bDiscontinuity, stamped[i].bDiscontinuity) << "packet " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ArrivalStampsTest,
    ::testing::Values(
        StampCase{"OnTime",
                  {{10 * MS, 10 * MS}, {20 * MS, 20 * MS}, {30 * MS, 30 * MS}},
                  {{0, 10 * MS, false}, {10 * MS, 20 * MS, false}, {20 * MS, 30 * MS, false}}},
        // Woken a little late, by less than a gap: the count goes on.
        StampCase{"Scheduled",
                  {{10 * MS, 10 * MS}, {23 * MS, 23 * MS}, {31 * MS, 31 * MS}, {48 * MS, 48 * MS}},
                  {{0, 10 * MS, false},
                   {10 * MS, 20 * MS, false},
                   {20 * MS, 30 * MS, false},
                   {30 * MS, 40 * MS, false}}},
        // The writer stopped for a while: its next packet ends where it arrived.
        StampCase{"Gap",
                  {{10 * MS, 10 * MS}, {20 * MS, 20 * MS}, {100 * MS, 100 * MS}},
                  {{0, 10 * MS, false}, {10 * MS, 20 * MS, false}, {90 * MS, 100 * MS, true}}},
        // The recorder was held up: the packets that waited in the channel since its last look
        // keep their places, however late they are read.
        StampCase{"Backlog",
                  {{10 * MS, 10 * MS}, {10 * MS, 50 * MS}, {10 * MS, 50 * MS}, {10 * MS, 50 * MS}},
                  {{0, 10 * MS, false},
                   {10 * MS, 20 * MS, false},
                   {20 * MS, 30 * MS, false},
                   {30 * MS, 40 * MS, false}}},
        // A writer that pauses, then writes several packets at once: the first of them ends
        // where it arrived, the others follow it.
        StampCase{"BurstAfterAPause",
                  {{10 * MS, 10 * MS}, {100 * MS, 100 * MS}, {100 * MS, 100 * MS}},
                  {{0, 10 * MS, false}, {90 * MS, 100 * MS, true}, {100 * MS, 110 * MS, false}}},
        // Before the stream's start nothing is stamped: the first packet begins at 0.
        StampCase{"FirstBeforeItsLength", {{3 * MS, 3 * MS}}, {{0, 10 * MS, false}}},
        // A new rate, a new stream: it ends where it arrived, and says nothing of a gap (the
        // sample with its format does).
        StampCase{"NewRate",
                  {{10 * MS, 10 * MS}, {40 * MS, 40 * MS, 1764, 176400}},
                  {{0, 10 * MS, false}, {30 * MS, 40 * MS, false}}}),
    [](const ::testing::TestParamInfo<StampCase>& info) {
        return std::string(info.param.pszName);
    });

TEST(ArrivalStamps, ARestartAnchorsTheNextPacketWhereItArrives) {
    CArrivalStamps stamps;
    StampAll(stamps, {{10 * MS, 10 * MS}, {20 * MS, 20 * MS}});
    stamps.Restart();
    const std::vector<Stamped> stamped = StampAll(stamps, {{15 * MS, 15 * MS}});
    EXPECT_EQ(5 * MS, stamped[0].rtStart);
    EXPECT_EQ(15 * MS, stamped[0].rtStop);
    EXPECT_FALSE(stamped[0].bDiscontinuity);
}

// A writer that commits 100 ms at once, on time: each burst's later packets are read before they
// are due, the first of the next on time. That is no drift: 3 s of it stay on one count.
TEST(ArrivalStamps, BurstsOnTimeKeepOneCount) {
    CArrivalStamps stamps;
    REFERENCE_TIME rtEnd = 0;
    for (int nBurst = 1; nBurst <= 30; ++nBurst) {
        const REFERENCE_TIME rtBurst = nBurst * 100 * MS - 90 * MS;
        for (int k = 0; k < 10; ++k) {
            CPacketData packet;
            packet.m_lLength = 1920;
            stamps.Stamp(&packet, BYTE_RATE, rtBurst, rtBurst);
            ASSERT_FALSE(packet.m_bDiscontinuity) << "burst " << nBurst << ", packet " << k;
            if (nBurst > 1 || k > 0) {
                ASSERT_EQ(rtEnd, packet.m_rtStart) << "burst " << nBurst << ", packet " << k;
            }
            rtEnd = packet.m_rtStop;
        }
    }
}

// A count anchored on what it cannot know: audio that came before the stream's start (stamped
// from 0), or a first packet read late. Within the first window the stamps move once to the
// arrivals, by the least of the differences.
TEST(ArrivalStamps, AnAnchorOffTheArrivalsIsPutRightInTheFirstWindow) {
    for (const REFERENCE_TIME rtFirstRead : {5 * MS, 19 * MS}) {
        CArrivalStamps stamps;
        int nMoves = 0;
        REFERENCE_TIME rtArrival = 0;
        CPacketData packet;
        for (int k = 0; k < 40; ++k) {
            rtArrival = 5 * MS + k * 10 * MS;
            const REFERENCE_TIME rtRead = k == 0 ? rtFirstRead : rtArrival;
            packet.m_lLength = 1920;
            stamps.Stamp(&packet, BYTE_RATE, rtRead, rtRead);
            nMoves += packet.m_bDiscontinuity ? 1 : 0;
        }
        EXPECT_EQ(1, nMoves) << "first read at " << rtFirstRead;
        EXPECT_EQ(rtArrival, packet.m_rtStop) << "first read at " << rtFirstRead;
    }
}

class ArrivalDriftTest : public ::testing::TestWithParam<double> {};

// A writer whose clock runs 500 ppm slow or fast (a cheap crystal's worst), read up to 1 ms late
// at random: the stamps stay within 5 ms of the arrivals, contiguous but where the count moves,
// and move seldom.
TEST_P(ArrivalDriftTest, StampsFollowTheGraphsClockWithin5Ms) {
    const double dPeriod = GetParam() * 10 * MS;
    std::srand(20270104);
    CArrivalStamps stamps;
    REFERENCE_TIME rtEnd = 0;
    int nMoves = 0;
    constexpr int PACKETS = 2000; // 20 s
    for (int k = 1; k <= PACKETS; ++k) {
        const REFERENCE_TIME rtArrival =
            static_cast<REFERENCE_TIME>(k * dPeriod) + std::rand() % (MS + 1);
        CPacketData packet;
        packet.m_lLength = 1920;
        stamps.Stamp(&packet, BYTE_RATE, rtArrival, rtArrival);
        ASSERT_LE(std::llabs(rtArrival - packet.m_rtStop), 5 * MS) << "packet " << k;
        if (packet.m_bDiscontinuity) {
            ++nMoves;
        } else if (k > 1) {
            ASSERT_EQ(rtEnd, packet.m_rtStart) << "packet " << k;
        }
        rtEnd = packet.m_rtStop;
    }
    EXPECT_GT(nMoves, 0);
    EXPECT_LE(nMoves, 10) << "10 ms of drift in all";
}

INSTANTIATE_TEST_SUITE_P(Clocks, ArrivalDriftTest, ::testing::Values(1.0005, 0.9995),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::string(info.param > 1 ? "Slow" : "Fast");
                         });

} // namespace
