// How long the capture pin's samples are and what it asks of the allocator: a recorder's
// suggestion, good or bad, the input pin's request, and neither.
#include "source/CSampleSizing.h"

#include "tests/source/TestFormat.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr REFERENCE_TIME UNITS_PER_MS = 10000;
constexpr ALLOCATOR_PROPERTIES kNothing = {-1, -1, -1, -1};
constexpr ALLOCATOR_PROPERTIES kNoRequest = {0, 0, 1, 0};

struct SizingCase {
    const char* pszName;
    ALLOCATOR_PROPERTIES suggestion; // kNothing: none made
    HRESULT hrSuggest;
    ALLOCATOR_PROPERTIES request;
    ALLOCATOR_PROPERTIES expected;
    REFERENCE_TIME rtLength;
};

void PrintTo(const SizingCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class SampleSizingTest : public ::testing::TestWithParam<SizingCase> {};

// 44.1 kHz 16-bit stereo: 176,400 bytes a second in blocks of 4.
TEST_P(SampleSizingTest, TheSuggestionComesFirstHeldToWholeBlocksAndASecond) {
    const SizingCase& c = GetParam();
    const TestFormat cd = TestFormat::Pcm(44100, 2, 16);
    std::vector<BYTE> block = cd.Block();
    const AM_MEDIA_TYPE mt = cd.Type(block);
    CSampleSizing sizing;
    if (c.suggestion.cbBuffer != kNothing.cbBuffer || c.suggestion.cBuffers != kNothing.cBuffers ||
        c.suggestion.cbAlign != kNothing.cbAlign) {
        EXPECT_EQ(c.hrSuggest, sizing.Suggest(c.suggestion));
    }
    const ALLOCATOR_PROPERTIES props = sizing.Properties(mt, c.request);
    EXPECT_EQ(c.expected.cBuffers, props.cBuffers);
    EXPECT_EQ(c.expected.cbBuffer, props.cbBuffer);
    EXPECT_EQ(c.expected.cbAlign, props.cbAlign);
    EXPECT_EQ(c.expected.cbPrefix, props.cbPrefix);
    EXPECT_EQ(c.rtLength, sizing.SampleLength(mt, c.request));
}

INSTANTIATE_TEST_SUITE_P(
    Suggestions, SampleSizingTest,
    ::testing::Values(
        SizingCase{"NothingAsked", kNothing, S_OK, kNoRequest, {3, 1764, 1, 0}, 10 * UNITS_PER_MS},
        SizingCase{"TenMs", {-1, 1764, -1, -1}, S_OK, kNoRequest, {3, 1764, 1, 0}, 100000},
        SizingCase{"TwentyMs", {-1, 3528, -1, -1}, S_OK, kNoRequest, {3, 3528, 1, 0}, 200000},
        SizingCase{"HundredMs", {-1, 17640, -1, -1}, S_OK, kNoRequest, {3, 17640, 1, 0}, 1000000},
        SizingCase{"MoreBuffers", {8, -1, -1, -1}, S_OK, kNoRequest, {8, 1764, 1, 0}, 100000},
        SizingCase{"AnAlignment", {-1, -1, 16, -1}, S_OK, kNoRequest, {3, 1764, 16, 0}, 100000},
        // Nothing is kept of a suggestion refused: the default stays.
        SizingCase{"ZeroBytes", {8, 0, -1, -1}, E_INVALIDARG, kNoRequest, {3, 1764, 1, 0}, 100000},
        // Negative: the default, as the interface defines it.
        SizingCase{"NegativeBytes", {-1, -20, -1, -1}, S_OK, kNoRequest, {3, 1764, 1, 0}, 100000},
        SizingCase{"BelowABlock", {-1, 3, -1, -1}, S_OK, kNoRequest, {3, 4, 1, 0}, 226},
        SizingCase{"NotWholeBlocks", {-1, 3531, -1, -1}, S_OK, kNoRequest, {3, 3528, 1, 0}, 200000},
        SizingCase{"AboveASecond",
                   {-1, 0x7FFFFFFF, -1, -1},
                   S_OK,
                   kNoRequest,
                   {3, 176400, 1, 0},
                   10000000},
        // Without a suggestion the input pin's buffer size is the sample's, up to a second; its
        // buffers are as large as it asks either way.
        SizingCase{"RequestOnly", kNothing, S_OK, {0, 8820, 1, 0}, {3, 8820, 1, 0}, 500000},
        SizingCase{
            "LargeRequest", kNothing, S_OK, {5, 1048576, 4, 0}, {5, 1048576, 4, 0}, 10000000},
        SizingCase{"SuggestionBeforeRequest",
                   {-1, 3528, -1, -1},
                   S_OK,
                   {5, 1048576, 4, 0},
                   {5, 1048576, 4, 0},
                   200000}),
    [](const ::testing::TestParamInfo<SizingCase>& info) {
        return std::string(info.param.pszName);
    });

// A sample's bytes in the format it is filled in: whole blocks of that format, at most what
// the buffer holds (a format of a higher rate after a change gets shorter samples).
TEST(SampleBytes, AreTheLengthInWholeBlocksAndFitTheBuffer) {
    const TestFormat mono22 = TestFormat::Pcm(22050, 1, 8);
    std::vector<BYTE> monoBlock = mono22.Block();
    const AM_MEDIA_TYPE mtMono = mono22.Type(monoBlock);
    const struct {
        TestFormat format;
        REFERENCE_TIME rtLength;
        LONG cbBuffer;
        LONG cbExpected;
    } cases[] = {
        {TestFormat::Pcm(44100, 2, 16), 100000, 1764, 1764},
        // 10 ms at 22,050 is 220.5 bytes: the 220 of a sample last 99,773 units, which give 220.
        {mono22, CSampleSizing::LengthOf(220, mtMono), 4000, 220},
        {TestFormat::Pcm(48000, 2, 16), 100000, 1764, 1764},
        {TestFormat::Pcm(44100, 2, 16), 100000, 3, 3},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> block = c.format.Block();
        const AM_MEDIA_TYPE mt = c.format.Type(block);
        EXPECT_EQ(c.cbExpected, CSampleSizing::BytesOf(c.rtLength, mt, c.cbBuffer))
            << c.format.nSamplesPerSec << " Hz, " << c.rtLength << " units, buffer " << c.cbBuffer;
    }
}

} // namespace
