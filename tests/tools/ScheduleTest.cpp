// Many programs coming and going on the card, as a seeded schedule draws them (Schedule.h):
// every recording is checked frame by frame against what was played, every stream whole and in
// order in each recorder that was there throughout it; the next player connects within a
// second; no player is refused while nothing plays, and every one that tries to play over
// another is; the first recorder, there from the start to the end, holds no more memory or
// handles at the end than early on. A failure names its seed: DV_SCHEDULE_SEED=<seed> runs
// that schedule again. DV_SCHEDULE_RUNS schedules (1 by default, a fresh seed each) of
// DV_SCHEDULE_TURNS players (8 by default) are run.
#include "channel/SharedFormat.h"
#include "tests/tools/RegisteredCardTest.h"
#include "tests/tools/Schedule.h"
#include "tests/tools/ScheduleRun.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/console/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace dv_test;

namespace {

constexpr DWORD kConnectLimitMs = 1000;
// A writer that makes the channel waits for the recorders that looked for it this lately; one
// held across that moment may miss the stream's first packets.
constexpr DWORD kListenerFreshMs = 300;
constexpr size_t kStreamMask = (size_t{1} << kStreamShift) - 1;
// A player killed or stopped sooner than this after it said it plays may have had none of its
// audio fall due: its Run, the graph's start and the first packet's time come first.
constexpr DWORD kUnplayedEndMs = 300;
// What the allocator's and the system's own bookkeeping may add to a recorder over a run; a
// leak of a packet's worth per stream exceeds it within a few streams.
constexpr long long kResidentSlack = 1 << 20;
#ifdef _WIN32
// The threads runtime makes an event for a lock on its first contention, at any moment.
constexpr long kHandleSlack = 16;
#else
constexpr long kHandleSlack = 0;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own bookkeeping grows the resident memory with the work done: AddressSanitizer's
// quarantine with every block freed, ThreadSanitizer's shadow and history with every block,
// thread and lock made. The builds without them compare it.
constexpr bool kResidentComparable = false;
#else
constexpr bool kResidentComparable = true;
#endif

unsigned EnvironmentNumber(const char* pszName, unsigned uDefault) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && *pszValue != '\0'
               ? static_cast<unsigned>(std::strtoul(pszValue, nullptr, 10))
               : uDefault;
}

// A stretch of one stream in a recording, in the frames of the stream's format.
struct Piece {
    int nStream;
    long long first;
    long long end;
};

// How much of a stream a recorder has, and how.
struct Coverage {
    bool bAny = false;
    long long first = 0;
    long long end = 0;
    long long gapFrames = 0; // lost between its pieces
    bool bRepeated = false;  // a piece begins before the one before it ended
};

class ScheduleJudge {
public:
    ScheduleJudge(const ScheduleLog& log) : m_log(log) {}

    // Every recording read; what it holds that no stream explains fails the test.
    void ReadRecordings() {
        for (const RecorderLife& life : m_log.recorders) {
            m_pieces.push_back(life.bKilled ? std::vector<Piece>() : ReadPieces(life));
        }
        for (size_t k = 0; k < m_log.streams.size(); ++k) {
            const PlayedStream& stream = m_log.streams[k];
            long long end = 0;
            if (stream.end == PlayerEnd::Tidy) {
                end = static_cast<long long>(stream.cbFile / FormatOf(k).BlockAlign());
            } else {
                for (const std::vector<Piece>& pieces : m_pieces) {
                    for (const Piece& piece : pieces) {
                        end = piece.nStream == static_cast<int>(k) ? std::max(end, piece.end) : end;
                    }
                }
            }
            m_streamEnds.push_back(end);
        }
    }

    // Each recording's streams in order, unbroken, and whole where its recorder was there.
    void JudgeRecordings() {
        for (size_t r = 0; r < m_log.recorders.size(); ++r) {
            const RecorderLife& life = m_log.recorders[r];
            if (life.bKilled) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "recorder " << r << ":\n" << life.output);
            ExpectInOrder(m_pieces[r]);
            for (size_t k = 0; k < m_log.streams.size(); ++k) {
                JudgeStream(r, k);
            }
        }
    }

    long long LostFrames() const { return m_lostFrames; }
    int WholeStreams() const { return m_cWhole; }
    int JudgedStreams() const { return m_cThroughout; }

