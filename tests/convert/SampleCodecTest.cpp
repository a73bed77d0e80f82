// The numbers of each sample format: full scale is 2^(bits-1) for integers, so that the largest
// positive integer lies just below 1; the padding below a format's valid bits is no signal and
// is written as zeros; float is not clipped, and what is not a number is silence.
#include "convert/CSampleCodec.h"
#include "tests/convert/ConvertTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct SampleCase {
    const char* what;
    CWaveFormat format;
    std::vector<BYTE> bytes; // one sample
    double value;
};

} // namespace

TEST(SampleCodecTest, EachFormatsBytesAreTheirNumberAndBack) {
    const CWaveFormat pcm8 = CWaveFormat::Make(8000, 1, 8, false);
    const CWaveFormat pcm16 = CWaveFormat::Make(8000, 1, 16, false);
    const CWaveFormat pcm24 = CWaveFormat::Make(8000, 1, 24, false);
    const CWaveFormat pcm32 = CWaveFormat::Make(8000, 1, 32, false);
    const CWaveFormat valid20 = dv_test::WithValidBits(pcm24, 20);
    const CWaveFormat float32 = CWaveFormat::Make(8000, 1, 32, true);
    const SampleCase cases[] = {
        {"8-bit lowest", pcm8, {0x00}, -1.0},
        {"8-bit highest", pcm8, {0xFF}, 127 / 128.0},
        {"8-bit silence", pcm8, {0x80}, 0.0},
        {"16-bit lowest", pcm16, {0x00, 0x80}, -1.0},
        {"16-bit highest", pcm16, {0xFF, 0x7F}, 32767 / 32768.0},
        {"24-bit half", pcm24, {0x00, 0x00, 0x40}, 0.5},
        {"24-bit least below silence", pcm24, {0xFF, 0xFF, 0xFF}, -1 / 8388608.0},
        {"32-bit highest", pcm32, {0xFF, 0xFF, 0xFF, 0x7F}, 2147483647 / 2147483648.0},
        {"20 valid bits: the least step", valid20, {0x10, 0x00, 0x00}, 1 / 524288.0},
        {"float over full scale", float32, {0x00, 0x00, 0x00, 0x40}, 2.0},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CSampleCodec codec(c.format);
        EXPECT_EQ(c.value, codec.Decode(c.bytes.data(), 0));
        std::vector<BYTE> written(c.bytes.size(), 0xAA);
        codec.Encode(c.value, written.data(), 0);
        EXPECT_EQ(c.bytes, written);
    }
}

TEST(SampleCodecTest, IntegersAreRoundedToTheirValidBitsAndClipped) {
    const CWaveFormat valid20 = dv_test::WithValidBits(CWaveFormat::Make(8000, 1, 24, false), 20);
    const CSampleCodec codec(valid20);
    // The padding a writer left below the valid bits is not read.
    const BYTE padded[] = {0x1F, 0x00, 0x00};
    EXPECT_EQ(1 / 524288.0, codec.Decode(padded, 0));
    const struct {
        double value;
        std::vector<BYTE> bytes;
    } cases[] = {
        {1.4 / 524288.0, {0x10, 0x00, 0x00}},
        {1.6 / 524288.0, {0x20, 0x00, 0x00}},
        {1.0, {0xF0, 0xFF, 0x7F}},
        {-7.5, {0x00, 0x00, 0x80}},
        {NAN, {0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        std::vector<BYTE> written(3, 0xAA);
        codec.Encode(c.value, written.data(), 0);
        EXPECT_EQ(c.bytes, written);
    }
}
