// The card set to fill with silence the time nothing plays, as users record with it: a recorder
// (vacard record, and under Wine ffmpeg's DirectShow capture) in one process started before any
// player, players in others coming and going. Each recording lasts the time it ran: silence
// wherever nothing played, and every player's stream complete from its first byte, where the
// wall clock puts it.
#include "tests/settings/IdleSettingScope.h"
#include "tests/tools/RecorderProcess.h"
#include "tests/tools/RegisteredCardTest.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/tools/VacardProcess.h"
#include "tools/console/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace dv_test;

namespace {

// Stream k counts from byte k << 26; stream 0 is no stream (its first count reads as silence).
constexpr int kStreamShift = 26;
// What process start-up and a loaded machine may add to a recorder's wall time, and how far a
// player's place in a recording may lie from where the wall clock puts it.
constexpr double kStartupSeconds = 3.0;
constexpr double kPlaceSeconds = 0.3;

struct PlayerStep {
    double atSeconds; // after the recorder was seen running
    CWaveFormat format;
    double seconds;
};

struct AlwaysOnCase {
    const char* name;
    Recorder recorder;
    double seconds;
    std::vector<PlayerStep> players;
};

// Where a stream lies whole in a recording, and whether every byte before it, from byte
// from on, is silence; npos when it is not there whole.
size_t FindWhole(const std::vector<BYTE>& recorded, size_t from, const std::vector<BYTE>& stream,
                 bool* pSilentBefore) {
    const auto found = std::search(recorded.begin() + static_cast<std::ptrdiff_t>(from),
                                   recorded.end(), stream.begin(), stream.end());
    if (found == recorded.end()) {
        return std::string::npos;
    }
    *pSilentBefore = std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(from), found,
                                 [](BYTE b) { return b == 0; });
    return static_cast<size_t>(found - recorded.begin());
}

// The recording's stretches, for a failure to show: silence, or a stream from its byte n.
std::string Stretches(const std::vector<BYTE>& recorded) {
    std::string text;
    bool bSilence = false;
    for (const PatternRun& run : SplitIntoRuns(recorded)) {
        const bool bZero =
            std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(run.recordedAt),
                        recorded.begin() + static_cast<std::ptrdiff_t>(run.recordedAt + run.cb),
                        [](BYTE b) { return b == 0; });
        if (bZero && bSilence) {
            continue;
        }
        bSilence = bZero;
        text += bZero ? "[silence at " + std::to_string(run.recordedAt) + "] "
                      : "[stream " + std::to_string(run.streamByte >> kStreamShift) + " byte " +
                            std::to_string(run.streamByte & ((size_t{1} << kStreamShift) - 1)) +
                            " at " + std::to_string(run.recordedAt) + ", " +
                            std::to_string(run.cb) + " bytes] ";
    }
    return text;
}

class SilenceWhenIdleTest : public RegisteredCardTest {
protected:
    std::wstring StreamFile(size_t k) const {
        return m_dir.Path(L"stream-" + std::to_wstring(k) + L".wav");
    }

    TempDirectory m_dir;
};

double Seconds(size_t cb, const CWaveFormat& format) {
    return static_cast<double>(cb) / format.BytesPerSecond();
}

