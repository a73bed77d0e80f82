// A source set to fill with silence the time nothing is played: the format it offers before any
// writer, the silence it delivers while running (10 ms packets, one continuous timeline as long
// as the time it ran), a writer's packets replacing the silence from their first byte, a new
// format carried on its first sample after silence of the old one, and the format remembered
// for the next source.
#include "settings/CSettingsKey.h"
#include "tests/settings/IdleSettingScope.h"
#include "tests/source/SourceGraphTest.h"

#include <cstdio>
#include <string>

namespace {

constexpr DWORD SILENCE_MS = 300;
// The stream may lag the wall clock by one silence packet; more for a test thread's scheduling.
constexpr REFERENCE_TIME WALL_SLACK = 600000;
constexpr REFERENCE_TIME UNITS_PER_MS = 10000;

TestFormat IdleFormat() {
    return TestFormat::Pcm(48000, 2, 16);
}

// The source is made (in SetUp) with the card set to silence, offering IdleFormat().
class SilentSourceTest : public SourceGraphTest {
protected:
    explicit SilentSourceTest(const std::wstring& idleFormat = L"48000,16,2")
        : m_setting(L"silence", idleFormat) {}

    IdleSettingScope m_setting;
};

bool IsSilent(const CapturedSample& sample, BYTE silent = 0) {
    for (BYTE b : sample.data) {
        if (b != silent) {
            return false;
        }
    }
    return !sample.data.empty();
}

size_t TenMilliseconds(const TestFormat& format) {
    return format.nSamplesPerSec / 100 * format.nBlockAlign;
}

// Every sample starts where the one before it stopped, the first at 0.
void ExpectOneTimeline(const std::vector<CapturedSample>& samples) {
    REFERENCE_TIME rtEnd = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(S_OK, samples[i].hrTime) << "sample " << i;
        ASSERT_EQ(rtEnd, samples[i].rtStart) << "sample " << i;
        ASSERT_GT(samples[i].rtStop, samples[i].rtStart) << "sample " << i;
        rtEnd = samples[i].rtStop;
    }
}

// The stream ran as fast as the wall clock: the last sample ends where the time since the first
// sample says, within the slack.
// From sample i on: the writer's nPackets packets in their order, then only silence (of
// cbSilence bytes a sample, unless 0).
void ExpectPacketsThenSilence(const std::vector<CapturedSample>& samples, size_t i, int nPackets,
                              UINT cbPacket, size_t cbSilence) {
    for (int k = 0; k < nPackets; ++k, ++i) {
        ASSERT_LT(i, samples.size());
        ASSERT_EQ(SentBytes(std::uint64_t{cbPacket} * k, cbPacket), samples[i].data)
            << "the writer's packet " << k << " at sample " << i;
    }
    ASSERT_LT(i, samples.size()) << "no silence after the writer";
    for (; i < samples.size(); ++i) {
        ASSERT_TRUE(IsSilent(samples[i])) << "sample " << i;
        if (cbSilence != 0) {
            ASSERT_EQ(cbSilence, samples[i].data.size()) << "sample " << i;
        }
    }
}

void ExpectWallTime(const std::vector<CapturedSample>& samples) {
    ASSERT_FALSE(samples.empty());
    const REFERENCE_TIME rtStream = samples.back().rtStop - samples.front().rtStop;
    const REFERENCE_TIME rtWall =
        static_cast<REFERENCE_TIME>(samples.back().dwTick - samples.front().dwTick) * UNITS_PER_MS;
    std::printf("stream %lld ms over %lld ms of wall time\n",
                static_cast<long long>(rtStream / UNITS_PER_MS),
                static_cast<long long>(rtWall / UNITS_PER_MS));
    EXPECT_LE(rtWall - WALL_SLACK, rtStream);
    EXPECT_GE(rtWall + WALL_SLACK, rtStream);
}

struct IdleCase {
    const char* name;
    const wchar_t* idleFormat;
    TestFormat format;
    BYTE silent;
    bool bGraphClock;
};

class IdleFormatTest : public SilentSourceTest, public ::testing::WithParamInterface<IdleCase> {
protected:
    IdleFormatTest() : SilentSourceTest(GetParam().idleFormat) {}

    void UseSystemClock() {
        IReferenceClock* pClock = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IReferenceClock, reinterpret_cast<void**>(&pClock)));
        IMediaFilter* pGraphFilter = nullptr;
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter,
                                                 reinterpret_cast<void**>(&pGraphFilter)));
        EXPECT_EQ(S_OK, pGraphFilter->SetSyncSource(pClock));
        pGraphFilter->Release();
        pClock->Release();
    }
};

