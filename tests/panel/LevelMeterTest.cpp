// The panel's meter: the peak and RMS of known signals in dBFS, each channel on its own, and
// the peak hold's hold and fall.
#include "panel/model/CLevelMeter.h"

#include "convert/CSampleCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// frames of the format whose channel c holds signal(c, frame) (-1 to 1).
std::vector<BYTE> Signal(const CWaveFormat& format, size_t cFrames,
                         const std::function<double(WORD, size_t)>& signal) {
    const CSampleCodec codec(format);
    std::vector<BYTE> data(cFrames * format.BlockAlign());
    for (size_t i = 0; i < cFrames; ++i) {
        for (WORD c = 0; c < format.Channels(); ++c) {
            codec.Encode(signal(c, i), data.data() + i * format.BlockAlign(), c);
        }
    }
    return data;
}

// A sine of 1 kHz at 48 kHz: 48 frames a period, so that a whole number of periods is measured.
double Sine(double amplitude, size_t frame) {
    return amplitude * std::sin(2 * kPi * static_cast<double>(frame) / 48.0);
}

std::vector<ChannelLevel> Measured(const CWaveFormat& format, const std::vector<BYTE>& data) {
    CLevelMeter meter;
    meter.SetFormat(format);
    meter.Measure(data.data(), data.size());
    meter.Update(1000);
    return meter.Levels();
}

void ExpectLevel(double expected, double actual, const char* pszWhat) {
    if (std::isinf(expected)) {
        EXPECT_TRUE(std::isinf(actual) && actual < 0) << pszWhat << ": " << actual;
    } else {
        EXPECT_NEAR(expected, actual, 0.05) << pszWhat;
    }
}

struct SignalCase {
    const char* name;
    CWaveFormat format;
    std::function<double(WORD, size_t)> signal;
    // Of each channel.
    std::vector<double> peakDb;
    std::vector<double> rmsDb;
};

TEST(LevelMeterTest, KnownSignalsReadTheirPeakAndRmsPerChannel) {
    const double inf = CLevelMeter::SILENT_DB;
    const CWaveFormat stereo16 = CWaveFormat::Make(48000, 2, 16, false);
    const CWaveFormat stereoFloat = CWaveFormat::Make(48000, 2, 32, true);
    const CWaveFormat mono24 = CWaveFormat::Make(48000, 1, 24, false);
    const std::vector<SignalCase> cases = {
        {"full-scale sine",
         stereo16,
         [](WORD, size_t i) { return Sine(1.0, i); },
         {0.0, 0.0},
         {-3.01, -3.01}},
        {"half-scale sine in float",
         stereoFloat,
         [](WORD, size_t i) { return Sine(0.5, i); },
         {-6.02, -6.02},
         {-9.03, -9.03}},
        {"square at -20 dB",
         mono24,
         [](WORD, size_t i) { return (i / 24) % 2 ? 0.1 : -0.1; },
         {-20.0},
         {-20.0}},
        {"silence", stereo16, [](WORD, size_t) { return 0.0; }, {inf, inf}, {inf, inf}},
        {"left loud, right silent",
         stereo16,
         [](WORD c, size_t i) { return c == 0 ? Sine(1.0, i) : 0.0; },
         {0.0, inf},
         {-3.01, inf}},
        {"right at -12 dB, left at -6 dB",
         stereoFloat,
         [](WORD c, size_t i) { return Sine(c == 0 ? 0.5 : 0.25, i); },
         {-6.02, -12.04},
         {-9.03, -15.05}},
    };
    for (const SignalCase& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<ChannelLevel> levels =
            Measured(k.format, Signal(k.format, 4800, k.signal));
        ASSERT_EQ(k.peakDb.size(), levels.size());
        for (size_t c = 0; c < levels.size(); ++c) {
            ExpectLevel(k.peakDb[c], levels[c].peakDb, "peak");
            ExpectLevel(k.rmsDb[c], levels[c].rmsDb, "rms");
            ExpectLevel(k.peakDb[c], levels[c].holdDb, "hold");
        }
    }
}

