// The tone generator's frequency, level and exact repetition, and the check that tells a clean
// recording of it from one with a gap.
#include "tools/tone/CToneAnalysis.h"
#include "tools/tone/CToneGenerator.h"
#include "convert/CSampleCodec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<BYTE> Generate(CToneGenerator& tone, LONG frames) {
    std::vector<BYTE> data(static_cast<size_t>(frames) * tone.Format().BlockAlign());
    LONG cbRead = 0;
    EXPECT_EQ(S_OK, tone.Read(data.data(), static_cast<LONG>(data.size()), &cbRead));
    EXPECT_EQ(static_cast<LONG>(data.size()), cbRead);
    return data;
}

struct ToneCase {
    DWORD frequency;
    CWaveFormat format;
};

const ToneCase kToneCases[] = {
    {440, CWaveFormat::Make(44100, 2, 16, false)}, {1000, CWaveFormat::Make(48000, 1, 8, false)},
    {997, CWaveFormat::Make(96000, 2, 24, false)}, {50, CWaveFormat::Make(8000, 6, 32, true)},
    {3001, CWaveFormat::Make(44100, 2, 64, true)},
};

} // namespace

TEST(ToneTest, EveryChannelCrossesZeroAtTheFrequencyAtHalfOfFullScale) {
    for (const ToneCase& c : kToneCases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.format.Describe());
        CToneGenerator tone(c.format, c.frequency);
        const LONG frames = static_cast<LONG>(c.format.Rate()); // one second
        const std::vector<BYTE> data = Generate(tone, frames);
        const CSampleCodec codec(c.format);
        for (WORD channel = 0; channel < c.format.Channels(); ++channel) {
            int rising = 0;
            double peak = 0;
            double previous = codec.Decode(data.data(), channel);
            for (LONG i = 1; i < frames; ++i) {
                const double v = codec.Decode(data.data() + i * c.format.BlockAlign(), channel);
                rising += previous < 0 && v >= 0 ? 1 : 0;
                peak = std::fmax(peak, std::fabs(v));
                previous = v;
            }
            // One second holds the frequency's cycles; the first may start on its crossing.
            EXPECT_NEAR(static_cast<int>(c.frequency), rising, 1);
            EXPECT_NEAR(CToneGenerator::AMPLITUDE, peak, 0.01);
        }
    }
}

TEST(ToneTest, TheToneRepeatsExactlyAndFillAgreesWithRead) {
    CToneGenerator tone(CWaveFormat::Make(44100, 2, 16, false), 440);
    EXPECT_EQ(2205, tone.Period());
    const std::vector<BYTE> data = Generate(tone, 3 * 2205);
    const size_t period = 2205 * 4;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + period, data.begin() + period));
    std::vector<BYTE> filled(100 * 4);
    tone.Fill(1234, 100, filled.data());
    EXPECT_TRUE(std::equal(filled.begin(), filled.end(), data.begin() + 1234 * 4));
    ASSERT_EQ(S_OK, tone.Rewind());
    EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 400), Generate(tone, 100));
}

TEST(ToneTest, TheCheckFindsTheToneFromAnyStartAndTheFirstFrameOfAGap) {
    const CWaveFormat format = CWaveFormat::Make(48000, 2, 16, false);
    CToneGenerator tone(format, 440);
    std::vector<BYTE> played = Generate(tone, 3 * 48000);
    // The recording begins a little into the tone, as a late recorder's does.
    std::vector<BYTE> recording(played.begin() + 12345 * 4, played.end());
    CToneAnalysis clean(format, 440);
    clean.Analyse(recording);
    EXPECT_EQ(-1, clean.FirstBreak());
    EXPECT_NEAR(440.0, clean.MeasuredFrequency(), 0.5);

    // A player's buffer lost at frame 50000. (A loss of whole periods of the tone, 1200 frames
    // here, cannot show in its samples; the player's buffers are never whole periods.)
    recording.erase(recording.begin() + 50000 * 4, recording.begin() + 54801 * 4);
    CToneAnalysis gap(format, 440);
    gap.Analyse(recording);
    EXPECT_EQ(50000, gap.FirstBreak());

    CToneAnalysis other(format, 441);
    other.Analyse(std::vector<BYTE>(played.begin(), played.begin() + 48000 * 4));
    EXPECT_EQ(0, other.FirstBreak()) << "a 440 Hz recording is not the 441 Hz tone";
    EXPECT_NEAR(440.0, other.MeasuredFrequency(), 0.5);
}