TEST_P(IdleFormatTest, WithoutAWriterTheIdleFormatIsOfferedAndSilenceFlowsInRealTime) {
    const IdleCase& c = GetParam();
    CMediaType mt;
    ASSERT_EQ(S_OK, OfferedType(0, &mt));
    EXPECT_TRUE(mt == TypeOf(c.format));
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    AM_MEDIA_TYPE* pFormat = nullptr;
    ASSERT_EQ(S_OK, pConfig->GetFormat(&pFormat));
    EXPECT_TRUE(CMediaType(*pFormat) == TypeOf(c.format));
    DeleteMediaType(pFormat);
    pConfig->Release();
    if (c.bGraphClock) {
        UseSystemClock();
    }
    Connect();
    Run();
    Sleep(1000);
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    Stop();
    ASSERT_GE(samples.size(), 50u);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(IsSilent(samples[i], c.silent)) << "sample " << i;
        ASSERT_EQ(TenMilliseconds(c.format), samples[i].data.size()) << "sample " << i;
    }
    ExpectOneTimeline(samples);
    ExpectWallTime(samples);
    EXPECT_FALSE(WaitForGraphEvent(EC_ERRORABORT, 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, IdleFormatTest,
                         ::testing::Values(IdleCase{"16-bit stereo, no clock", L"48000,16,2",
                                                    TestFormat::Pcm(48000, 2, 16), 0, false},
                                           IdleCase{"8-bit mono, the system clock", L"22050,8,1",
                                                    TestFormat::Pcm(22050, 1, 8), 0x80, true}),
                         [](const ::testing::TestParamInfo<IdleCase>& info) {
                             return info.param.bGraphClock
                                        ? std::string("EightBitMonoWithAClock")
                                        : std::string("SixteenBitStereoWithoutAClock");
                         });

// How the writer leaves off.
enum class Quiet { Stopped, Silent, Gone };

class WriterGoesQuietTest : public SilentSourceTest, public ::testing::WithParamInterface<Quiet> {};

// Silence, then every packet of the writer from its first byte on, then silence again once it
// stops, falls silent or leaves: one timeline, as long as the time it ran.
TEST_P(WriterGoesQuietTest, TheWritersPacketsReplaceTheSilenceFromTheirFirstByte) {
    const UINT cbPacket = static_cast<UINT>(TenMilliseconds(IdleFormat()));
    const int nPackets = 25;
    Connect();
    Run();
    Sleep(SILENCE_MS);
    ASSERT_TRUE(m_writer.Create(IdleFormat(), static_cast<LONG>(cbPacket))) << m_writer.Answer();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(nPackets, cbPacket)) << m_writer.Answer();
    switch (GetParam()) {
    case Quiet::Stopped:
        ASSERT_TRUE(m_writer.Stop()) << m_writer.Answer();
        break;
    case Quiet::Silent:
        break;
    case Quiet::Gone:
        ASSERT_TRUE(m_writer.Close()) << m_writer.Answer();
        break;
    }
    Sleep(2 * SILENCE_MS + nPackets * 10);
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    Stop();
    size_t i = 0;
    while (i < samples.size() && IsSilent(samples[i])) {
        ++i;
    }
    EXPECT_GE(i * 10, SILENCE_MS / 2) << "too little silence before the writer";
    ExpectPacketsThenSilence(samples, i, nPackets, cbPacket, 0);
    ExpectOneTimeline(samples);
    ExpectWallTime(samples);
}

std::string QuietName(const ::testing::TestParamInfo<Quiet>& info) {
    const char* names[] = {"Stopped", "FallsSilent", "Leaves"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, WriterGoesQuietTest,
                         ::testing::Values(Quiet::Stopped, Quiet::Silent, Quiet::Gone), QuietName);

class SilenceAndFormatsTest : public SilentSourceTest {};

// A writer of another format: silence of the idle format up to its first packet, which carries
// the new format downstream; the silence after it is of the new format.
TEST_F(SilenceAndFormatsTest, AnotherFormatTravelsOnItsFirstPacketAfterSilenceOfTheOldOne) {
    const TestFormat cd = CdFormat();
    const UINT cbPacket = static_cast<UINT>(TenMilliseconds(cd));
    const int nPackets = 20;
    Connect();
    Run();
    Sleep(SILENCE_MS);
    ASSERT_TRUE(m_writer.Create(cd, static_cast<LONG>(cbPacket))) << m_writer.Answer();
    ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    ASSERT_TRUE(m_writer.Write(nPackets, cbPacket)) << m_writer.Answer();
    Sleep(2 * SILENCE_MS);
    const std::vector<CapturedSample> samples = m_pRenderer->Samples();
    Stop();
    size_t i = 0;
    for (; i < samples.size() && samples[i].dwCarriedRate == 0; ++i) {
        ASSERT_TRUE(IsSilent(samples[i])) << "sample " << i;
        ASSERT_EQ(TenMilliseconds(IdleFormat()), samples[i].data.size()) << "sample " << i;
    }
    ASSERT_LT(i, samples.size()) << "no sample carried the writer's format";
    EXPECT_EQ(cd.nSamplesPerSec, samples[i].dwCarriedRate);
    ExpectPacketsThenSilence(samples, i, nPackets, cbPacket, TenMilliseconds(cd));
    ExpectOneTimeline(samples);
    ExpectWallTime(samples);
}

// The format a writer published is offered by the next source made while no writer is there.
TEST_F(SilenceAndFormatsTest, ThePublishedFormatIsOfferedBeforeTheNextWriter) {
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1764)) << m_writer.Answer();
    CMediaType mt;
    ASSERT_EQ(S_OK, OfferedType(0, &mt));
    EXPECT_TRUE(mt == TypeOf(CdFormat()));
    ASSERT_TRUE(m_writer.Close()) << m_writer.Answer();
    HRESULT hr = S_OK;
    CUnknown* pNext = CTulvaneSource::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    pNext->NonDelegatingAddRef();
    CMediaType mtNext;
    auto* pNextPin =
        static_cast<CTulvaneSourcePin*>(static_cast<CTulvaneSource*>(pNext)->GetPin(0));
    EXPECT_EQ(S_OK, pNextPin->GetMediaType(0, &mtNext));
    EXPECT_TRUE(mtNext == TypeOf(CdFormat()));
    pNext->NonDelegatingRelease();
}

// The setting is read again when the filter pauses: set back to wait, a run delivers nothing
// while no writer is there; set to silence again, the next run does.
TEST_F(SilenceAndFormatsTest, TheSettingIsReadAgainWhenTheFilterPauses) {
    Connect();
    {
        IdleSettingScope waiting(L"wait");
        Run();
        Sleep(SILENCE_MS);
        EXPECT_TRUE(m_pRenderer->Samples().empty());
        Stop();
    }
    Run();
    EXPECT_TRUE(m_pRenderer->WaitForSamples(10, 2000));
}

} // namespace
