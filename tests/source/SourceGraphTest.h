// The fixture of the source tests: the source and the capture renderer in the platform's filter
// graph (Wine's under Wine), run without a clock so that samples are rendered as they come, and
// a writer process on the channel. The shared graph fixture releases every object at the end,
// with a check that nothing of the module is left over.
#pragma once

#include "baseclasses/MediaTypeFunctions.h"
#include "convert/CWaveFormat.h"
#include "source/CTulvaneSource.h"
#include "source/CTulvaneSourcePin.h"
#include "tests/source/CaptureRenderer.h"
#include "tests/source/ChannelWriter.h"
#include "tests/support/GraphFixture.h"

#include <cstring>

#include <gtest/gtest.h>

// 44.1 kHz 16-bit stereo: 176,400 bytes a second.
inline TestFormat CdFormat() {
    return TestFormat::Pcm(44100, 2, 16);
}

class SourceGraphTest : public ::testing::Test, protected dv_test::GraphFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // ::testing::Test has a Run of its own.
    using GraphFixture::Run;
    using GraphFixture::Stop;

    void Connect();
    // The graph runs on the system clock, as a recorder's graph does: samples are rendered at
    // their times, and the renderer notes the stream time each one came at.
    void UseSystemClock();
    // Writer, connection and run: a running graph whose reader is attached.
    void StartCapture(const TestFormat& format, LONG cbPacket);

    // The pin's type offered at iPosition.
    HRESULT OfferedType(int iPosition, CMediaType* pmt) {
        return m_pPin->GetMediaType(iPosition, pmt);
    }
    static CMediaType TypeOf(const TestFormat& format);
    static CMediaType OfFormat(const CWaveFormat& format);

    template <typename I> I* PinInterface(REFIID riid) {
        I* p = nullptr;
        EXPECT_EQ(S_OK, m_pPin->QueryInterface(riid, reinterpret_cast<void**>(&p)));
        return p;
    }

    ChannelWriter m_writer;
    CTulvaneSource* m_pSource = nullptr;
    IBaseFilter* m_pFilter = nullptr;
    CTulvaneSourcePin* m_pPin = nullptr;
    CCaptureRenderer* m_pRenderer = nullptr;
};

// Whether the pin's connection has that type; the graph may reconnect on a thread of its own,
// which the second waits for.
bool ConnectedWith(IPin* pPin, const CMediaType& expected);
bool WaitUntilConnectedWith(IPin* pPin, const CMediaType& expected);

// Every byte the renderer got, in order.
std::vector<BYTE> CapturedBytes(const std::vector<CapturedSample>& samples);
// cb bytes of the writer's stream from byte n on.
std::vector<BYTE> SentBytes(std::uint64_t n, size_t cb);
