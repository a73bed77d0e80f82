// A recorder that keeps its own format: one that chose it (IAMStreamConfig::SetFormat, before
// any player or after one), or whose downstream pin declines a player's format, gets every
// player's tone converted into it, in one stream that carries no other type, each player from
// its first frame on and nothing lost at the joints; with the card silent when idle, silence
// of its format first.
#include "tests/settings/IdleSettingScope.h"
#include "tests/source/SourceGraphTest.h"
#include "tests/support/ToneFit.h"

#include <cstdio>

namespace {

// A tone as plain as it gets, or a packet or a click, would leave far less.
constexpr double kMinSnrDb = 40.0;

// One player: a tone in its format, in packets of 10 ms.
struct Played {
    TestFormat format;
    DWORD dwHz;
    int nPackets;

    UINT PacketFrames() const { return format.nSamplesPerSec / 100; }
    UINT Frames() const { return PacketFrames() * static_cast<UINT>(nPackets); }
};

enum class Keeps { Chosen, ChosenWhileConnected, Declined };

struct KeepCase {
    const char* name;
    const wchar_t* whenIdle; // the card's setting
    Keeps keeps;
    // The recorder connects before any player (at its choice, or the card's idle format);
    // else at the first player's format.
    bool bBeforeAnyPlayer;
    CWaveFormat stream; // the recorder's format
    std::vector<Played> players;
};

class RecorderFormatTest : public SourceGraphTest, public ::testing::WithParamInterface<KeepCase> {
protected:
    RecorderFormatTest() : m_setting(GetParam().whenIdle) {}

    void Choose(const CWaveFormat& format) {
        IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
        CMediaType mt = OfFormat(format);
        EXPECT_EQ(S_OK, pConfig->SetFormat(&mt));
        pConfig->Release();
    }

    // The recorder connects and runs, before the first player or at its format.
    void StartRecorder(const KeepCase& c) {
        if (c.keeps == Keeps::Declined) {
            m_pRenderer->RefuseOtherFormats();
        }
        if (c.bBeforeAnyPlayer) {
            if (c.keeps == Keeps::Chosen) {
                Choose(c.stream);
            }
            Connect();
            Run();
            return;
        }
        const TestFormat& first = c.players[0].format;
        ASSERT_TRUE(m_writer.Create(first, static_cast<LONG>(Packet(c.players[0]))))
            << m_writer.Answer();
        Connect();
        if (c.keeps == Keeps::ChosenWhileConnected) {
            Choose(c.stream);
            ASSERT_TRUE(WaitUntilConnectedWith(m_pRenderer->Pin(), OfFormat(c.stream)));
        }
        Run();
        ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
    }

    // Player k plays its tone, in a section of its own unless it is the one the recorder
    // connected at.
    void Play(const KeepCase& c, size_t k) {
        const Played& played = c.players[k];
        if (k > 0) {
            ASSERT_TRUE(m_writer.Replace(played.format, static_cast<LONG>(Packet(played))))
                << m_writer.Answer();
        } else if (c.bBeforeAnyPlayer) {
            ASSERT_TRUE(m_writer.Create(played.format, static_cast<LONG>(Packet(played))))
                << m_writer.Answer();
            ASSERT_TRUE(m_writer.WaitForReader()) << m_writer.Answer();
        }
        ASSERT_TRUE(m_writer.Tone(played.dwHz)) << m_writer.Answer();
        ASSERT_TRUE(m_writer.Write(played.nPackets, Packet(played))) << m_writer.Answer();
    }

    static UINT Packet(const Played& played) {
        return played.PacketFrames() * played.format.nBlockAlign;
    }

    // Until nFrames of the stream's format have come after whatever silence came first.
    std::vector<CapturedSample> WaitForRecording(size_t nFrames, WORD wBlockAlign) {
        const DWORD dwStart = GetTickCount();
        for (;;) {
            std::vector<CapturedSample> samples = m_pRenderer->Samples();
            const size_t cbAll = CapturedBytes(samples).size();
            const size_t cbWanted =
                (FirstSoundingFrame(samples, wBlockAlign) + nFrames) * wBlockAlign;
            if (cbAll >= cbWanted || GetTickCount() - dwStart > 10000) {
                return samples;
            }
            m_pRenderer->WaitForBytes(cbAll + 1, 100);
        }
    }

