// The capture pin's media types and buffers: the types it offers, re-read from the channel, the
// types it accepts, and the allocator it asks for.
#include "tests/filters/FakeInputPin.h"
#include "tests/source/SourceGraphTest.h"

namespace {

using SourcePinTest = SourceGraphTest;

TEST_F(SourcePinTest, OffersThePublishedFormatFirstThenItsRateAndChannelsInOtherSampleFormats) {
    CMediaType mt;
    // No section: the attach's own failure.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), OfferedType(0, &mt));
    ASSERT_TRUE(m_writer.CreateWithoutFormat(1000)) << m_writer.Answer();
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, OfferedType(0, &mt));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, m_pPin->CheckMediaType(&mt));
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    EXPECT_EQ(E_INVALIDARG, OfferedType(-1, &mt));
    EXPECT_EQ(E_POINTER, OfferedType(0, nullptr));
    // The published 16 bits are not offered twice.
    const CMediaType offered[] = {TypeOf(CdFormat()),
                                  OfFormat(CWaveFormat::Make(44100, 2, 24, false)),
                                  OfFormat(CWaveFormat::Make(44100, 2, 32, false)),
                                  OfFormat(CWaveFormat::Make(44100, 2, 32, true))};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(S_OK, OfferedType(i, &mt)) << "position " << i;
        EXPECT_TRUE(mt == offered[i]) << "position " << i;
        EXPECT_EQ(S_OK, m_pPin->CheckMediaType(&mt)) << "position " << i;
    }
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, OfferedType(4, &mt));
    // Each look detaches again.
    EXPECT_EQ(0, m_writer.Readers());
}

TEST_F(SourcePinTest, AcceptsTheCurrentFormatWhateverItsSampleSizeAndNothingElse) {
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    CMediaType offered;
    ASSERT_EQ(S_OK, OfferedType(0, &offered));
    CMediaType sized(offered);
    sized.SetSampleSize(4096);
    EXPECT_EQ(S_OK, m_pPin->CheckMediaType(&sized));
    CMediaType otherBlock(offered);
    reinterpret_cast<WAVEFORMATEX*>(otherBlock.Format())->nSamplesPerSec = 48000;
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, m_pPin->CheckMediaType(&otherBlock));
    EXPECT_EQ(E_POINTER, m_pPin->CheckMediaType(nullptr));
}

struct AllocatorCase {
    const char* pszWhat;
    TestFormat format;
    ALLOCATOR_PROPERTIES request;    // what the downstream pin asks for
    ALLOCATOR_PROPERTIES suggestion; // through IAMBufferNegotiation; cbBuffer 0 for none
    ALLOCATOR_PROPERTIES expected;
    LONG lSampleMs;
};

class AllocatorSizingTest : public SourceGraphTest,
                            public ::testing::WithParamInterface<AllocatorCase> {};

// Straight to a foreign input pin that states requirements and has no allocator of its own: the
// allocator is sized as asked, IAMBufferNegotiation tells what it got, and the latency is a
// sample and a writer's packet of 10 ms. The rules themselves: CSampleSizingTest.
TEST_P(AllocatorSizingTest, TheAllocatorHoldsTheSamplesAskedForAndTheLatencyFollows) {
    const AllocatorCase sizing = GetParam();
    ASSERT_TRUE(m_writer.Create(sizing.format, 1000)) << m_writer.Answer();
    IAMBufferNegotiation* pNegotiation =
        PinInterface<IAMBufferNegotiation>(IID_IAMBufferNegotiation);
    if (sizing.suggestion.cbBuffer != 0) {
        ASSERT_EQ(S_OK, pNegotiation->SuggestAllocatorProperties(&sizing.suggestion));
    }
    FakeInputPin downstream(sizing.request);
    ASSERT_EQ(S_OK, m_pPin->Connect(&downstream, nullptr));
    ASSERT_NE(nullptr, downstream.m_pNotified);
    ALLOCATOR_PROPERTIES actual = {};
    EXPECT_EQ(S_OK, downstream.m_pNotified->GetProperties(&actual));
    ALLOCATOR_PROPERTIES told = {};
    EXPECT_EQ(S_OK, pNegotiation->GetAllocatorProperties(&told));
    for (const ALLOCATOR_PROPERTIES& props : {actual, told}) {
        EXPECT_EQ(sizing.expected.cBuffers, props.cBuffers);
        EXPECT_EQ(sizing.expected.cbBuffer, props.cbBuffer);
        EXPECT_EQ(sizing.expected.cbAlign, props.cbAlign);
        EXPECT_EQ(sizing.expected.cbPrefix, props.cbPrefix);
    }
    IAMLatency* pLatency = PinInterface<IAMLatency>(IID_IAMLatency);
    REFERENCE_TIME rtLatency = 0;
    EXPECT_EQ(S_OK, pLatency->GetLatency(&rtLatency));
    EXPECT_EQ((sizing.lSampleMs + 10) * 10000, rtLatency);
    pLatency->Release();
    pNegotiation->Release();
    EXPECT_EQ(S_OK, m_pPin->Disconnect());
    downstream.Disconnect();
}

const TestFormat kDvd = TestFormat::Pcm(48000, 2, 16);
constexpr ALLOCATOR_PROPERTIES kNone = {0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorSizingTest,
    ::testing::Values(
        AllocatorCase{"NothingAskedFor", CdFormat(), {0, 0, 1, 0}, kNone, {3, 1764, 1, 0}, 10},
        // A buffer size the input pin asks for is a sample's, up to a second.
        AllocatorCase{"MoreAndLarger", kDvd, {5, 1048576, 4, 0}, kNone, {5, 1048576, 4, 0}, 1000},
        AllocatorCase{"TwentyMillisecondsSuggested",
                      CdFormat(),
                      {0, 0, 1, 16},
                      {8, 3528, -1, -1},
                      {8, 3528, 1, 0},
                      20}),
    [](const ::testing::TestParamInfo<AllocatorCase>& info) { return info.param.pszWhat; });

} // namespace
