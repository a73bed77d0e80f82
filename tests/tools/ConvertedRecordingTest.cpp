// Recorders that get their own format whatever plays, as users run them: vacard record with a
// format given, and (under Wine) ffmpeg asking for one or declining a player's new format, over
// players of tones in other formats. Each recording is one file in the recorder's format; each
// player's tone in it is fitted with the tone that was played, so that what is lost, repeated
// or out of place at a joint shows, and where each player begins in it.
#include "tests/settings/IdleSettingScope.h"
#include "tests/support/ToneFit.h"
#include "tests/tools/RecorderProcess.h"
#include "tests/tools/RegisteredCardTest.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/tools/VacardProcess.h"
#include "tools/console/Text.h"
#include "tools/tone/CToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>

using namespace dv_test;

namespace {

// Far below what a converter gives a tone, far above what a lost packet or a click leaves.
constexpr double kMinSnrDb = 40.0;
// How long a card that is always on plays silence before the first player.
constexpr DWORD kSilenceMs = 300;
// Above what a converter's start leaves of silence before a tone's first frame.
constexpr double kSoundingLevel = 0.01;

// vacard play of a tone at half of full scale.
struct TonePlayer {
    DWORD dwHz;
    DWORD dwRate;
    WORD wBits;
    double seconds;

    std::vector<std::wstring> Arguments() const {
        return {L"play",
                L"--tone",
                std::to_wstring(dwHz),
                L"--rate",
                std::to_wstring(dwRate),
                L"--bits",
                std::to_wstring(wBits),
                L"--seconds",
                std::to_wstring(seconds)};
    }
    UINT Frames() const { return static_cast<UINT>(std::lround(seconds * dwRate)); }
};

struct ConvertedCase {
    const char* name;
    Recorder recorder;
    std::vector<std::wstring> options; // the recorder's, for the format it asks for
    bool bAlwaysOn;                    // the card plays silence of 48 kHz stereo while idle
    bool bRecorderFirst;               // else it joins the first player while that plays
    double seconds;                    // of audio recorded
    std::vector<TonePlayer> players;   // one after another
    CWaveFormat recorded;
};

// The first frame of a tone after the silence before it: its first frame is 0, the next is not.
size_t FirstSoundingFrame(const std::vector<double>& samples) {
    for (size_t n = 0; n < samples.size(); ++n) {
        if (std::fabs(samples[n]) > kSoundingLevel) {
            return n > 0 ? n - 1 : 0;
        }
    }
    return samples.size();
}

// Where a recording that joined its first player (in the player's format, untouched) leaves
// it: the frame at which that player's last frame would be followed, which the recording must
// break off from the tone at. (The next tone begins at 0 as this one would go on, so the break
// shows a frame late.)
size_t EndOfJoinedPlayer(const std::vector<BYTE>& data, const CWaveFormat& format,
                         const TonePlayer& player) {
    CToneAnalysis analysis(format, player.dwHz);
    analysis.Analyse(data);
    const LONGLONG llPeriod = CToneGenerator(format, player.dwHz).Period();
    EXPECT_GE(analysis.Start(), 0) << "the first player's tone is not where the recording begins";
    if (analysis.Start() < 0 || analysis.FirstBreak() <= 0) {
        ADD_FAILURE() << "the recording does not leave the first player";
        return 0;
    }
    // The frames where the tone would go on from the player's end lie a period apart.
    const LONGLONG llInPeriod = (player.Frames() - analysis.Start()) % llPeriod;
    const LONGLONG llEnd =
        llInPeriod + (analysis.FirstBreak() - llInPeriod + llPeriod / 2) / llPeriod * llPeriod;
    EXPECT_LE(std::llabs(analysis.FirstBreak() - llEnd), 1)
        << "the recording breaks off the first player at frame " << analysis.FirstBreak()
        << ", where its end would be at frame " << llEnd;
    return static_cast<size_t>(llEnd);
}

class ConvertedRecordingTest : public RegisteredCardTest {
protected:
    // The tones the recording of case c should hold, in order.
    static std::vector<TonePart> ExpectedTones(const ConvertedCase& c,
                                               const std::vector<BYTE>& data,
                                               const std::vector<double>& samples) {
        std::vector<TonePart> parts;
        size_t at = c.bAlwaysOn && c.bRecorderFirst ? FirstSoundingFrame(samples) : 0;
        for (size_t k = 0; k < c.players.size(); ++k) {
            const TonePlayer& player = c.players[k];
            const bool bLast = k + 1 == c.players.size();
            size_t nFrames = static_cast<size_t>(std::uint64_t{player.Frames()} *
                                                 c.recorded.Rate() / player.dwRate);
            const bool bJoined = k == 0 && !c.bRecorderFirst;
            if (bJoined && !bLast) {
                nFrames = EndOfJoinedPlayer(data, c.recorded, player);
            }
            // The last one goes on until the recording ends, or is followed by silence.
            if (bLast) {
                nFrames = std::min(nFrames, samples.size() > at ? samples.size() - at : 0);
            }
            parts.push_back({static_cast<double>(player.dwHz), at, nFrames, !bJoined});
            at += nFrames;
        }
        return parts;
    }

