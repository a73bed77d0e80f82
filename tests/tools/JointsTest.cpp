// The card at the joints between streams, as users meet them: players that follow one another,
// that are killed or that return from main with their graph alive, while a recorder in another
// process records from the card. Every stream is a counting pattern of its own, so that the
// recording shows where each stream begins in it (its first byte is the goal) and that nothing
// of it is lost, repeated or reordered; the times of the joints are printed.
#ifdef _WIN32
#include "tests/module/ConsoleProgram.h"
#endif
#include "tests/tools/RegisteredCardTest.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/tools/VacardProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <thread>

using namespace dv_test;

namespace {

// Stream k counts from byte k << 26, far from every other stream's counts.
constexpr int kStreamShift = 26;
constexpr size_t kStreamMask = (size_t{1} << kStreamShift) - 1;
// A killed player is killed this long after it said it plays.
constexpr DWORD kKillAfterMs = 1000;
// The next player connects within this, whatever the last one did.
constexpr DWORD kConnectLimitMs = 5000;

enum class Player {
    Vacard,     // vacard play
    Tidy,       // player_child, releasing its graph before it exits
    Untidy,     // player_child, returning from main with its graph alive
    Killed,     // vacard play, killed while it plays
    WineParser, // player_child with the system's File Source and WAVE Parser upstream
    WineParserUntidy,
};

struct JointCase {
    const char* name;
    bool bRecorderFirst; // else the recorder joins the first player once it plays
    std::vector<Player> players;
};

// One player process playing one stream.
class PlayerProcess {
public:
    PlayerProcess(Player kind, const std::wstring& file) : m_kind(kind) {
        const DWORD dwStart = GetTickCount();
        m_pProcess.reset(kind == Player::Vacard || kind == Player::Killed
                             ? new VacardProcess({L"play", file})
                             : new VacardProcess(ChildArguments(kind, file), "player_child"));
        m_bConnected = m_pProcess->Says(IsVacard() ? "Playing" : "connected");
        m_dwConnectMs = GetTickCount() - dwStart;
    }

    bool Connected() const { return m_bConnected; }
    DWORD ConnectMs() const { return m_dwConnectMs; }
    std::string Output() const { return m_pProcess->Output(); }

    // Plays to its end, or is killed while it plays; its exit code (-1 for killed).
    long Finish() {
        if (m_kind != Player::Killed) {
            return m_pProcess->Finish();
        }
        Sleep(kKillAfterMs);
        m_pProcess->Kill();
        return -1;
    }

private:
    bool IsVacard() const { return m_kind == Player::Vacard || m_kind == Player::Killed; }

    static std::vector<std::wstring> ChildArguments(Player kind, const std::wstring& file) {
        std::vector<std::wstring> arguments = {file};
        if (kind == Player::Tidy || kind == Player::Untidy) {
            arguments.push_back(L"--tool-upstream");
        }
        if (kind == Player::Untidy || kind == Player::WineParserUntidy) {
            arguments.push_back(L"--untidy");
        }
        return arguments;
    }

    Player m_kind;
    std::unique_ptr<VacardProcess> m_pProcess;
    bool m_bConnected = false;
    DWORD m_dwConnectMs = 0;
};

class JointsTest : public RegisteredCardTest {
protected:
    // Stream k's file, seconds long, in the tests' format; its length in bytes.
    size_t WriteStream(int k, double seconds) {
        const size_t cb = static_cast<size_t>(seconds * m_format.BytesPerSecond());
        WriteWav(StreamFile(k), m_format,
                 CountingPattern(cb, static_cast<size_t>(k) << kStreamShift));
        return cb;
    }
    std::wstring StreamFile(int k) const {
        return m_dir.Path(L"stream-" + std::to_wstring(k) + L".wav");
    }

    // The recording holds stream 0, 1, ... in this order, each as one unbroken run: the first
    // from anywhere when the recorder joined late, every other from its first byte, and each
    // that played to its end to its last byte.
    void ExpectStreamsInOrder(const std::vector<PatternRun>& runs, const JointCase& c,
                              const std::vector<size_t>& lengths) {
        std::ostringstream shown;
        for (const PatternRun& run : runs) {
            shown << " [stream " << (run.streamByte >> kStreamShift) << " from byte "
                  << (run.streamByte & kStreamMask) << ", " << run.cb << " bytes]";
        }
        ASSERT_EQ(c.players.size(), runs.size()) << shown.str();
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "stream " << i << ":" << shown.str());
            EXPECT_EQ(i, runs[i].streamByte >> kStreamShift);
            const size_t first = runs[i].streamByte & kStreamMask;
            if (i > 0 || c.bRecorderFirst) {
                EXPECT_EQ(0u, first);
            }
            if (i + 1 < runs.size() && c.players[i] != Player::Killed) {
                EXPECT_EQ(lengths[i], first + runs[i].cb) << "the stream's end is missing";
            }
        }
    }

    const CWaveFormat m_format = CWaveFormat::Make(48000, 2, 16, false);
    TempDirectory m_dir;
};