// The levels are those of the audio since the last update only, over all its packets: a loud
// packet and a quiet one give the loud one's peak and their mean power.
TEST(LevelMeterTest, AnUpdateShowsEveryPacketSinceTheLastAndNoEarlierOne) {
    const CWaveFormat format = CWaveFormat::Make(48000, 1, 16, false);
    const std::vector<BYTE> loud = Signal(format, 480, [](WORD, size_t i) { return Sine(1, i); });
    const std::vector<BYTE> quiet = Signal(format, 480, [](WORD, size_t) { return 0.0; });
    CLevelMeter meter;
    meter.SetFormat(format);
    meter.Measure(loud.data(), loud.size());
    meter.Measure(quiet.data(), quiet.size());
    meter.Update(0);
    EXPECT_NEAR(0.0, meter.Levels()[0].peakDb, 0.05);
    EXPECT_NEAR(-6.02, meter.Levels()[0].rmsDb, 0.05) << "half the frames at -3 dB";
    meter.Measure(quiet.data(), quiet.size());
    meter.Update(100);
    EXPECT_TRUE(std::isinf(meter.Levels()[0].peakDb));
    EXPECT_TRUE(std::isinf(meter.Levels()[0].rmsDb));
}

// A peak of 0 dB and then silence: the hold stays HOLD_MS, then falls at FALL_DB_PER_SECOND
// from where it was set, whatever the update rate; a louder peak raises it at once.
TEST(LevelMeterTest, APeakIsHeldThenFallsAtItsRateWhateverTheUpdates) {
    const CWaveFormat format = CWaveFormat::Make(48000, 1, 16, false);
    const std::vector<BYTE> loud = Signal(format, 480, [](WORD, size_t i) { return Sine(1, i); });
    const std::vector<BYTE> soft = Signal(format, 480, [](WORD, size_t i) { return Sine(0.1, i); });
    const DWORD hold = CLevelMeter::HOLD_MS;
    for (DWORD dwStep : {10u, 100u, 250u}) {
        SCOPED_TRACE(dwStep);
        CLevelMeter meter;
        meter.SetFormat(format);
        // Across the tick count's wrap.
        const DWORD dwStart = 0xFFFFFF00u;
        meter.Measure(loud.data(), loud.size());
        meter.Update(dwStart);
        DWORD dwAt = dwStart;
        for (; dwAt - dwStart + dwStep <= hold; dwAt += dwStep) {
            meter.Update(dwAt + dwStep);
            EXPECT_NEAR(0.0, meter.Levels()[0].holdDb, 0.05) << "held at +" << dwAt - dwStart;
        }
        for (DWORD dwWant = hold + 500; dwAt - dwStart < dwWant;) {
            dwAt += dwStep;
            meter.Update(dwAt);
        }
        const double fallen = -CLevelMeter::FALL_DB_PER_SECOND * (dwAt - dwStart - hold) / 1000.0;
        EXPECT_NEAR(fallen, meter.Levels()[0].holdDb, 0.05);
        // A softer peak than the falling hold leaves it falling; it stops at the peak.
        while (dwAt - dwStart < hold + 1200) {
            dwAt += dwStep;
            meter.Measure(soft.data(), soft.size());
            meter.Update(dwAt);
            EXPECT_GE(meter.Levels()[0].holdDb, meter.Levels()[0].peakDb);
        }
        EXPECT_NEAR(-20.0, meter.Levels()[0].holdDb, 0.05) << "the hold fell to the -20 dB peak";
        meter.Measure(loud.data(), loud.size());
        meter.Update(dwAt + dwStep);
        EXPECT_NEAR(0.0, meter.Levels()[0].holdDb, 0.05) << "a louder peak raises it at once";
    }
}

TEST(LevelMeterTest, ANewFormatStartsOverWithItsChannels) {
    const CWaveFormat stereo = CWaveFormat::Make(48000, 2, 16, false);
    const std::vector<BYTE> loud = Signal(stereo, 480, [](WORD, size_t i) { return Sine(1, i); });
    CLevelMeter meter;
    meter.SetFormat(stereo);
    meter.Measure(loud.data(), loud.size());
    meter.Update(0);
    meter.SetFormat(CWaveFormat::Make(44100, 6, 16, false));
    ASSERT_EQ(6u, meter.Levels().size());
    meter.Update(10);
    for (const ChannelLevel& level : meter.Levels()) {
        EXPECT_TRUE(std::isinf(level.holdDb)) << "nothing of the old format is held";
    }
    meter.SetFormat(CWaveFormat());
    meter.Measure(loud.data(), loud.size());
    meter.Update(20);
    EXPECT_TRUE(meter.Levels().empty());
}

} // namespace
