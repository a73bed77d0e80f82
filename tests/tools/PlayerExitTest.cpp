// Player programs ending the ways users' players do, tidy or returning from main with the graph
// alive, while a recorder reads the card: the recorder gets the stream to its last byte, learns
// the player has gone within a bounded time, and follows the next player.
#include "channel/CSharedMemory.h"
#include "tests/support/ChildProcess.h"
#include "tests/tools/RegisteredCardTest.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/card/CardIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace dv_test;

namespace {

// A first COM and graph start under Wine can take seconds.
constexpr DWORD CONNECT_LIMIT_MS = 30000;
constexpr DWORD PLAY_LIMIT_MS = 30000;
constexpr DWORD EXIT_LIMIT_MS = 20000;
constexpr DWORD WRITER_GONE_LIMIT_MS = 2000;
// Far from the first file's counts, so that the two streams cannot be taken for each other.
constexpr size_t NEXT_SONG_FIRST_BYTE = 0x10000000;

// A recorder as the card's source reads the channel: it joins the channel once it is there and
// takes every packet it is given, until it leaves.
class Recorder {
public:
    Recorder() : m_evAbort(TRUE) {}

    bool IsOpen() { return m_channel.IsOpen() != FALSE; }
    bool IsWriterPresent() { return m_channel.IsWriterPresent() != FALSE; }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

    // Joins a channel that is there, waits for the next commit (10 ms at most without a writer's
    // wake-up) and keeps every packet that has come.
    void Pass() {
        if (!IsOpen() && m_channel.OpenExisting(CARD_CHANNEL_NAME) != S_OK) {
            Sleep(10);
            return;
        }
        m_channel.WaitForCommit(m_evAbort);
        CSharedStream* pSlot = nullptr;
        while (m_channel.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) == S_OK) {
            BYTE* pData = nullptr;
            pSlot->GetPointer(&pData);
            m_bytes.insert(m_bytes.end(), pData,
                           pData + static_cast<size_t>(pSlot->GetActualLength()));
            pSlot->Release();
        }
    }

    // Leaves the channel, as the source does once its player has gone; the next stream starts
    // a new recording.
    void Leave() {
        m_channel.Close();
        m_bytes.clear();
    }

private:
    CSharedMemory m_channel;
    CAMEvent m_evAbort;
    std::vector<BYTE> m_bytes;
};

// What the recorder saw of one player and how the player ended.
struct PlayerRun {
    std::vector<std::string> lines;
    bool bEnded = false;
    DWORD dwExitCode = 0;
    // From the player's end until the recorder found no writer; INFINITE when it never did.
    DWORD dwGoneMs = INFINITE;
    std::vector<BYTE> recorded;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Runs player_child with the file and options while the recorder reads, until the player has
// ended and the recorder has found its writer gone (or a limit passed); the recorder then
// leaves.
PlayerRun Play(Recorder& recorder, const std::wstring& file,
               const std::vector<std::wstring>& options) {
    PlayerRun run;
    std::vector<std::wstring> arguments = {file};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ChildProcess player("player_child", arguments);
    if (!player.Started()) {
        return run;
    }
    const std::string connected = player.ReadLine(CONNECT_LIMIT_MS);
    run.lines.push_back(connected);
    if (connected.rfind("connected ", 0) != 0) {
        return run;
    }
    const DWORD dwStart = GetTickCount();
    DWORD dwEnded = 0;
    while (GetTickCount() - dwStart < PLAY_LIMIT_MS + EXIT_LIMIT_MS) {
        recorder.Pass();
        if (!run.bEnded && player.Wait(0, &run.dwExitCode)) {
            run.bEnded = true;
            dwEnded = GetTickCount();
        }
        if (run.bEnded && (!recorder.IsOpen() || !recorder.IsWriterPresent())) {
            run.dwGoneMs = GetTickCount() - dwEnded;
            break;
        }
        if (run.bEnded && GetTickCount() - dwEnded > WRITER_GONE_LIMIT_MS) {
            break;
        }
    }
    // An ended player's output is closed, so its last lines come at once.
    for (std::string line; run.bEnded && !(line = player.ReadLine(1000)).empty();) {
        run.lines.push_back(line);
    }
    run.recorded = recorder.Bytes();
    recorder.Leave();
    return run;
}

// The stream reached the recorder without a break from where it joined to the file's last
// byte.
void ExpectRecordedToTheEnd(const std::vector<BYTE>& recorded, const std::vector<BYTE>& pattern,
                            size_t cbFrame) {
    ASSERT_FALSE(recorded.empty()) << "the recorder got nothing";
    const long long first = FindStart(recorded, pattern, cbFrame);
    ASSERT_GE(first, 0) << "the recording does not begin anywhere in what was played";
    EXPECT_EQ(pattern.size(), static_cast<size_t>(first) + recorded.size())
        << "joined at byte " << first << ", " << recorded.size() << " bytes recorded";
    EXPECT_TRUE(FollowsPattern(recorded, static_cast<size_t>(first), recorded.size(), pattern))
        << "the recording breaks off the stream after joining it at byte " << first;
}

struct ExitCase {
    const char* name;
    std::vector<std::wstring> options;
};

class PlayerExitTest : public RegisteredCardTest {
protected:
    TempDirectory m_dir;
};

} // namespace

