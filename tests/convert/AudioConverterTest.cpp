// A recorder's converter judged by what comes out: a sine fitted to every channel of the output
// at the output's own times (its level, its phase, what strays from it), the same bytes whatever
// the packets, the frames a stream owes, and the exact paths: integers, mixes, clipping and
// bytes passed through as they are.
#include "convert/CAudioConverter.h"
#include "convert/CSampleCodec.h"
#include "tests/convert/ConvertTestSupport.h"
#include "tests/support/SineFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using dv_test::ConvertStream;
using dv_test::OddPackets;
using dv_test::Samples;
using dv_test::Tone;

namespace {

// Half of full scale leaves the sine clear of clipping; with 16 levels of tolerance to spare, the
// level check in ExpectTone accepts 0.5 plus or minus 0.0058.
constexpr double kAmplitude = 0.5;
// A prime that shares no factor with the usual rates: at 48000 Hz the samples repeat only after a
// whole second, so the fit meets many different sample values and not one short cycle.
constexpr double kFrequency = 997;
// 0.1 dB, as a factor of the amplitude.
constexpr double kTenthOfADb = 0.0116;

// Packet sizer for ConvertStream that gives 0 for every argument. The tests compare its output
// with that of OddPackets, byte for byte.
LONG WholeStream(size_t) {
    return 0;
}

// The frames a stream of cFrames input frames owes in all: floor(cFrames * out / in).
LONGLONG OwedFrames(LONGLONG cFrames, const CWaveFormat& in, const CWaveFormat& out) {
    // Multiplied before it is divided, in 64 bits: 13230 frames from 44100 to 48000 Hz give 14400,
    // where dividing first would give 0. From 44100 to 44101 Hz the same 13230 give 13230.3, of
    // which only 13230 are owed.
    return cFrames * out.Rate() / in.Rate();
}

// Frames at either end of an output where its sums reach past the stream, whose start and end
// are steps from and into silence: 50 ms.
LONG EdgeFrames(const CWaveFormat& format) {
    // 2400 frames at 48000 Hz, 400 at 8000 Hz. It counts frames, so callers with interleaved
    // samples must multiply it by the channels.
    return static_cast<LONG>(format.Rate() / 20);
}

// The input's sine fitted to every channel of the output between its edges.
void ExpectTone(const CWaveFormat& out, const std::vector<BYTE>& bytes, double dFrequency,
                double dMinSnrDb) {
    // The samples are interleaved: channel c of frame k is at k * channels + c.
    const std::vector<double> samples = Samples(out, bytes);
    const size_t channels = out.Channels();
    const LONG edge = EdgeFrames(out);
    // The output must last longer than both edges together, 100 ms, since this unsigned difference
    // would otherwise wrap. The 0.3 s of the format cases leave 0.2 s: at 48000 Hz, 14400 - 4800 =
    // 9600 frames.
    const size_t frames = samples.size() / channels - 2 * static_cast<size_t>(edge);
    for (size_t c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c << ", " << dFrequency << " Hz");
        // The fit starts at frame edge and steps over the other channels. The frequency is in
        // cycles per output frame, and edge goes along as the first frame's index, so that the
        // phase refers to the stream's start and not to the start of the fitted part.
        const dv_test::SineFit fit = dv_test::FitSine(samples.data() + edge * channels + c, frames,
                                                      channels, dFrequency / out.Rate(), edge);
        EXPECT_NEAR(kAmplitude, fit.dAmplitude, kAmplitude * kTenthOfADb);
        // Frame k stands for the input's time k / rate: the sine's phase is where it began.
        EXPECT_NEAR(0.0, fit.dPhase, 1e-3);
        // Level and phase alone would let noise, images and rounding through; this bounds all that
        // is not the sine.
        EXPECT_GE(fit.dSnrDb, dMinSnrDb);
    }
}

struct ToneCase {
    const char* what;
    CWaveFormat in;
    CWaveFormat out;
    double dMinSnrDb;
};

CWaveFormat Pcm(DWORD dwRate, WORD wChannels, WORD wBits) {
    return CWaveFormat::Make(dwRate, wChannels, wBits, false);
}
// 32 bits unless a case asks for 64, which the mixing tests do to keep rounding out of their sums.
CWaveFormat Float(DWORD dwRate, WORD wChannels, WORD wBits = 32) {
    return CWaveFormat::Make(dwRate, wChannels, wBits, true);
}

} // namespace

