// A writer that publishes a new format to a recorder that takes it: while stopped the pin
// reconnects with it; while running the first sample of it carries it downstream. (A recorder
// that keeps its own format gets the new one converted: RecorderFormatTest.)
#include "tests/source/SourceGraphTest.h"

namespace {

using FormatChangeTest = SourceGraphTest;

constexpr UINT kPacket = 4410;

TEST_F(FormatChangeTest, WhileRunningAChangeIsCarriedByItsFirstSampleAndNoOther) {
    StartCapture(CdFormat(), kPacket);
    ASSERT_TRUE(m_writer.Write(2, kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(2 * kPacket, 5000));
    // Two changes before any sample: the second replaces the first.
    ASSERT_TRUE(m_writer.Replace(TestFormat::Pcm(48000, 2, 16), kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Replace(TestFormat::Pcm(22050, 2, 16), kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(1, kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(3 * kPacket, 5000));
    // Asked before its first packet was converted; a change now comes after it downstream.
    ASSERT_TRUE(m_pRenderer->WaitForOffer(22050, 5000));
    ASSERT_TRUE(m_writer.Replace(TestFormat::Pcm(8000, 1, 8), kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(3, kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForBytes(6 * kPacket, 5000));

    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    // Each new format goes with the first sample of its first packet, never a sample later; each
    // sample lasts its bytes at its own format's rate (176,400, 88,200 and 8,000 a second) and
    // follows the one before it in its format.
    const struct {
        DWORD dwCarriedRate;
        size_t cb;
        LONGLONG llByteRate;
    } formats[] = {{0, 2 * kPacket, 176400}, {22050, kPacket, 88200}, {8000, 3 * kPacket, 8000}};
    size_t i = 0;
    for (const auto& format : formats) {
        size_t cb = 0;
        for (bool bFirst = true; cb < format.cb; bFirst = false, ++i) {
            ASSERT_LT(i, samples.size());
            const CapturedSample& sample = samples[i];
            EXPECT_EQ(bFirst ? format.dwCarriedRate : 0, sample.dwCarriedRate) << "sample " << i;
            EXPECT_EQ(bFirst && format.dwCarriedRate != 0, sample.bDiscontinuity) << "sample " << i;
            // Within the units the split of a packet's times rounds off.
            const LONGLONG llDuration =
                static_cast<LONGLONG>(sample.data.size()) * 10000000 / format.llByteRate;
            EXPECT_NEAR(llDuration, sample.rtStop - sample.rtStart, 2) << "sample " << i;
            if (!bFirst) {
                EXPECT_EQ(samples[i - 1].rtStop, sample.rtStart) << "sample " << i;
            }
            cb += sample.data.size();
        }
        EXPECT_EQ(format.cb, cb) << "a sample held bytes of two formats";
    }
    EXPECT_EQ(samples.size(), i);
    EXPECT_FALSE(m_pRenderer->WaitForOffer(48000, 0));
    EXPECT_TRUE(ConnectedWith(m_pPin, TypeOf(TestFormat::Pcm(8000, 1, 8))));
    EXPECT_EQ(SentBytes(0, 6 * kPacket), CapturedBytes(samples));
}

TEST_F(FormatChangeTest, AChangeThatNoPacketCarriedBeforeStopIsCarriedByTheNextRun) {
    const TestFormat dvd = TestFormat::Pcm(48000, 2, 16);
    StartCapture(CdFormat(), kPacket);
    IEnumMediaTypes* pEnum = nullptr;
    ASSERT_EQ(S_OK, m_pPin->EnumMediaTypes(&pEnum));
    ASSERT_TRUE(m_writer.Replace(dvd, kPacket)) << m_writer.Answer();
    Stop();
    const CMediaType cd = TypeOf(CdFormat());
    const CMediaType next = TypeOf(dvd);
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, m_pPin->CheckMediaType(&cd));
    EXPECT_EQ(S_OK, m_pPin->CheckMediaType(&next));
    // An enumerator made before the change says so until it starts again.
    AM_MEDIA_TYPE* pmtNext = nullptr;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pmtNext, nullptr));
    ASSERT_EQ(S_OK, pEnum->Reset());
    ASSERT_EQ(S_OK, pEnum->Next(1, &pmtNext, nullptr));
    EXPECT_TRUE(CMediaType(*pmtNext) == next);
    DeleteMediaType(pmtNext);
    pEnum->Release();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(2, kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_pRenderer->WaitForSamples(2, 5000));
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    EXPECT_EQ(48000u, samples[0].dwCarriedRate);
    EXPECT_EQ(0u, samples[1].dwCarriedRate);
}

TEST_F(FormatChangeTest, WhileStoppedTheConnectedPinReconnectsWithTheNewFormat) {
    ASSERT_TRUE(m_writer.Create(CdFormat(), kPacket)) << m_writer.Answer();
    Connect();
    const TestFormat dvd = TestFormat::Pcm(48000, 2, 16);
    ASSERT_TRUE(m_writer.Create(dvd, kPacket)) << m_writer.Answer();
    CMediaType offered;
    ASSERT_EQ(S_OK, OfferedType(0, &offered));
    EXPECT_TRUE(offered == TypeOf(dvd));
    EXPECT_TRUE(WaitUntilConnectedWith(m_pRenderer->Pin(), TypeOf(dvd)));
    EXPECT_TRUE(ConnectedWith(m_pPin, TypeOf(dvd)));
}

// The run converts the new format into the connection's.
TEST_F(FormatChangeTest, WhileStoppedAFormatTheDownstreamPinRefusesLeavesTheConnection) {
    m_pRenderer->RefuseOtherFormats();
    ASSERT_TRUE(m_writer.Create(CdFormat(), kPacket)) << m_writer.Answer();
    Connect();
    const TestFormat dvd = TestFormat::Pcm(48000, 2, 16);
    ASSERT_TRUE(m_writer.Create(dvd, kPacket)) << m_writer.Answer();
    EXPECT_EQ(S_FALSE, m_pSource->RefreshFormat());
    CMediaType offered;
    ASSERT_EQ(S_OK, OfferedType(0, &offered));
    EXPECT_TRUE(offered == TypeOf(dvd));
    EXPECT_TRUE(ConnectedWith(m_pPin, TypeOf(CdFormat())));
}

// Audio that can neither be converted nor taken in its format is not sent under the old one.
TEST_F(FormatChangeTest, AFormatThatCanNeitherBeConvertedNorTakenEndsTheStream) {
    m_pRenderer->RefuseOtherFormats();
    StartCapture(CdFormat(), kPacket);
    ASSERT_TRUE(m_writer.Replace(TestFormat::Pcm(2000, 2, 16), kPacket)) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(2, kPacket)) << m_writer.Answer();
    LONG_PTR hr = 0;
    ASSERT_TRUE(WaitForGraphEvent(EC_ERRORABORT, 5000, &hr));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, static_cast<HRESULT>(hr));
    EXPECT_TRUE(m_pRenderer->WaitForEndOfStream(1000));
    // Not one packet of the refused format went downstream under the old one.
    EXPECT_EQ(0u, m_pRenderer->Samples().size());
}

} // namespace
