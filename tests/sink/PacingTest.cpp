// A player's long samples reach the channel as they play: the sink writes each in packets of at
// most 10 ms, each when it falls due on the graph's clock, and a stop, a flush or a pause ends
// the wait for the next one at once.
#include "tests/sink/SinkGraphTest.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr LONG BYTES_PER_SECOND = 192000; // 48 kHz 16-bit stereo
constexpr LONG PACKET_BYTES = BYTES_PER_SECOND / 100;
constexpr int PACKETS_PER_SECOND = BYTES_PER_SECOND / PACKET_BYTES;
// How far apart the packets' arrivals may be from their times in the sample, on a busy machine
// (the clock's and the tick count's granularity included).
constexpr double MOST_SPREAD_MS = 40;

using PacingTest = SinkGraphTest;

ScriptedSample OneSecond(int iSeed) {
    ScriptedSample sample = Untimed(BYTES_PER_SECOND, iSeed);
    sample.timing = SampleTiming::StartAndStop;
    sample.rtStart = 0;
    sample.rtStop = UNITS_PER_SECOND;
    return sample;
}

// Each packet's arrival less its time in the sample, in ms from the first packet's: constant
// for packets that come as they play, growing apart for packets that come all at once.
double OffsetMs(const std::vector<ReportedPacket>& packets, size_t k) {
    return static_cast<double>(packets[k].dwTick - packets[0].dwTick) -
           (packets[k].rtStart - packets[0].rtStart) / 10000.0;
}

// The least and the most of OffsetMs over packets [nFrom, nTo). The first packets may all come
// late together (a reader in another process still making the section's objects, under Wine a
// few tens of ms), so the pace is judged by the spread, not by the first packet.
struct Pace {
    double dLeastMs = 0;
    double dMostMs = 0;
    double SpreadMs() const { return dMostMs - dLeastMs; }
};

Pace PaceOf(const std::vector<ReportedPacket>& packets, size_t nFrom, size_t nTo) {
    Pace pace = {OffsetMs(packets, nFrom), OffsetMs(packets, nFrom)};
    for (size_t k = nFrom; k < nTo && k < packets.size(); ++k) {
        pace.dLeastMs = std::min(pace.dLeastMs, OffsetMs(packets, k));
        pace.dMostMs = std::max(pace.dMostMs, OffsetMs(packets, k));
    }
    return pace;
}

} // namespace

// A second of audio in one sample becomes a hundred packets of 10 ms, each written when the
// graph's clock reaches its start: the reader gets them one by one at the pace they play.
TEST_F(PacingTest, ASecondLongSampleReachesReadersPacketByPacketAsItPlays) {
    ASSERT_EQ(S_OK, Connect(PcmType(48000)));
    ChannelReader reader(std::to_wstring(PACKETS_PER_SECOND));
    ASSERT_TRUE(reader.Ready());
    ASSERT_NO_FATAL_FAILURE(Run());
    const DWORD dwStart = GetTickCount();
    Deliver(OneSecond(1));
    const DWORD dwReceiveMs = GetTickCount() - dwStart;
    const std::vector<ReportedPacket> packets =
        ExpectSample(reader, BYTES_PER_SECOND, 1, 0, UNITS_PER_SECOND, 0, BYTES_PER_SECOND);
    ASSERT_EQ(static_cast<size_t>(PACKETS_PER_SECOND), packets.size());
    const Pace pace = PaceOf(packets, 0, packets.size());
    std::printf("Receive took %lu ms; packets within %.0f ms of their pace\n",
                static_cast<unsigned long>(dwReceiveMs), pace.SpreadMs());
    EXPECT_LE(pace.SpreadMs(), MOST_SPREAD_MS);
    // The sample's Receive lasts while it plays, up to its last packet.
    EXPECT_GE(dwReceiveMs, 980u);
}

// While a sample's packets wait for their times, a stop or a flush drops the rest of it at once,
// and a pause holds the rest until the graph runs again, when it goes on at its pace.
TEST_F(PacingTest, StopFlushAndPauseEndTheWaitForTheNextPacket) {
    enum class End { Stop, Flush, Pause };
    struct EndCase {
        const char* name;
        End end;
    };
    const EndCase cases[] = {{"stop", End::Stop}, {"flush", End::Flush}, {"pause", End::Pause}};
    constexpr size_t PACKETS_BEFORE = 20;
    ASSERT_EQ(S_OK, Connect(PcmType(48000)));
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelReader reader(L"all");
        ASSERT_TRUE(reader.Ready());
        ASSERT_NO_FATAL_FAILURE(Run());
        const size_t cBefore = m_pOut->Results().size();
        m_pOut->Push(OneSecond(2));
        std::vector<ReportedPacket> packets;
        ReportedPacket packet;
        while (packets.size() < PACKETS_BEFORE && reader.NextPacket(&packet)) {
            packets.push_back(packet);
        }
        ASSERT_EQ(PACKETS_BEFORE, packets.size());
        const DWORD dwEnd = GetTickCount();
        if (c.end == End::Stop) {
            ASSERT_NO_FATAL_FAILURE(Stop());
        } else if (c.end == End::Flush) {
            EXPECT_EQ(S_OK, m_pIn->BeginFlush());
            EXPECT_EQ(S_OK, m_pIn->EndFlush());
        } else {
            EXPECT_TRUE(SUCCEEDED(m_pControl->Pause()));
            Sleep(300);
            EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
        }
        if (c.end != End::Pause) {
            EXPECT_TRUE(m_pOut->WaitForDelivered(cBefore + 1, 100)) << "the sample went on";
            EXPECT_LT(GetTickCount() - dwEnd, 200u);
            // A packet or two may have been on their way.
            while (reader.NextPacket(&packet, 200)) {
                packets.push_back(packet);
            }
            EXPECT_LE(packets.size(), PACKETS_BEFORE + 2);
        } else {
            ASSERT_TRUE(m_pOut->WaitForDelivered(cBefore + 1, 5000));
            while (packets.size() < static_cast<size_t>(PACKETS_PER_SECOND) &&
                   reader.NextPacket(&packet)) {
                packets.push_back(packet);
            }
            ASSERT_EQ(static_cast<size_t>(PACKETS_PER_SECOND), packets.size());
            // The rest came after the pause, at its pace again.
            const Pace before = PaceOf(packets, 0, PACKETS_BEFORE);
            const Pace after = PaceOf(packets, PACKETS_BEFORE, packets.size());
            EXPECT_GE(after.dLeastMs - before.dMostMs, 250.0);
            EXPECT_LE(after.SpreadMs(), MOST_SPREAD_MS);
        }
        ASSERT_NO_FATAL_FAILURE(Stop());
    }
}