TEST_F(SilenceWhenIdleTest, ARecordingLastsTheTimeItRanWithEveryStreamWhereItPlayed) {
    const CWaveFormat idle = CWaveFormat::Make(48000, 2, 16, false);
    const CWaveFormat cd = CWaveFormat::Make(44100, 2, 16, false);
    std::vector<AlwaysOnCase> cases = {
        {"no player", Recorder::Vacard, 3.0, {}},
        {"a player after the recorder started", Recorder::Vacard, 5.0, {{1.0, idle, 1.5}}},
        {"a player stops, the next one after a pause",
         Recorder::Vacard,
         5.0,
         {{0.3, idle, 0.8}, {2.3, idle, 0.8}}},
        {"a player of another format after a pause",
         Recorder::Vacard,
         5.0,
         {{0.3, idle, 0.8}, {2.3, cd, 0.8}}},
#ifdef _WIN32
        {"ffmpeg, a player after it started", Recorder::Ffmpeg, 5.0, {{1.0, idle, 1.5}}},
        {"ffmpeg, a player stops, the next one after a pause",
         Recorder::Ffmpeg,
         6.0,
         {{0.3, idle, 0.8}, {2.3, idle, 0.8}}},
#endif
    };
    for (const AlwaysOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Afresh for each case: a recorder remembers the format of the last player it heard.
        const IdleSettingScope setting(L"silence", L"48000,16,2");
        for (size_t k = 0; k < c.players.size(); ++k) {
            const CWaveFormat& format = c.players[k].format;
            WriteWav(
                StreamFile(k + 1), format,
                CountingPattern(static_cast<size_t>(c.players[k].seconds * format.BytesPerSecond()),
                                (k + 1) << kStreamShift));
        }
        const std::wstring out = m_dir.Path(L"take.wav");
        RecorderProcess recorder(c.recorder, out, c.seconds);
        ASSERT_TRUE(recorder.Running()) << recorder.Output();
        std::vector<double> playingAt;
        for (size_t k = 0; k < c.players.size(); ++k) {
            const DWORD dwStartMs = static_cast<DWORD>(c.players[k].atSeconds * 1000);
            const DWORD dwSince = GetTickCount() - recorder.RunningTick();
            Sleep(dwStartMs > dwSince ? dwStartMs - dwSince : 0);
            VacardProcess player({L"play", StreamFile(k + 1)});
            ASSERT_TRUE(player.Says("Playing")) << player.Output();
            playingAt.push_back((GetTickCount() - recorder.RunningTick()) / 1000.0);
            EXPECT_EQ(0, player.Finish()) << player.Output();
        }
        EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
        // It ran in real time: not faster, and not longer than its start-up allows.
        const DWORD dwEnd = GetTickCount();
        const double wallSeconds = (dwEnd - recorder.LaunchTick()) / 1000.0;
        EXPECT_GE(wallSeconds, c.seconds - 0.05);
        EXPECT_LE((dwEnd - recorder.RunningTick()) / 1000.0, c.seconds + kStartupSeconds);

        // A player of another format goes on in the next file; the first holds the silence
        // before it in the old format.
        const bool bChange = c.players.size() == 2 && c.players[1].format != idle;
        std::vector<std::wstring> files = {out};
        if (bChange) {
            files.push_back(m_dir.Path(L"take-2.wav"));
        }
        // Each file holds its streams whole, in order, and silence everywhere else.
        std::vector<double> streamAt;
        double recordedSeconds = 0;
        size_t k = 0;
        for (size_t iFile = 0; iFile < files.size(); ++iFile) {
            CWaveFormat format;
            const std::vector<BYTE> recorded = ReadWavData(files[iFile], &format);
            SCOPED_TRACE(Stretches(recorded));
            size_t from = 0;
            const size_t kLast = bChange && iFile == 0 ? 1 : c.players.size();
            for (; k < kLast; ++k) {
                const PlayerStep& step = c.players[k];
                EXPECT_TRUE(format == step.format) << format.Describe();
                const std::vector<BYTE> stream = CountingPattern(
                    static_cast<size_t>(step.seconds * step.format.BytesPerSecond()),
                    (k + 1) << kStreamShift);
                bool bSilentBefore = false;
                const size_t at = FindWhole(recorded, from, stream, &bSilentBefore);
                ASSERT_NE(std::string::npos, at) << "stream " << k + 1 << " is not there whole";
                EXPECT_TRUE(bSilentBefore) << "more than silence before stream " << k + 1;
                streamAt.push_back(recordedSeconds + Seconds(at, format));
                from = at + stream.size();
            }
            EXPECT_TRUE(std::all_of(recorded.begin() + static_cast<std::ptrdiff_t>(from),
                                    recorded.end(), [](BYTE b) { return b == 0; }))
                << "more than silence after the last stream of " << ToUtf8(files[iFile]);
            recordedSeconds += Seconds(recorded.size(), format);
        }
        EXPECT_NEAR(c.seconds, recordedSeconds, 0.02);
        std::printf("%s: %.2f s recorded over %.2f s of wall time from its start", c.name,
                    recordedSeconds, wallSeconds);
        for (size_t i = 0; i < streamAt.size(); ++i) {
            std::printf(", stream %zu at %.2f s (played at %.2f s)", i + 1, streamAt[i],
                        playingAt[i]);
        }
        std::printf("\n");
        // Between two players the recording holds as much silence as the wall clock saw.
        if (streamAt.size() == 2) {
            EXPECT_NEAR(playingAt[1] - playingAt[0], streamAt[1] - streamAt[0], kPlaceSeconds);
        }
    }
}

// vacard config sets the user's settings, shows them, and a source reads them.
TEST_F(SilenceWhenIdleTest, VacardConfigSetsAndShowsTheSettings) {
    const IdleSettingScope setting(L"silence");
    VacardProcess set({L"config", L"--when-idle", L"wait", L"--idle-format", L"44100,16,1"});
    EXPECT_EQ(0, set.Finish()) << set.Output();
    VacardProcess show({L"config"});
    EXPECT_TRUE(show.Says("WhenIdle    wait (set for this user)")) << show.Output();
    EXPECT_TRUE(
        show.Says("IdleFormat  44100,16,1 = 16-bit PCM, 44100 Hz, mono (set for this user)"))
        << show.Output();
    EXPECT_EQ(0, show.Finish()) << show.Output();
    CIdleSettings settings;
    settings.Read();
    EXPECT_EQ(CIdleSettings::WhenIdle::Wait, settings.Mode());
    CMediaType mt;
    ASSERT_TRUE(CIdleSettings::ParseIdleFormat(L"44100,16,1", &mt));
    EXPECT_TRUE(settings.IdleType() == mt);
    VacardProcess wrong({L"config", L"--when-idle", L"sometimes"});
    EXPECT_EQ(2, wrong.Finish()) << wrong.Output();
}

} // namespace