// The streams before the last last this long; the last is cut by the recorder's end.
constexpr double kStreamSeconds = 1.0;
constexpr double kLastStreamSeconds = 2.5;

TEST_F(JointsTest, EveryStreamOfAPlaylistIsRecordedFromItsFirstByte) {
    const std::vector<JointCase> cases = {
        {"recorder first", true, {Player::Vacard}},
        {"next song", true, {Player::Vacard, Player::Vacard}},
        {"recorder joins, then the next song", false, {Player::Vacard, Player::Vacard}},
        {"tidy player, then the next", true, {Player::Tidy, Player::Tidy}},
        {"player that exits with its graph alive, then the next",
         true,
         {Player::Untidy, Player::Untidy, Player::Tidy}},
        {"killed player, then the next", true, {Player::Killed, Player::Vacard}},
#ifdef _WIN32
        {"Wine's own players", true, {Player::WineParser, Player::WineParser}},
        {"Wine's own player exiting with its graph alive, then the next",
         true,
         {Player::WineParserUntidy, Player::WineParser}},
#endif
    };
    for (const JointCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> lengths;
        for (size_t k = 0; k < c.players.size(); ++k) {
            const bool bLast = k + 1 == c.players.size();
            lengths.push_back(WriteStream(
                static_cast<int>(k),
                bLast || c.players[k] == Player::Killed ? kLastStreamSeconds : kStreamSeconds));
        }
        // Into the last stream by half a second; a killed one plays about as long as the others.
        const double recordSeconds = kStreamSeconds * static_cast<double>(c.players.size() - 1) +
                                     0.5 - (c.bRecorderFirst ? 0.0 : 0.3);
        const std::wstring out = m_dir.Path(L"take.wav");
        std::unique_ptr<VacardProcess> recorder;
        if (c.bRecorderFirst) {
            recorder.reset(new VacardProcess(
                {L"record", out, L"-f", L"--seconds", std::to_wstring(recordSeconds)}));
            ASSERT_TRUE(recorder->Says("Waiting for a player")) << recorder->Output();
        }
        std::ostringstream times;
        for (size_t k = 0; k < c.players.size(); ++k) {
            PlayerProcess player(c.players[k], StreamFile(static_cast<int>(k)));
            ASSERT_TRUE(player.Connected()) << player.Output();
            if (k > 0) {
                EXPECT_LE(player.ConnectMs(), kConnectLimitMs);
                times << ", player " << k << " connected in " << player.ConnectMs() << " ms";
            }
            if (!recorder) {
                // Joins a player that plays already.
                Sleep(300);
                recorder.reset(new VacardProcess(
                    {L"record", out, L"-f", L"--seconds", std::to_wstring(recordSeconds)}));
                ASSERT_TRUE(recorder->Says("Recording")) << recorder->Output();
            }
            const long code = player.Finish();
            if (c.players[k] != Player::Killed) {
                EXPECT_EQ(0, code) << player.Output();
            }
        }
        EXPECT_EQ(0, recorder->Finish()) << recorder->Output();
        CWaveFormat format;
        const std::vector<PatternRun> runs = SplitIntoRuns(ReadWavData(out, &format));
        EXPECT_TRUE(format == m_format) << format.Describe();
        ExpectStreamsInOrder(runs, c, lengths);
        std::printf("%s: recording begins at byte %zu of stream 0%s\n", c.name,
                    runs.empty() ? size_t{0} : runs[0].streamByte & kStreamMask,
                    times.str().c_str());
    }
}

// How many recorders wait for the next player, and how long one of them is held (by a debugger
// or a loaded machine) as the player before ends.
struct NextPlayerCase {
    const char* name;
    int nRecorders;
    DWORD dwHeldMs;
};