// Each case converts one tone twice, in whole and in odd packets, compares the two byte for byte,
// and then judges only the first by its length and its sine.
TEST(AudioConverterTest, ASineComesOutAtTheRightLevelPhaseAndPurityInEveryFormat) {
    // The rate pairs differ in how many positions between input frames the output needs. 44100 to
    // 48000 Hz reduces to 147:160, so 160 positions recur; 22050 to 192000 Hz needs 1280; 44100 to
    // 44101 Hz needs 44101, more than this stream has frames, so none recurs.
    const ToneCase cases[] = {
        {"CD to 48 kHz float", Pcm(44100, 2, 16), Float(48000, 2), 85},
        {"48 kHz float to CD", Float(48000, 2), Pcm(44100, 2, 16), 85},
        {"24-bit mono 96 kHz to 16-bit stereo 48 kHz", Pcm(96000, 1, 24), Pcm(48000, 2, 16), 85},
        {"8-bit mono 22050 Hz to 32-bit stereo 48 kHz", Pcm(22050, 1, 8), Pcm(48000, 2, 32), 40},
        {"32-bit stereo 192 kHz to 24-bit mono 8 kHz", Pcm(192000, 2, 32), Pcm(8000, 1, 24), 110},
        {"64-bit float 8 kHz to float 192 kHz", Float(8000, 1, 64), Float(192000, 1), 110},
        {"22050 Hz to 192 kHz, between phases", Pcm(22050, 2, 16), Pcm(192000, 2, 32), 85},
        {"44100 Hz to 44101 Hz, between phases", Float(44100, 1), Float(44101, 1), 110},
        {"16-bit stereo to float mono at one rate", Pcm(48000, 2, 16), Float(48000, 1), 85},
        {"float to 20 bits in 24 at one rate", Float(44100, 2),
         dv_test::WithValidBits(Pcm(44100, 2, 24), 20), 110},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.what);
        // 0.3 s of input: 13230 frames at 44100 Hz.
        const LONG cFrames = static_cast<LONG>(c.in.Rate() * 3 / 10);
        const std::vector<BYTE> input = Tone(c.in, cFrames, kFrequency, kAmplitude);
        // Two converters, so that the run in packets cannot lean on anything the first run left
        // behind.
        CAudioConverter whole;
        CAudioConverter packets;
        ASSERT_TRUE(CAudioConverter::CanConvert(c.in, c.out));
        ASSERT_EQ(S_OK, whole.SetFormats(c.in, c.out));
        ASSERT_EQ(S_OK, packets.SetFormats(c.in, c.out));
        // No case has equal formats, so even those at one rate must decode and encode the samples.
        EXPECT_FALSE(whole.IsPassThrough());
        const std::vector<BYTE> output = ConvertStream(whole, input, WholeStream);
        // Equality of bytes is stricter than the fit: a history or position handled differently at
        // a joint shows even if it moves a sample by one step.
        EXPECT_TRUE(output == ConvertStream(packets, input, OddPackets))
            << "the joints between packets changed the output";
        EXPECT_EQ(OwedFrames(cFrames, c.in, c.out),
                  static_cast<LONGLONG>(output.size() / c.out.BlockAlign()));
        ExpectTone(c.out, output, kFrequency, c.dMinSnrDb);
    }
}