    // Where the players' tones begin: after the silence of a card silent when idle, at the
    // first sample that holds anything else.
    static size_t FirstSoundingFrame(const std::vector<CapturedSample>& samples, WORD wBlockAlign) {
        size_t cb = 0;
        for (const CapturedSample& sample : samples) {
            for (BYTE b : sample.data) {
                if (b != 0) {
                    return cb / wBlockAlign;
                }
            }
            cb += sample.data.size();
        }
        return cb / wBlockAlign;
    }

    IdleSettingScope m_setting;
};

TEST_P(RecorderFormatTest, EveryPlayerReachesTheRecorderConvertedFromItsFirstFrame) {
    const KeepCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartRecorder(c));
    std::vector<dv_test::TonePart> parts;
    size_t nExpected = 0;
    for (size_t k = 0; k < c.players.size(); ++k) {
        ASSERT_NO_FATAL_FAILURE(Play(c, k));
        const Played& played = c.players[k];
        // All that a player played, at the stream's rate, however the packets fell.
        const size_t nFrames = static_cast<size_t>(std::uint64_t{played.Frames()} *
                                                   c.stream.Rate() / played.format.nSamplesPerSec);
        parts.push_back({static_cast<double>(played.dwHz), nExpected, nFrames});
        nExpected += nFrames;
    }
    // Once the last player has gone the converter's tail follows.
    ASSERT_TRUE(m_writer.Close()) << m_writer.Answer();
    const std::vector<CapturedSample> samples = WaitForRecording(nExpected, c.stream.BlockAlign());
    Stop();

    EXPECT_TRUE(ConnectedWith(m_pRenderer->Pin(), OfFormat(c.stream)));
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(0u, samples[i].dwCarriedRate) << "sample " << i << " carried a type";
    }
    const std::vector<BYTE> recorded = CapturedBytes(samples);
    const size_t nLead = FirstSoundingFrame(samples, c.stream.BlockAlign());
    for (dv_test::TonePart& part : parts) {
        part.first += nLead;
    }
    // Nothing lost, nothing added: from a card that waits, exactly what was played.
    if (std::wstring(c.whenIdle) == L"wait") {
        EXPECT_EQ(nExpected * c.stream.BlockAlign(), recorded.size());
    }
    std::string figures;
    EXPECT_EQ("", dv_test::CheckTones(dv_test::ChannelSamples(c.stream, recorded), c.stream.Rate(),
                                      parts, kMinSnrDb, &figures));
    std::printf("%s: %zu frames of silence, then %s\n", c.name, nLead, figures.c_str());
}

const CWaveFormat kMono48 = CWaveFormat::Make(48000, 1, 16, false);
const TestFormat kStereo44 = TestFormat::Pcm(44100, 2, 16);
const TestFormat kStereo22 = TestFormat::Pcm(22050, 2, 16);
const TestFormat kMono48Played = TestFormat::Pcm(48000, 1, 16);

INSTANTIATE_TEST_SUITE_P(
    Recorders, RecorderFormatTest,
    ::testing::Values(KeepCase{"ChosenBeforeAnyPlayer",
                               L"wait",
                               Keeps::Chosen,
                               true,
                               kMono48,
                               {{kStereo44, 997, 25}, {kStereo22, 1499, 25}}},
                      KeepCase{"ChosenWhileConnected",
                               L"wait",
                               Keeps::ChosenWhileConnected,
                               false,
                               kMono48,
                               {{kStereo44, 997, 25}, {kMono48Played, 1499, 25}}},
                      KeepCase{"DownstreamDeclinesTheNextPlayer",
                               L"wait",
                               Keeps::Declined,
                               false,
                               CWaveFormat::Make(44100, 2, 16, false),
                               {{kStereo44, 997, 25}, {kMono48Played, 1499, 25}}},
                      KeepCase{"SilentWhenIdleChosenBeforeAnyPlayer",
                               L"silence",
                               Keeps::Chosen,
                               true,
                               kMono48,
                               {{kStereo44, 997, 25}}},
                      // The card's idle format, 48 kHz stereo, is what the recorder connected with.
                      KeepCase{"SilentWhenIdleDownstreamDeclinesThePlayer",
                               L"silence",
                               Keeps::Declined,
                               true,
                               CWaveFormat::Make(48000, 2, 16, false),
                               {{kStereo44, 997, 25}}}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

} // namespace
