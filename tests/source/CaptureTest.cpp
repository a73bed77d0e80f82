// Audio from a writer in another process, captured through the pin: the same bytes, in order,
// whatever the packets' sizes, in samples of 10 ms at most.
#include "tests/source/SourceGraphTest.h"

namespace {

using CaptureTest = SourceGraphTest;

void ExpectTheWrittenBytesCaptured(ChannelWriter& writer, CCaptureRenderer* pRenderer) {
    const struct {
        int count;
        UINT cb;
    } writes[] = {{3, 176400}, {10, 4410}, {5, 1}, {4, 33333}, {2, 176400}};
    size_t cbTotal = 0;
    for (const auto& write : writes) {
        ASSERT_TRUE(writer.Write(write.count, write.cb)) << writer.Answer();
        cbTotal += static_cast<size_t>(write.count) * write.cb;
    }
    ASSERT_TRUE(pRenderer->WaitForBytes(cbTotal, 10000));
    const std::vector<CapturedSample> samples = pRenderer->Samples();
    EXPECT_EQ(SentBytes(0, cbTotal), CapturedBytes(samples));
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_LE(samples[i].data.size(), 1764u) << "sample " << i;
    }
}

TEST_F(CaptureTest, TheCapturedBytesAreTheWrittenOnes) {
    // Packets of up to a second, as the sink writes them.
    StartCapture(CdFormat(), 176400);
    ExpectTheWrittenBytesCaptured(m_writer, m_pRenderer);
}

// A writer that gives no wake-up is read all the same, by polling.
TEST_F(CaptureTest, AWriterThatKnowsOnlyTheWireFormatIsCapturedAsWell) {
    ASSERT_TRUE(m_writer.CreatePlain(CdFormat(), 176400)) << m_writer.Answer();
    Connect();
    Run();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ExpectTheWrittenBytesCaptured(m_writer, m_pRenderer);
}

} // namespace