TEST_F(PlayerExitTest, ARecorderLearnsThePlayerHasGoneHoweverItExitsAndFollowsTheNextOne) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> song = CountingPattern(format.BytesPerSecond());
    const std::vector<BYTE> nextSong =
        CountingPattern(format.BytesPerSecond(), NEXT_SONG_FIRST_BYTE);
    const std::wstring songFile = m_dir.Path(L"song.wav");
    const std::wstring nextSongFile = m_dir.Path(L"next-song.wav");
    WriteWav(songFile, format, song);
    WriteWav(nextSongFile, format, nextSong);
    // The next player's upstream is the tool's player filter (natively the only one).
    const std::vector<std::wstring> toolUpstream = {L"--tool-upstream"};
    const ExitCase cases[] = {
#ifdef _WIN32
        {"tidy, Wine's parser", {}},
        {"tidy, tool upstream", {L"--tool-upstream"}},
        {"untidy, tool upstream", {L"--tool-upstream", L"--untidy"}},
        // Wine 8.0's WAVE Parser, left alive, faults in its read thread as the process ends,
        // with or without the card in the graph; the process has left its exit code by then.
        {"untidy, Wine's parser", {L"--untidy"}},
#else
        {"tidy", {}},
        {"untidy", {L"--untidy"}},
#endif
    };
    Recorder recorder;
    for (const ExitCase& exitCase : cases) {
        SCOPED_TRACE(exitCase.name);
        const PlayerRun run = Play(recorder, songFile, exitCase.options);
        ASSERT_TRUE(run.bEnded) << Joined(run.lines);
        EXPECT_EQ(0u, run.dwExitCode) << Joined(run.lines);
        EXPECT_LE(run.dwGoneMs, WRITER_GONE_LIMIT_MS) << "the recorder still sees the writer";
        ExpectRecordedToTheEnd(run.recorded, song, format.BlockAlign());

        const PlayerRun next = Play(recorder, nextSongFile, toolUpstream);
        EXPECT_EQ(0u, next.dwExitCode) << Joined(next.lines);
        ASSERT_FALSE(next.lines.empty());
        ASSERT_EQ(0u, next.lines[0].rfind("connected ", 0)) << Joined(next.lines);
        ExpectRecordedToTheEnd(next.recorded, nextSong, format.BlockAlign());
        std::printf("%s: exit code %lu, writer gone %lu ms after the exit, next player connected\n",
                    exitCase.name, static_cast<unsigned long>(run.dwExitCode),
                    static_cast<unsigned long>(run.dwGoneMs));
    }
}