// From 44.1 to 48 kHz and back, in float: flat to 0.9 of the lower Nyquist frequency with images
// and aliases 90 dB down in what strays from the sine, and a tone above the lower Nyquist
// frequency gone.
TEST(AudioConverterTest, ThePassbandIsFlatAndWhatLiesAboveTheLowerNyquistIsRejected) {
    struct Direction {
        DWORD dwIn;
        DWORD dwOut;
        std::vector<double> rejected;
    };
    // Only the downward direction has tones to reject: input at 44100 Hz cannot hold anything
    // above its own 22050 Hz, while input at 48000 Hz reaches 24000.
    const Direction directions[] = {{44100, 48000, {}}, {48000, 44100, {22100, 23000, 23950}}};
    // The last tone is 0.9 * 22050 = 19845 Hz, the end of the band that must stay flat.
    const double passband[] = {20, 1000, 5000, 10000, 15000, 19845};
    for (const Direction& d : directions) {
        SCOPED_TRACE(testing::Message() << d.dwIn << " Hz to " << d.dwOut << " Hz");
        const CWaveFormat in = Float(d.dwIn, 1);
        const CWaveFormat out = Float(d.dwOut, 1);
        // One converter serves all tones of a direction, which relies on each ConvertStream
        // leaving it ready for a new stream.
        CAudioConverter converter;
        ASSERT_EQ(S_OK, converter.SetFormats(in, out));
        // 0.2 s, of which 0.1 s remains between the edges: still two cycles of the 20 Hz tone.
        const LONG cFrames = static_cast<LONG>(d.dwIn / 5);
        for (const double dFrequency : passband) {
            ExpectTone(
                out,
                ConvertStream(converter, Tone(in, cFrames, dFrequency, kAmplitude), WholeStream),
                dFrequency, 90);
        }
        for (const double dFrequency : d.rejected) {
            const std::vector<double> samples =
                Samples(out, ConvertStream(converter, Tone(in, cFrames, dFrequency, kAmplitude),
                                           WholeStream));
            const LONG edge = EdgeFrames(out);
            // The level of everything left is measured, not a fit at the tone's frequency: a tone
            // let through would fold to another place, 22100 Hz to 44100 - 22100 = 22000 Hz.
            EXPECT_LE(
                dv_test::LevelDb(samples.data() + edge, samples.size() - 2 * edge, 1, kAmplitude),
                -90.0)
                << dFrequency << " Hz";
        }
    }
}

// Twenty seconds in packets of changing sizes: after every packet the output stays within the tail
// a drain would still add, the whole stream gives exactly floor(frames * out / in), and the sine's
// last second still lies where the input's time puts it.
TEST(AudioConverterTest, ALongStreamOwesExactlyItsFramesAndNeverDrifts) {
    // One pair up and one down, at low rates that keep twenty seconds small: 160000 frames become
    // 220500, and 220500 become 160020.
    const struct {
        DWORD dwIn;
        DWORD dwOut;
    } cases[] = {{8000, 11025}, {11025, 8001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dwIn << " Hz to " << c.dwOut << " Hz");
        const CWaveFormat in = Float(c.dwIn, 1);
        const CWaveFormat out = Float(c.dwOut, 1);
        const LONG cFrames = static_cast<LONG>(c.dwIn * 20);
        const std::vector<BYTE> input = Tone(in, cFrames, kFrequency, kAmplitude);
        CAudioConverter converter;
        ASSERT_EQ(S_OK, converter.SetFormats(in, out));
        // What a drain may write at most, in frames. It serves below as the furthest the output
        // may lag behind the input.
        const LONGLONG llTail = converter.MaxOutputBytes(0) / out.BlockAlign();
        std::vector<BYTE> output;
        unsigned seed = 12345;
        for (size_t offset = 0; offset < input.size();) {
            // A fixed seed and unsigned arithmetic, which wraps by definition, give the same
            // packet sizes on every run.
            seed = seed * 1103515245u + 12345u;
            // From 1 to 9000 bytes, cut to what is left. A frame has 4 bytes, so many packets end
            // inside a frame and the converter must hold the piece until the next one.
            const LONG cbPacket = std::min(static_cast<LONG>(1 + (seed >> 16) % 9000),
                                           static_cast<LONG>(input.size() - offset));
            // Convert is told no capacity, so the caller must size the buffer by MaxOutputBytes
            // for this packet; only the first cbOut bytes are then output.
            std::vector<BYTE> buffer(static_cast<size_t>(converter.MaxOutputBytes(cbPacket)));
            const LONG cbOut = converter.Convert(input.data() + offset, cbPacket, buffer.data());
            output.insert(output.end(), buffer.begin(), buffer.begin() + cbOut);
            offset += static_cast<size_t>(cbPacket);
            // Only complete input frames count: after 4001 bytes there are 1000, which owe 1378
            // output frames from 8000 to 11025 Hz.
            const LONGLONG llOwed = OwedFrames(static_cast<LONGLONG>(offset / 4), in, out);
            const LONGLONG llGiven = static_cast<LONGLONG>(output.size() / 4);
            // Checked after each packet and not just at the end, so that frames given too early or
            // held back too long cannot even out unseen.
            ASSERT_LE(llGiven, llOwed) << "after " << offset << " bytes";
            ASSERT_GE(llGiven, llOwed - llTail) << "after " << offset << " bytes";
        }
        std::vector<BYTE> tail(static_cast<size_t>(converter.MaxOutputBytes(0)));
        // All arguments are evaluated before insert runs, so Drain has filled the tail by the time
        // it is copied.
        output.insert(output.end(), tail.begin(), tail.begin() + converter.Drain(tail.data()));
        ASSERT_EQ(OwedFrames(cFrames, in, out), static_cast<LONGLONG>(output.size() / 4));
        const std::vector<double> samples = Samples(out, output);
        const size_t second = out.Rate();
        // The last full second before the closing edge: at 11025 Hz it starts at 220500 - 11025 -
        // 551 = 208924.
        const size_t first = samples.size() - second - EdgeFrames(out);
        // Passing first as the index ties the phase to the stream's start, so an error built up
        // over some nineteen seconds shows in it. A slip of one frame at 11025 Hz would already be
        // 997 / 11025, or 0.09 of a cycle.
        const dv_test::SineFit fit =
            dv_test::FitSine(samples.data() + first, second, 1, kFrequency / out.Rate(), first);
        EXPECT_NEAR(0.0, fit.dPhase, 1e-3);
        EXPECT_GE(fit.dSnrDb, 110);
    }
}