// However many recorders follow a player to the next, the next one connects at once: they leave
// the last one's section as soon as its player has gone, and join no section whose writer has
// gone, so the last of them to leave lets the next player make the channel. Each gets both
// streams whole, the held one too.
TEST_F(JointsTest, TheNextPlayerConnectsAtOnceWhateverTheRecorders) {
    constexpr DWORD kNextConnectLimitMs = 1000;
    const NextPlayerCase cases[] = {
        {"one recorder", 1, 0},
        {"two recorders", 2, 0},
        {"six recorders", 6, 0},
        {"two recorders, one held for 300 ms at the joint", 2, 300},
    };
    constexpr double kSeconds = 0.5;
    const JointCase joint = {"the next song", true, {Player::Vacard, Player::Vacard}};
    for (const NextPlayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<size_t> lengths = {WriteStream(0, kSeconds), WriteStream(1, kSeconds)};
        std::vector<std::unique_ptr<VacardProcess>> recorders;
        for (int r = 0; r < c.nRecorders; ++r) {
            const std::wstring out = m_dir.Path(L"take-" + std::to_wstring(r) + L".wav");
            recorders.emplace_back(new VacardProcess(
                {L"record", out, L"-f", L"--seconds", std::to_wstring(2 * kSeconds)}));
            ASSERT_TRUE(recorders.back()->Says("Waiting for a player"))
                << recorders.back()->Output();
        }
        PlayerProcess first(Player::Vacard, StreamFile(0));
        ASSERT_TRUE(first.Connected()) << first.Output();
        EXPECT_EQ(0, first.Finish()) << first.Output();
        std::thread letGo;
        if (c.dwHeldMs > 0) {
            VacardProcess& held = *recorders.back();
            ASSERT_TRUE(held.Suspend());
            letGo = std::thread([&held, &c] {
                Sleep(c.dwHeldMs);
                EXPECT_TRUE(held.Resume());
            });
        }
        PlayerProcess next(Player::Vacard, StreamFile(1));
        if (letGo.joinable()) {
            letGo.join();
        }
        ASSERT_TRUE(next.Connected()) << next.Output();
        EXPECT_LE(next.ConnectMs(), kNextConnectLimitMs);
        EXPECT_EQ(0, next.Finish()) << next.Output();
        for (int r = 0; r < c.nRecorders; ++r) {
            SCOPED_TRACE(testing::Message() << "recorder " << r);
            EXPECT_EQ(0, recorders[r]->Finish()) << recorders[r]->Output();
            CWaveFormat format;
            const std::wstring out = m_dir.Path(L"take-" + std::to_wstring(r) + L".wav");
            ExpectStreamsInOrder(SplitIntoRuns(ReadWavData(out, &format)), joint, lengths);
        }
        std::printf("%s: the next player connected in %lu ms\n", c.name,
                    static_cast<unsigned long>(next.ConnectMs()));
    }
}

#ifdef _WIN32
// ffmpeg records the card while Wine's own File Source and WAVE Parser play one file and then
// the next, the first player exiting tidily or with its graph alive: the second player connects
// at once and ffmpeg gets its stream from its first byte, byte for byte.
TEST_F(JointsTest, FfmpegRecordsAPlaylistOfWinesOwnPlayersByteForByte) {
    const std::vector<JointCase> cases = {
        {"tidy", false, {Player::WineParser, Player::WineParser}},
        {"graph left alive", false, {Player::WineParserUntidy, Player::WineParser}},
    };
    const double firstSeconds = 3.0;
    for (const JointCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<size_t> lengths = {WriteStream(0, firstSeconds),
                                             WriteStream(1, kLastStreamSeconds)};
        const std::wstring out = m_dir.Path(L"ffmpeg.wav");
        PlayerProcess first(c.players[0], StreamFile(0));
        ASSERT_TRUE(first.Connected()) << first.Output();
        ProgramRun ffmpeg;
        std::thread recording([&] {
            ffmpeg =
                RunProgram(HostFileForWindows(DV_FFMPEG),
                           {L"-hide_banner", L"-loglevel", L"error", L"-f", L"dshow", L"-i",
                            L"audio=Dravenholt Virtual Audio Card", L"-t",
                            std::to_wstring(firstSeconds + 1), L"-c:a", L"pcm_s16le", L"-y", out},
                           60000);
        });
        EXPECT_EQ(0, first.Finish()) << first.Output();
        PlayerProcess second(c.players[1], StreamFile(1));
        EXPECT_TRUE(second.Connected()) << second.Output();
        EXPECT_LE(second.ConnectMs(), kConnectLimitMs);
        recording.join();
        EXPECT_EQ(0, second.Finish()) << second.Output();
        ASSERT_TRUE(ffmpeg.bFinished) << ffmpeg.output;
        EXPECT_EQ(0u, ffmpeg.dwExitCode) << ffmpeg.output;
        CWaveFormat format;
        const std::vector<PatternRun> runs = SplitIntoRuns(ReadWavData(out, &format));
        EXPECT_TRUE(format == m_format) << format.Describe();
        ExpectStreamsInOrder(runs, c, lengths);
        std::printf("ffmpeg, %s: recording begins at byte %zu of stream 0, the next player "
                    "connected in %lu ms\n",
                    c.name, runs.empty() ? size_t{0} : runs[0].streamByte & kStreamMask,
                    static_cast<unsigned long>(second.ConnectMs()));
    }
}
#endif

} // namespace