    void Record(const ConvertedCase& c) {
        const IdleSettingScope setting(c.bAlwaysOn ? L"silence" : L"wait", L"48000,16,2");
        const std::wstring out = m_dir.Path(L"take.wav");
        std::unique_ptr<RecorderProcess> recorder;
        if (c.bRecorderFirst) {
            recorder.reset(new RecorderProcess(c.recorder, out, c.seconds, c.options));
            ASSERT_TRUE(recorder->Running()) << recorder->Output();
        }
        if (c.bAlwaysOn && c.bRecorderFirst) {
            // The player comes after a while of silence.
            Sleep(kSilenceMs);
        }
        std::unique_ptr<VacardProcess> player;
        for (size_t k = 0; k < c.players.size(); ++k) {
            if (player) {
                EXPECT_EQ(0, player->Finish()) << player->Output();
            }
            player.reset(new VacardProcess(c.players[k].Arguments()));
            ASSERT_TRUE(player->Says("Playing")) << player->Output();
            if (!recorder) {
                recorder.reset(new RecorderProcess(c.recorder, out, c.seconds, c.options));
                ASSERT_TRUE(recorder->Running()) << recorder->Output();
            }
        }
        EXPECT_EQ(0, recorder->Finish()) << recorder->Output();
        // The last player may still play: its part ends where the recording does.
        player->Kill();

        CWaveFormat format;
        const std::vector<BYTE> data = ReadWavData(out, &format);
        EXPECT_FALSE(FileExists(m_dir.Path(L"take-2.wav")))
            << "the recording went on in a second file";
        ASSERT_TRUE(format == c.recorded) << format.Describe();
        const std::vector<double> samples = ChannelSamples(format, data);
        if (c.recorder == Recorder::Vacard) {
            EXPECT_EQ(static_cast<size_t>(std::lround(c.seconds * format.Rate())), samples.size());
        }
        std::string figures;
        EXPECT_EQ("", CheckTones(samples, format.Rate(), ExpectedTones(c, data, samples), kMinSnrDb,
                                 &figures));
        std::printf("%s: %s, %.3f s: %s\n", c.name, ToUtf8(format.Describe()).c_str(),
                    static_cast<double>(samples.size()) / format.Rate(), figures.c_str());
    }

    TempDirectory m_dir;
};

const CWaveFormat kMono48 = CWaveFormat::Make(48000, 1, 16, false);
const CWaveFormat kStereo48 = CWaveFormat::Make(48000, 2, 16, false);
const CWaveFormat kStereo44 = CWaveFormat::Make(44100, 2, 16, false);

// vacard record with a format given, and ffmpeg asking for one or (taking no new type) keeping
// the first player's.
TEST_F(ConvertedRecordingTest, RecordersGetWhatPlaysInTheFormatTheyAskForOrKeep) {
    const std::vector<ConvertedCase> cases = {
        {"vacard -r 48000 -c 1 of a 44.1 kHz stereo player",
         Recorder::Vacard,
         {L"-r", L"48000", L"-c", L"1"},
         false,
         true,
         0.8,
         {{997, 44100, 16, 1.0}},
         kMono48},
        {"vacard -r 48000 -c 1 over a playlist of 44.1 and 48 kHz",
         Recorder::Vacard,
         {L"-r", L"48000", L"-c", L"1"},
         false,
         true,
         1.5,
         {{997, 44100, 16, 1.0}, {1499, 48000, 16, 1.0}},
         kMono48},
        {"vacard -r 48000 started first, the card always on, a 44.1 kHz player",
         Recorder::Vacard,
         {L"--rate", L"48000"},
         true,
         true,
         1.5,
         {{997, 44100, 16, 0.8}},
         kStereo48},
        {"vacard -b 16 of a 24-bit player",
         Recorder::Vacard,
         {L"-b", L"16"},
         false,
         false,
         0.8,
         {{997, 48000, 24, 4.0}},
         kStereo48},
#ifdef _WIN32
        {"ffmpeg -sample_rate 48000 -channels 1 of a 44.1 kHz stereo player",
         Recorder::Ffmpeg,
         {L"-sample_rate", L"48000", L"-channels", L"1"},
         false,
         false,
         1.0,
         {{997, 44100, 16, 8.0}},
         kMono48},
        // ffmpeg takes no new type: it keeps the first player's format.
        {"ffmpeg over a playlist of 44.1 and 48 kHz",
         Recorder::Ffmpeg,
         {},
         false,
         false,
         4.0,
         {{997, 44100, 16, 3.0}, {1499, 48000, 16, 3.0}},
         kStereo44},
        {"ffmpeg started first, the card always on at 48 kHz, a 44.1 kHz player",
         Recorder::Ffmpeg,
         {},
         true,
         true,
         2.0,
         {{997, 44100, 16, 0.8}},
         kStereo48},
        // ffmpeg 4.1 picks a capability only for a rate or a channel count asked for.
        {"ffmpeg -sample_size 16 -channels 2 of a 24-bit stereo player",
         Recorder::Ffmpeg,
         {L"-sample_size", L"16", L"-channels", L"2"},
         false,
         false,
         1.0,
         {{997, 48000, 24, 8.0}},
         kStereo48},
#endif
    };
    for (const ConvertedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Record(c);
    }
}

TEST_F(ConvertedRecordingTest, VacardRefusesAFormatTheCardDoesNotRecordAtOnce) {
    VacardProcess recorder({L"record", m_dir.Path(L"take.wav"), L"-r", L"12345"});
    EXPECT_EQ(2, recorder.Finish()) << recorder.Output();
    EXPECT_NE(std::string::npos, recorder.Output().find("does not record 16-bit PCM, 12345 Hz"))
        << recorder.Output();
    EXPECT_FALSE(FileExists(m_dir.Path(L"take.wav")));
}

} // namespace