// Integers to more bits and back, and float to double and back, give the bytes they began as;
// 16 to 24 bits puts the 16 bits at the top.
TEST(AudioConverterTest, IntegersAndFloatsWidenAndComeBackExactly) {
    // Every 16-bit pattern once, low byte first: 0x1234 is stored as 34 12.
    std::vector<BYTE> every16(65536 * 2);
    for (size_t i = 0; i < 65536; ++i) {
        every16[2 * i] = static_cast<BYTE>(i);
        every16[2 * i + 1] = static_cast<BYTE>(i >> 8);
    }
    std::vector<BYTE> every8(256);
    for (size_t i = 0; i < 256; ++i) {
        every8[i] = static_cast<BYTE>(i);
    }
    std::vector<BYTE> spread24(3 * 40000);
    std::vector<BYTE> floats(4 * 40000);
    unsigned seed = 1;
    for (size_t i = 0; i < 40000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::memcpy(&spread24[3 * i], &seed, 3);
        // The seed read as a signed number gives values from -1.5 up to just below 1.5, so the
        // round trip also shows that float beyond full scale is not clipped on its way through
        // double.
        const float f = static_cast<float>(static_cast<int>(seed) / 2147483648.0 * 1.5);
        std::memcpy(&floats[4 * i], &f, 4);
    }
    const struct {
        CWaveFormat from;
        CWaveFormat via;
        // A reference, so the vectors above must outlive the table.
        const std::vector<BYTE>& bytes;
    } cases[] = {
        {Pcm(48000, 1, 16), Pcm(48000, 1, 24), every16},
        {Pcm(48000, 1, 16), Pcm(48000, 1, 32), every16},
        {Pcm(48000, 2, 8), Pcm(48000, 2, 16), every8},
        {Pcm(48000, 1, 24), Pcm(48000, 1, 32), spread24},
        {Float(48000, 1), Float(48000, 1, 64), floats},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.Describe() + L" through " + c.via.Describe());
        CAudioConverter there;
        CAudioConverter back;
        ASSERT_EQ(S_OK, there.SetFormats(c.from, c.via));
        ASSERT_EQ(S_OK, back.SetFormats(c.via, c.from));
        const std::vector<BYTE> wide = ConvertStream(there, c.bytes, OddPackets);
        EXPECT_TRUE(ConvertStream(back, wide, OddPackets) == c.bytes);
        // The round trip alone would pass if both directions misplaced the bits alike, so one
        // sample is checked in the wide form. Sample 40000 is 0x9C40, bytes 40 9C, and must become
        // 00 40 9C.
        if (c.via.ContainerBits() == 24 && c.from.ContainerBits() == 16) {
            const BYTE shifted[] = {0x00, every16[2 * 40000], every16[2 * 40000 + 1]};
            EXPECT_EQ(0, std::memcmp(shifted, &wide[3 * 40000], 3));
        }
    }
}

namespace {

struct MixCase {
    const char* what;
    WORD wIn;
    DWORD dwInMask; // 0: the plain form for one or two channels, no speakers named beyond
    WORD wOut;
    // Needs wOut entries, as the check reads one for each output channel.
    std::vector<double> expected; // each output channel's value
};

// Input channel i holds (i + 1) / 16.
double Held(WORD i) {
    // Values from 0.0625 to 0.5, exact in binary and all different, so a swapped or missing
    // channel changes the result.
    return (i + 1) / 16.0;
}

} // namespace