private:
    const CWaveFormat& FormatOf(size_t k) const {
        return ScheduleFormats()[m_log.streams[k].nFormat];
    }

    std::vector<Piece> ReadPieces(const RecorderLife& life) {
        std::vector<Piece> pieces;
        const std::wstring stem = life.path.substr(0, life.path.size() - 4);
        for (int n = 1;; ++n) {
            const std::wstring path =
                n == 1 ? life.path : stem + L"-" + std::to_wstring(n) + L".wav";
            if (!FileExists(path)) {
                break;
            }
            CWaveFormat format;
            const std::vector<BYTE> data = ReadWavData(path, &format);
            for (const PatternRun& run : SplitIntoRuns(data)) {
                const size_t k = run.streamByte >> kStreamShift;
                const bool bLast = run.recordedAt + run.cb == data.size();
                if (k >= m_log.streams.size() || (run.cb < 4 && !bLast)) {
                    ADD_FAILURE() << ToUtf8(path) << " holds " << run.cb << " bytes at byte "
                                  << run.recordedAt << " of no stream played (stream " << k << ")";
                    continue;
                }
                EXPECT_TRUE(format == FormatOf(k))
                    << ToUtf8(path) << " holds stream " << k << " in " << ToUtf8(format.Describe());
                // A joint may give the stream before a byte or so of the next one's counting:
                // frames tell them apart.
                const long long align = FormatOf(k).BlockAlign();
                const long long first = static_cast<long long>(run.streamByte & kStreamMask);
                pieces.push_back(Piece{static_cast<int>(k), first / align,
                                       (first + static_cast<long long>(run.cb)) / align});
            }
        }
        return pieces;
    }

    static void ExpectInOrder(const std::vector<Piece>& pieces) {
        for (size_t i = 1; i < pieces.size(); ++i) {
            EXPECT_LE(pieces[i - 1].nStream, pieces[i].nStream)
                << "stream " << pieces[i].nStream << " comes after stream "
                << pieces[i - 1].nStream;
        }
    }

    Coverage CoverageOf(size_t r, size_t k) const {
        Coverage coverage;
        for (const Piece& piece : m_pieces[r]) {
            if (piece.nStream != static_cast<int>(k) || piece.end <= piece.first) {
                continue;
            }
            if (!coverage.bAny) {
                coverage = Coverage{true, piece.first, piece.end, 0, false};
                continue;
            }
            coverage.bRepeated = coverage.bRepeated || piece.first < coverage.end;
            coverage.gapFrames += std::max(0LL, piece.first - coverage.end);
            coverage.end = std::max(coverage.end, piece.end);
        }
        return coverage;
    }

    bool StalledAtStart(const RecorderLife& life, const PlayedStream& stream) const {
        for (const auto& stall : life.stalls) {
            if (!TickIsBefore(stall.second, stream.dwLaunch - kListenerFreshMs) &&
                !TickIsBefore(stream.dwPlaying, stall.first)) {
                return true;
            }
        }
        return false;
    }

    // A player killed or stopped this soon after it said it plays, with nothing of its stream in
    // any recording, played nothing: the sink writes each packet when it falls due on the graph's
    // clock, and the graph's run (under Wine its stream begins a while after Run) may not have
    // reached the first one. Whatever did reach the channel is judged as any stream is.
    bool IsUnplayedEnd(size_t k) const {
        const PlayedStream& stream = m_log.streams[k];
        return stream.dwEndAsked != 0 && m_streamEnds[k] == 0 &&
               stream.dwEndAsked - stream.dwPlaying < kUnplayedEndMs;
    }

    void JudgeStream(size_t r, size_t k) {
        const RecorderLife& life = m_log.recorders[r];
        const PlayedStream& stream = m_log.streams[k];
        if (stream.dwPlaying == 0 || life.dwReady == 0) {
            return;
        }
        const Coverage coverage = CoverageOf(r, k);
        SCOPED_TRACE(testing::Message() << "stream " << k << ", frames " << coverage.first << " to "
                                        << coverage.end << " of " << m_streamEnds[k]);
        EXPECT_FALSE(coverage.bRepeated) << "frames of the stream repeat";
        EXPECT_EQ(0, coverage.gapFrames) << "frames lost inside the stream";
        m_lostFrames += coverage.gapFrames;
        const bool bThereAtStart =
            TickIsBefore(life.dwReady, stream.dwLaunch) && !StalledAtStart(life, stream);
        if (coverage.bAny && bThereAtStart) {
            EXPECT_EQ(0, coverage.first) << "the stream's first frames are missing";
        }
        const bool bThereAtEnd =
            stream.dwEnded != 0 && TickIsBefore(stream.dwEnded + kDrainMs, life.dwEnded);
        if (!bThereAtStart || !bThereAtEnd) {
            return;
        }
        if (!coverage.bAny && IsUnplayedEnd(k)) {
            return;
        }
        ++m_cThroughout;
        EXPECT_TRUE(coverage.bAny) << "the stream is missing";
        EXPECT_EQ(m_streamEnds[k], coverage.end) << "the stream's last frames are missing";
        const long long lost = coverage.bAny
                                   ? coverage.first + std::max(0LL, m_streamEnds[k] - coverage.end)
                                   : m_streamEnds[k];
        m_lostFrames += lost;
        m_cWhole += coverage.bAny && lost == 0 && coverage.gapFrames == 0 ? 1 : 0;
    }

    const ScheduleLog& m_log;
    std::vector<std::vector<Piece>> m_pieces;
    std::vector<long long> m_streamEnds;
    long long m_lostFrames = 0;
    int m_cThroughout = 0;
    int m_cWhole = 0;
};

