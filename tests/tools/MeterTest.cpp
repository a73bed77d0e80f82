// The peak meter's per-channel peaks and the meter line a terminal shows.
#include "tools/console/MeterLine.h"
#include "tools/filters/CPeakMeter.h"
#include "convert/CSampleCodec.h"

#include <gtest/gtest.h>

// Feeds encoded frames to CPeakMeter and reads the peaks back, then checks the text MeterLine
// builds from such peaks. The meter is handed bare bytes, so SetFormat comes before Measure. Peaks
// are magnitudes, one per channel, and taking them starts the measurement over. The line tests use
// no meter: they pass levels and a width straight to MeterLine and look for pieces of the text.
TEST(MeterTest, EachChannelKeepsItsPeakUntilTaken) {
    const CWaveFormat format = CWaveFormat::Make(8000, 2, 24, false);
    const CSampleCodec codec(format);
    std::vector<BYTE> frames(3 * format.BlockAlign());
    const double left[] = {0.1, -0.5, 0.25};
    const double right[] = {0.0, 0.125, -0.0625};
    for (int i = 0; i < 3; ++i) {
        codec.Encode(left[i], frames.data() + i * format.BlockAlign(), 0);
        codec.Encode(right[i], frames.data() + i * format.BlockAlign(), 1);
    }
    CPeakMeter meter;
    meter.SetFormat(format);
    meter.Measure(frames.data(), frames.size());
    const std::vector<double> peaks = meter.TakePeaks();
    ASSERT_EQ(2u, peaks.size());
    // The largest magnitude counts, whatever its sign: on the left -0.5 beats 0.25. One 24-bit
    // step is about 1.2e-7, well inside the tolerance.
    EXPECT_NEAR(0.5, peaks[0], 1e-6);
    EXPECT_NEAR(0.125, peaks[1], 1e-6);
    // Taking the peaks clears them, yet the result still has one entry per channel.
    EXPECT_EQ((std::vector<double>{0.0, 0.0}), meter.TakePeaks());
}

// A player's meter keeps showing the last audio it sent while it sends nothing new (its buffers
// are filled ahead of their playing, the last ones before the end); silence sent shows as such.
TEST(MeterTest, NewPeaksAreTakenOnlyWhenAudioWasMeasured) {
    const CWaveFormat format = CWaveFormat::Make(8000, 1, 16, false);
    const CSampleCodec codec(format);
    std::vector<BYTE> frame(format.BlockAlign());
    codec.Encode(0.5, frame.data(), 0);
    CPeakMeter meter;
    meter.SetFormat(format);
    std::vector<double> peaks = {0.25};
    EXPECT_FALSE(meter.TakeNewPeaks(&peaks)) << "nothing measured yet";
    meter.Measure(frame.data(), frame.size());
    EXPECT_TRUE(meter.TakeNewPeaks(&peaks));
    EXPECT_EQ((std::vector<double>{0.5}), peaks);
    // A false return must leave the caller's vector alone, so the 0.5 taken before is still in it.
    EXPECT_FALSE(meter.TakeNewPeaks(&peaks));
    EXPECT_EQ((std::vector<double>{0.5}), peaks) << "the last audio sent";
    const std::vector<BYTE> silence(format.BlockAlign(), 0);
    meter.Measure(silence.data(), silence.size());
    EXPECT_TRUE(meter.TakeNewPeaks(&peaks));
    EXPECT_EQ((std::vector<double>{0.0}), peaks);
}

TEST(MeterTest, TheLineShowsTheTimeAndEachChannelsLevel) {
    // Times count 100 ns units: 625000000 is 62.5 s, shown as 1:02.5. Without channels nothing
    // follows the time.
    EXPECT_EQ(L"1:02.5", MeterLine(L"", 625000000, {}, 79));
    const std::wstring stereo = MeterLine(L"Recording ", 32000000, {0.5, 0.0}, 79);
    EXPECT_EQ(0u, stereo.find(L"Recording 0:03.2  L ["));
    EXPECT_LE(stereo.size(), 80u);
    // A level of 0.5 is 20 * log10(0.5) = -6.02 dB, shown as -6.0; 0 has no finite logarithm, and
    // its bar starts empty.
    EXPECT_NE(std::wstring::npos, stereo.find(L"]  -6.0 dB  R [-")) << stereo;
    EXPECT_NE(std::wstring::npos, stereo.find(L"]  -inf dB")) << stereo;
    // However many channels, the line fits a terminal's 80 columns.
    const std::wstring six = MeterLine(L"Playing ", 0, std::vector<double>(6, 1.0), 79);
    EXPECT_NE(std::wstring::npos, six.find(L"6 [##")) << six;
    EXPECT_LE(six.size(), 80u);
    const std::wstring many = MeterLine(L"Playing ", 0, std::vector<double>(64, 0.5), 79);
    EXPECT_NE(std::wstring::npos, many.find(L"all [")) << many;
    EXPECT_LE(many.size(), 80u);
}

// A narrower terminal gets shorter bars, then fewer, and never a line it would wrap.
TEST(MeterTest, TheLineFitsTheTerminalsWidth) {
    struct Case {
        size_t width;
        size_t channels;
        const wchar_t* shows;
    };
    // "Recording 0:03.2" is exactly 16 characters, so width 16 leaves no room for bars; at 10 only
    // the prefix fits and the time goes too.
    const Case cases[] = {
        {59, 2, L"  R [#"}, {39, 2, L"  R [#"},           {39, 6, L"all [#"},
        {29, 6, L"all [#"}, {16, 2, L"Recording 0:03.2"}, {10, 2, L"Recording "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " columns, " << c.channels << " channels");
        const std::wstring line =
            MeterLine(L"Recording ", 32000000, std::vector<double>(c.channels, 0.5), c.width);
        EXPECT_LE(line.size(), c.width) << line;
        EXPECT_NE(std::wstring::npos, line.find(c.shows)) << line;
    }
    // A smaller index for the second label means that the first bar became shorter.
    EXPECT_LT(MeterLine(L"Recording ", 0, {0.5, 0.5}, 59).find(L"  R ["),
              MeterLine(L"Recording ", 0, {0.5, 0.5}, 79).find(L"  R ["));
}