TEST(AudioConverterTest, ChannelsAreMixedByTheSpeakersTheMaskNamesOrTakenInOrder) {
    // About 0.7071, or 3 dB down: the weight of a centre or surround channel in each side it
    // feeds.
    const double k = std::sqrt(0.5);
    const double h[] = {Held(0), Held(1), Held(2), Held(3), Held(4), Held(5), Held(6), Held(7)};
    // Speaker order in a mask: FL FR FC LFE BL BR ... SL SR.
    const double dLeft51 = h[0] + k * h[2] + k * h[4];
    // 0.125 + 0.7071 * (0.1875 + 0.375) is about 0.523. h[3], the LFE, enters neither side.
    const double dRight51 = h[1] + k * h[2] + k * h[5];
    const double dLeft71 = dLeft51 + k * h[6];
    const double dRight71 = dRight51 + k * h[7];
    // A channel's place comes from the speakers present, not from a fixed table: in quad, h[2] and
    // h[3] are the back pair because no centre or LFE precedes them. The mask matters only on the
    // way to one or two channels; 5.1 to four takes the first four in order.
    const MixCase cases[] = {
        {"5.1 to stereo", 6, KSAUDIO_SPEAKER_5POINT1, 2, {dLeft51, dRight51}},
        {"5.1 with side speakers to stereo",
         6,
         KSAUDIO_SPEAKER_5POINT1_SURROUND,
         2,
         {dLeft51, dRight51}},
        {"7.1 to stereo", 8, KSAUDIO_SPEAKER_7POINT1_SURROUND, 2, {dLeft71, dRight71}},
        {"7.1 to mono: the mean of its stereo",
         8,
         KSAUDIO_SPEAKER_7POINT1_SURROUND,
         1,
         {(dLeft71 + dRight71) / 2}},
        {"quad to stereo",
         4,
         KSAUDIO_SPEAKER_STEREO | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT,
         2,
         {h[0] + k * h[2], h[1] + k * h[3]}},
        {"the LFE in third place is dropped",
         3,
         KSAUDIO_SPEAKER_STEREO | SPEAKER_LOW_FREQUENCY,
         2,
         {h[0], h[1]}},
        {"centres on the middle line go to both sides",
         4,
         KSAUDIO_SPEAKER_STEREO | SPEAKER_FRONT_CENTER | SPEAKER_BACK_CENTER,
         2,
         {h[0] + k * (h[2] + h[3]), h[1] + k * (h[2] + h[3])}},
        {"stereo to mono: the mean", 2, 0, 1, {(h[0] + h[1]) / 2}},
        {"mono to stereo: both", 1, 0, 2, {h[0], h[0]}},
        {"six channels of no speakers to stereo: the first two", 6, 0, 2, {h[0], h[1]}},
        {"mono to 5.1: repeated", 1, 0, 6, {h[0], h[0], h[0], h[0], h[0], h[0]}},
        {"quad to six: in order, repeated", 4, 0, 6, {h[0], h[1], h[2], h[3], h[0], h[1]}},
        {"5.1 to four: taken in order", 6, KSAUDIO_SPEAKER_5POINT1, 4, {h[0], h[1], h[2], h[3]}},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CWaveFormat plain = Float(48000, c.wIn, 64);
        // One and two channels keep their plain form. Above that the mask is set even when it is
        // 0, which is the case of channels without speakers.
        const CWaveFormat in = c.wIn > 2 ? dv_test::WithMask(plain, c.dwInMask) : plain;
        // One rate and 64-bit float on both sides keep resampling and coarse rounding away, which
        // allows a tolerance of 1e-12.
        const CWaveFormat out = Float(48000, c.wOut, 64);
        CAudioConverter converter;
        ASSERT_EQ(S_OK, converter.SetFormats(in, out));
        const std::vector<double> samples = Samples(
            out, ConvertStream(converter, dv_test::Constant(in, 10, std::vector<double>(h, h + 8)),
                               OddPackets));
        ASSERT_EQ(10u * c.wOut, samples.size());
        for (WORD j = 0; j < c.wOut; ++j) {
            // Frame 9 is the last of the ten, so the mix must hold up to the end of the stream.
            EXPECT_NEAR(c.expected[j], samples[9 * c.wOut + j], 1e-12) << "output channel " << j;
        }
    }
}

