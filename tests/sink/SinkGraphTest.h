// What the sink tests share: the sink and a scripted source in a filter graph of the platform's
// own (ours natively, Wine's under Wine), and the helper process that reads the channel the way
// any reader in another process does.
#pragma once

#include "sink/CTulvaneSink.h"
#include "tests/sink/ReaderReport.h"
#include "tests/sink/ScriptedSource.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GraphFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One second of the tests' usual format, 44.1 kHz 16-bit stereo.
constexpr LONG CD_BYTES_PER_SECOND = 176400;
constexpr REFERENCE_TIME UNITS_PER_SECOND = 10000000;
const HRESULT HR_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7L);

using dv_test::CountOf;
using dv_test::GraphEvent;

class SinkGraphTest : public ::testing::Test, protected dv_test::GraphFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // ::testing::Test has a Run of its own.
    using GraphFixture::Run;
    using GraphFixture::Stop;

    // Offers mt on the source and connects the source to the sink with it.
    HRESULT Connect(const CMediaType& mt);
    // Pushes the sample and waits until the sink has returned from its Receive.
    void Deliver(const ScriptedSample& sample);

    CTulvaneSink* m_pSink = nullptr;
    CScriptedSource* m_pSource = nullptr;
    CScriptedPin* m_pOut = nullptr;
    IPin* m_pIn = nullptr;
};

// The helper process reading the channel: started by the constructor, which returns once the
// helper has attached, reported the section's format and slots and is ready for packets.
class ChannelReader {
public:
    // count: the number of packets to take, or "all".
    explicit ChannelReader(const std::wstring& count);

    bool Ready() const { return m_bReady; }
    const ReportedFormat& Format() const { return m_format; }
    const std::vector<LONGLONG>& SlotLengths() const { return m_slotLengths; }
    // The next packet, passing over status lines.
    bool NextPacket(ReportedPacket* pPacket, DWORD dwMs = 5000);
    // Passes over lines until this status line; false at a packet, an end or a time-out.
    bool WaitForStatus(const std::string& status, DWORD dwMs = 5000);

private:
    dv_test::ChildProcess m_child;
    bool m_bReady = false;
    ReportedFormat m_format;
    std::vector<LONGLONG> m_slotLengths;
};

// The hash a reader reports for cb bytes of a sample of this seed from byte offset on.
std::uint32_t PatternHashAt(int iSeed, LONG offset, LONG cb);

// The reader's next packets hold the first cbLength bytes of a sample of this seed in order, in
// packets of at most 10 ms of audio of cbPerSecond bytes a second (the sink's packets), their
// times running from rtStart to rtStop without a gap, each packet's share in proportion to its
// length; the first has the sample's flags, the others its sync point flag alone. Returns the
// packets.
std::vector<ReportedPacket> ExpectSample(ChannelReader& reader, LONGLONG cbLength, int iSeed,
                                         REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                                         WORD wFlags = 0,
                                         LONGLONG cbPerSecond = CD_BYTES_PER_SECOND);

// What one attempt to attach to the channel finds.
struct ChannelProbe {
    std::string open; // the attach result, as "0x%08x"
    ReportedFormat format;
    std::vector<LONGLONG> slotLengths;
};
ChannelProbe ProbeChannel();

// Starts the helper with a command and waits for its first line, which must begin with expected.
std::unique_ptr<dv_test::ChildProcess> StartHelper(const std::vector<std::wstring>& arguments,
                                                   const std::string& expected,
                                                   std::string* pLine = nullptr);