void ExpectPlayers(const ScheduleLog& log) {
    for (size_t k = 0; k < log.streams.size(); ++k) {
        const PlayedStream& stream = log.streams[k];
        SCOPED_TRACE(testing::Message() << "player " << k << ":\n" << stream.output);
        EXPECT_NE(0u, stream.dwPlaying) << "refused while nothing played";
        if (stream.dwPlaying != 0) {
            EXPECT_LE(stream.dwPlaying - stream.dwLaunch, kConnectLimitMs) << "slow to connect";
        }
    }
    for (const OverlapTry& overlap : log.overlaps) {
        EXPECT_EQ(1, overlap.lExitCode) << "a player over player " << overlap.nStream << ":\n"
                                        << overlap.output;
        EXPECT_NE(std::string::npos, overlap.output.find("busy")) << overlap.output;
    }
}

void ExpectRecorderEnds(const ScheduleLog& log) {
    for (size_t r = 0; r < log.recorders.size(); ++r) {
        const RecorderLife& life = log.recorders[r];
        SCOPED_TRACE(testing::Message() << "recorder " << r << ":\n" << life.output);
        EXPECT_NE(0u, life.dwReady) << "never said it waits or records";
        if (!life.bKilled) {
            // Nothing to record is no failure of the card's.
            const bool bNothing = life.output.find("nothing was") != std::string::npos;
            EXPECT_EQ(bNothing ? 1 : 0, life.lExitCode);
        }
    }
}

void ExpectFlatFigures(const ScheduleLog& log) {
    const ProcessFigures& first = log.firstFigures;
    const ProcessFigures& last = log.lastFigures;
    EXPECT_GT(first.cHandles, 0) << "the first recorder gave no figures early on";
    EXPECT_GT(last.cHandles, 0) << "the first recorder gave no figures at the end";
    EXPECT_LE(last.cHandles, first.cHandles + kHandleSlack) << "the first recorder's handles grew";
    if (kResidentComparable) {
        EXPECT_LE(last.cbResident, first.cbResident + kResidentSlack)
            << "the first recorder's memory grew";
    }
}

std::string ConnectFigures(const ScheduleLog& log) {
    std::map<int, std::vector<DWORD>> byRecorders;
    for (size_t k = 1; k < log.streams.size(); ++k) {
        const PlayedStream& stream = log.streams[k];
        if (stream.dwPlaying != 0) {
            byRecorders[stream.nRecorders].push_back(stream.dwPlaying - stream.dwLaunch);
        }
    }
    std::ostringstream text;
    for (auto& group : byRecorders) {
        std::vector<DWORD>& times = group.second;
        std::sort(times.begin(), times.end());
        text << " " << group.first << (group.first == 1 ? " recorder: " : " recorders: ")
             << times.front() << "-" << times.back() << " ms (" << times.size() << ");";
    }
    return text.str();
}

void PrintFigures(const Schedule& schedule, const ScheduleLog& log, const ScheduleJudge& judge) {
    int cKilled = 0;
    size_t cStalls = 0;
    for (const RecorderLife& life : log.recorders) {
        cKilled += life.bKilled ? 1 : 0;
        cStalls += life.stalls.size();
    }
    std::printf("seed %u: %zu players, %zu tried over another; %zu recorders, %d killed, %zu "
                "stalls; the next player connected with%s streams whole where the recorder was "
                "there throughout: %d of %d, frames lost %lld; the first recorder's resident "
                "%lld -> %lld KB, handles %ld -> %ld\n",
                schedule.uSeed, log.streams.size(), log.overlaps.size(), log.recorders.size(),
                cKilled, cStalls, ConnectFigures(log).c_str(), judge.WholeStreams(),
                judge.JudgedStreams(), judge.LostFrames(), log.firstFigures.cbResident / 1024,
                log.lastFigures.cbResident / 1024, log.firstFigures.cHandles,
                log.lastFigures.cHandles);
}

class ScheduleTest : public RegisteredCardTest {};

TEST_F(ScheduleTest, PlayersAndRecordersComingAndGoingLoseNothing) {
    const unsigned uRuns = EnvironmentNumber("DV_SCHEDULE_RUNS", 1);
    const int nTurns = std::max(3, static_cast<int>(EnvironmentNumber("DV_SCHEDULE_TURNS", 8)));
    const unsigned uFirstSeed = EnvironmentNumber("DV_SCHEDULE_SEED", GetTickCount());
    for (unsigned i = 0; i < uRuns; ++i) {
        const unsigned uSeed = uFirstSeed + i;
        const Schedule schedule = DrawSchedule(uSeed, nTurns);
        std::printf("%s", Describe(schedule).c_str());
        SCOPED_TRACE(testing::Message()
                     << "seed " << uSeed << " (DV_SCHEDULE_SEED=" << uSeed << " runs it again)");
        TempDirectory dir;
        const ScheduleLog log = RunSchedule(schedule, dir);
        ExpectPlayers(log);
        ExpectRecorderEnds(log);
        ScheduleJudge judge(log);
        judge.ReadRecordings();
        judge.JudgeRecordings();
        ExpectFlatFigures(log);
        PrintFigures(schedule, log, judge);
    }
}

} // namespace