// Float beyond full scale is clipped where integers are written, never wrapped: directly, and
// through the resampler (whose sums carry over-range float faithfully).
TEST(AudioConverterTest, FloatBeyondFullScaleIsClippedOnTheWayToIntegers) {
    // 1e30 fits a float but no integer type, so it has to be limited before it is converted;
    // not-a-number compares false with any limit and needs an answer of its own, silence.
    const double values[] = {1.0, -1.0, 1.5, -2.0, 1e30, -1e30, NAN, 0.5};
    // Full scale is 32768 steps: 1.0 would be one above the largest value and becomes 32767, -1.0
    // fits exactly, and 0.5 gives 16384.
    const SHORT expected16[] = {32767, -32768, 32767, -32768, 32767, -32768, 0, 16384};
    // 8-bit samples are unsigned around 128: 0.5 gives 128 + 64 = 192, 1.0 would give 256 and is
    // held at 255, and silence is 128.
    const BYTE expected8[] = {255, 0, 255, 0, 255, 0, 128, 192};
    std::vector<BYTE> input(sizeof values / sizeof values[0] * 4);
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        const float f = static_cast<float>(values[i]);
        std::memcpy(&input[4 * i], &f, 4);
    }
    CAudioConverter converter;
    ASSERT_EQ(S_OK, converter.SetFormats(Float(48000, 1), Pcm(48000, 1, 16)));
    std::vector<BYTE> output = ConvertStream(converter, input, OddPackets);
    ASSERT_EQ(sizeof expected16, output.size());
    EXPECT_EQ(0, std::memcmp(expected16, output.data(), output.size()));
    ASSERT_EQ(S_OK, converter.SetFormats(Float(48000, 1), Pcm(48000, 1, 8)));
    output = ConvertStream(converter, input, OddPackets);
    ASSERT_EQ(sizeof expected8, output.size());
    EXPECT_EQ(0, std::memcmp(expected8, output.data(), output.size()));

    // A peak of 1.25 would be 40960 in 16 bits; wrapped, it would come out as -24576, or -0.75,
    // far outside the tolerance below.
    const double dLoud = 1.25;
    ASSERT_EQ(S_OK, converter.SetFormats(Float(48000, 1), Pcm(44100, 1, 16)));
    const std::vector<double> samples = Samples(
        Pcm(44100, 1, 16),
        ConvertStream(converter, Tone(Float(48000, 1), 9600, kFrequency, dLoud), OddPackets));
    const LONG edge = EdgeFrames(Pcm(44100, 1, 16));
    for (size_t i = edge; i + edge < samples.size(); ++i) {
        const double dCycles = kFrequency * i / 44100;
        // Whole cycles are taken off first, so the sine is computed from a small angle.
        const double dSine = dLoud * std::sin(6.283185307179586 * (dCycles - std::floor(dCycles)));
        // The limits are those of 16 bits: -1 is reached, the top is 32767 / 32768. The expected
        // curve is the ideal sine cut off after resampling.
        const double dClipped = std::fmax(-1.0, std::fmin(32767 / 32768.0, dSine));
        ASSERT_NEAR(dClipped, samples[i], 1e-3) << "frame " << i;
    }
}

TEST(AudioConverterTest, EqualFormatsPassTheBytesAsTheyAreAndKeepAPartFrame) {
    const CWaveFormat format = Float(48000, 2);
    std::vector<BYTE> input(4000 * 8);
    unsigned seed = 7;
    for (BYTE& b : input) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16); // not-a-number patterns too, which a decode would lose
    }
    CAudioConverter converter;
    ASSERT_EQ(S_OK, converter.SetFormats(format, format));
    EXPECT_TRUE(converter.IsPassThrough());
    EXPECT_TRUE(ConvertStream(converter, input, OddPackets) == input);
    // Three bytes of a frame that never completes are not a frame.
    std::vector<BYTE> cut(input.begin(), input.begin() + 803);
    // 803 bytes are 100 frames of 8 bytes and 3 more, which must appear neither in the output nor
    // as a padded frame.
    EXPECT_TRUE(ConvertStream(converter, cut, OddPackets) ==
                std::vector<BYTE>(input.begin(), input.begin() + 800));
}

TEST(AudioConverterTest, DrainAndResetLeaveTheConverterAsNew) {
    const CWaveFormat in = Pcm(44100, 2, 16);
    const CWaveFormat out = Float(48000, 2);
    const std::vector<BYTE> input = Tone(in, 4410, kFrequency, kAmplitude);
    CAudioConverter converter;
    ASSERT_EQ(S_OK, converter.SetFormats(in, out));
    // This first run on a fresh converter is the reference for both later ones.
    const std::vector<BYTE> first = ConvertStream(converter, input, OddPackets);
    EXPECT_TRUE(ConvertStream(converter, input, WholeStream) == first) << "after a drain";
    // From frame 250 on, 550 frames and 3 bytes: this leaves the converter in mid-stream with a
    // part frame in hand.
    std::vector<BYTE> scratch(static_cast<size_t>(converter.MaxOutputBytes(2203)));
    EXPECT_GT(converter.Convert(input.data() + 1000, 2203, scratch.data()), 0);
    // No drain comes before it, so Reset itself has to drop the part frame, the past input and the
    // position.
    converter.Reset();
    EXPECT_TRUE(ConvertStream(converter, input, WholeStream) == first) << "after a reset";
}

// Outside its range a pair is refused and the converter keeps what it had; at the range's ends,
// and at any rate where no resampler runs, and for any format passed through, it converts.
TEST(AudioConverterTest, FormatsOutsideItsRangeAreRefusedAndChangeNothing) {
    const CWaveFormat good = Pcm(48000, 2, 16);
    const struct {
        const char* what;
        CWaveFormat in;
        CWaveFormat out;
    } refused[] = {
        {"no input format", CWaveFormat(), good},
        {"no output format", good, CWaveFormat()},
        {"3999 Hz", Pcm(3999, 2, 16), good},
        {"384001 Hz", good, Pcm(384001, 2, 16)},
        {"33 channels", Pcm(48000, 33, 16), good},
        {"a rate change to 1000 Hz", good, Pcm(1000, 2, 16)},
    };
    // Before any formats are set, the converter has no valid input format, and sizing, converting
    // and draining all give 0.
    CAudioConverter converter;
    EXPECT_FALSE(converter.Input().IsValid());
    EXPECT_EQ(0, converter.MaxOutputBytes(100));
    BYTE buffer[64] = {};
    EXPECT_EQ(0, converter.Convert(buffer, 4, buffer));
    EXPECT_EQ(0, converter.Drain(buffer));
    // Input and output differ from each other here, so the checks after each refusal would notice
    // if either had been replaced.
    ASSERT_EQ(S_OK, converter.SetFormats(good, Float(44100, 1)));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(CAudioConverter::CanConvert(c.in, c.out));
        // SetFormats must agree with CanConvert, and must decide before it stores anything: a bad
        // output format may not cost the good input format.
        EXPECT_EQ(E_INVALIDARG, converter.SetFormats(c.in, c.out));
        EXPECT_TRUE(converter.Input() == good);
        EXPECT_TRUE(converter.Output() == Float(44100, 1));
    }
    // The first two pairs span both ends of the range in each direction. 3000 Hz is allowed
    // because the rates are equal, and 65535 channels because the formats are.
    const struct {
        CWaveFormat in;
        CWaveFormat out;
    } edges[] = {{Pcm(4000, 1, 8), Float(384000, 32, 64)},
                 {Float(384000, 32, 64), Pcm(4000, 1, 8)},
                 {Pcm(3000, 2, 16), Float(3000, 1)},
                 {Pcm(1000, 65535, 8), Pcm(1000, 65535, 8)}};
    for (const auto& e : edges) {
        SCOPED_TRACE(e.in.Describe() + L" to " + e.out.Describe());
        EXPECT_EQ(S_OK, converter.SetFormats(e.in, e.out));
        // 10 ms of input, with all rates multiples of 100 so that nothing is rounded: 4000 to
        // 384000 Hz gives 40 * 96 = 3840 frames of 256 bytes, 983040 in all. Only the size is
        // checked, so the zero bytes need not be silence.
        EXPECT_EQ(
            static_cast<LONG>(e.in.Rate() / 100 * e.out.Rate() / e.in.Rate() * e.out.BlockAlign()),
            static_cast<LONG>(
                ConvertStream(converter, std::vector<BYTE>(e.in.BytesPerSecond() / 100), OddPackets)
                    .size()));
    }
}
