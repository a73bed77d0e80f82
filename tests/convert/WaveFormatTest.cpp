// The wave formats the tool accepts, makes and describes, and what it says of those it refuses.
#include "convert/CWaveFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Derives the block align and byte rate from the other fields, so the block is consistent until a
// test changes it: 6 channels of 24 bits give 18-byte frames and, at 48000 Hz, 864000 bytes per
// second. The mask is 0x3 for any channel count.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD bits, WORD validBits,
                                const GUID& subFormat) {
    WAVEFORMATEXTENSIBLE wfx = {};
    wfx.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wfx.Format.nChannels = channels;
    wfx.Format.nSamplesPerSec = rate;
    wfx.Format.wBitsPerSample = bits;
    wfx.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.Format.nAvgBytesPerSec = rate * wfx.Format.nBlockAlign;
    wfx.Format.cbSize = 22;
    wfx.Samples.wValidBitsPerSample = validBits;
    wfx.dwChannelMask = 0x3;
    wfx.SubFormat = subFormat;
    return wfx;
}

// Expects Parse to refuse the first cb bytes of block and returns the reason it gave.
std::wstring Refusal(const void* block, size_t cb) {
    CWaveFormat format;
    std::wstring problem;
    EXPECT_FALSE(CWaveFormat::Parse(static_cast<const BYTE*>(block), cb, &format, &problem));
    return problem;
}

// wfx is always a whole structure, while cb is the length Parse is told. A row can thus present a
// block cut short, with the memory behind it still there.
struct RefusalCase {
    const char* what;
    WAVEFORMATEXTENSIBLE wfx;
    size_t cb;
    const wchar_t* said;
};

// Works on its own copy, so one base block can serve many rows. The lambdas must capture nothing,
// or they would not convert to the plain function pointer.
WAVEFORMATEXTENSIBLE With(WAVEFORMATEXTENSIBLE wfx, void (*change)(WAVEFORMATEXTENSIBLE&)) {
    change(wfx);
    return wfx;
}

} // namespace

TEST(WaveFormatTest, RefusalsNameWhatIsWrong) {
    // The plain base block: 2 channels of 16 bits at 44100 Hz, so 4-byte frames and 176400 bytes
    // per second. Its rows pass 18 bytes, which end after cbSize.
    const WAVEFORMATEXTENSIBLE pcm =
        With(Extensible(2, 44100, 16, 16, GUID_NULL), [](WAVEFORMATEXTENSIBLE& w) {
            w.Format.wFormatTag = WAVE_FORMAT_PCM;
            w.Format.cbSize = 0;
        });
    const WAVEFORMATEXTENSIBLE extensible = Extensible(6, 48000, 24, 24, MEDIASUBTYPE_PCM);
    // Each row changes one field and leaves those derived from it alone, so some blocks are wrong
    // in two ways and the expected text also fixes which is reported. At 12 bits the block align
    // stays 4 although 2 * 12 / 8 is 3, yet the bit depth must be named; with no channels, the
    // channels must be.
    const RefusalCase cases[] = {
        {"short block", pcm, 14, L"needs at least 16"},
        {"ADPCM", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.wFormatTag = 2; }), 18,
         L"format tag 0x0002 (Microsoft ADPCM) is compressed"},
        {"MP3", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.wFormatTag = 0x55; }), 18,
         L"(MP3)"},
        {"no channels", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.nChannels = 0; }), 18,
         L"no channels"},
        {"no rate", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.nSamplesPerSec = 0; }), 18,
         L"sample rate is 0"},
        {"12 bits", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.wBitsPerSample = 12; }), 18,
         L"12-bit PCM is not supported"},
        {"16-bit float",
         With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT; }),
         18, L"16-bit float is not supported"},
        {"block align", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.nBlockAlign = 3; }), 18,
         L"block align 3 does not match 2 channels of 16 bits (expected 4)"},
        {"byte rate", With(pcm, [](WAVEFORMATEXTENSIBLE& w) { w.Format.nAvgBytesPerSec = 1000; }),
         18, L"1000 bytes per second do not match 44100 Hz of 4-byte frames (expected 176400)"},
        {"cut extensible", extensible, 30, L"cut short (30 bytes; it needs 40)"},
        {"extensible cbSize",
         With(extensible, [](WAVEFORMATEXTENSIBLE& w) { w.Format.cbSize = 10; }), 40, L"cut short"},
        {"sub-format", With(extensible, [](WAVEFORMATEXTENSIBLE& w) { w.SubFormat = GUID_NULL; }),
         40, L"sub-format {00000000-0000-0000-0000-000000000000} is not PCM or IEEE float"},
        {"valid bits",
         With(extensible, [](WAVEFORMATEXTENSIBLE& w) { w.Samples.wValidBitsPerSample = 25; }), 40,
         L"25 valid bits do not fit 24-bit PCM samples"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring problem = Refusal(&c.wfx, c.cb);
        // Only a part of the message is looked for, so the wording around it can change without
        // breaking the row.
        EXPECT_NE(std::wstring::npos, problem.find(c.said)) << problem;
    }
}

TEST(WaveFormatTest, MakesThePlainFormUpToStereo16BitsAndTheExtensibleBeyond) {
    // The 32-bit float row is plain and the 24-bit PCM row extensible, both in stereo, so size
    // alone does not decide the form. The default speaker masks have one bit per channel: 0x3 for
    // two, 0x3F for six.
    const struct {
        DWORD rate;
        WORD channels;
        WORD bits;
        bool isFloat;
        bool extensible;
        const wchar_t* described;
    } cases[] = {
        {44100, 2, 16, false, false, L"16-bit PCM, 44100 Hz, stereo"},
        {8000, 1, 8, false, false, L"8-bit PCM, 8000 Hz, mono"},
        {48000, 2, 32, true, false, L"32-bit float, 48000 Hz, stereo"},
        {96000, 2, 24, false, true, L"24-bit PCM, 96000 Hz, stereo (extensible, speakers 0x3)"},
        {48000, 6, 16, false, true,
         L"16-bit PCM, 48000 Hz, 6 channels (extensible, speakers 0x3F)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.described);
        const CWaveFormat format = CWaveFormat::Make(c.rate, c.channels, c.bits, c.isFloat);
        ASSERT_TRUE(format.IsValid());
        EXPECT_EQ(c.extensible, format.IsExtensible());
        // 18 bytes are WAVEFORMATEX with its cbSize; the extensible form adds 22.
        EXPECT_EQ(c.extensible ? 40u : 18u, format.Block().size());
        EXPECT_EQ(c.described, format.Describe());
        EXPECT_EQ(c.rate * c.channels * (c.bits / 8), format.BytesPerSecond());
    }
}

TEST(WaveFormatTest, TheMediaTypeCarriesTheBlockAndTheSubtypeOfItsSamples) {
    const CWaveFormat format = CWaveFormat::Make(48000, 6, 32, true);
    CMediaType mt;
    ASSERT_EQ(S_OK, format.ToMediaType(&mt));
    EXPECT_TRUE(*mt.Type() == MEDIATYPE_Audio);
    EXPECT_TRUE(*mt.Subtype() == MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_TRUE(*mt.FormatType() == FORMAT_WaveFormatEx);
    // One frame: 6 channels of 4 bytes.
    EXPECT_EQ(24u, mt.GetSampleSize());
    CWaveFormat back;
    ASSERT_TRUE(CWaveFormat::FromMediaType(mt, &back, nullptr));
    EXPECT_TRUE(back == format);
    // Only the major type changes. The block just read back without trouble is still in place, so
    // the refusal must come from the major type.
    mt.SetType(&MEDIATYPE_Video);
    std::wstring problem;
    EXPECT_FALSE(CWaveFormat::FromMediaType(mt, &back, &problem));
    EXPECT_EQ(L"the stream is not audio", problem);
}

TEST(WaveFormatTest, AnExtensibleFormatMayCarryFewerValidBitsThanItsSamples) {
    // The block align follows the 24-bit container, not the 20 valid bits: 2 * 24 / 8 = 6 bytes.
    const WAVEFORMATEXTENSIBLE wfx = Extensible(2, 96000, 24, 20, MEDIASUBTYPE_PCM);
    CWaveFormat format;
    ASSERT_TRUE(
        CWaveFormat::Parse(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx, &format, nullptr));
    EXPECT_EQ(24, format.ContainerBits());
    EXPECT_EQ(20, format.ValidBits());
    EXPECT_EQ(L"20-bit PCM in 24-bit samples, 96000 Hz, stereo (extensible, speakers 0x3)",
              format.Describe());
}

TEST(WaveFormatTest, APlainPcmBlockOf16BytesReadsAsTheFullHeader) {
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    CWaveFormat fromShort;
    CWaveFormat fromFull;
    // 16 bytes stop just before cbSize, the last member, so Parse has to do without it.
    ASSERT_TRUE(CWaveFormat::Parse(reinterpret_cast<BYTE*>(&wfx), 16, &fromShort, nullptr));
    wfx.cbSize = 0;
    ASSERT_TRUE(CWaveFormat::Parse(reinterpret_cast<BYTE*>(&wfx), 18, &fromFull, nullptr));
    EXPECT_TRUE(fromShort == fromFull);
    EXPECT_EQ(16u, fromShort.FmtChunkSize());
}

TEST(WaveFormatTest, TimesAndFramesConvertWithoutOverflowOnLongRecordings) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    EXPECT_EQ(10000000, format.FramesToTime(44100));
    // One frame lasts 10000000 / 44100 = 226.76 units of 100 ns, and the fraction is dropped.
    EXPECT_EQ(226, format.FramesToTime(1));
    // Holds 365 days of frames, about 1.39e12. Multiplied by 10000000 before dividing, that would
    // be 1.39e19, beyond the 9.22e18 a LONGLONG can hold. The way back has the same product, so
    // neither direction can simply multiply first in 64 bits.
    const LONGLONG llDay = 44100LL * 86400 * 365;
    EXPECT_EQ(10000000LL * 86400 * 365, format.FramesToTime(llDay));
    EXPECT_EQ(llDay, format.TimeToFrames(10000000LL * 86400 * 365));
    // Three seconds: 3 * 44100 frames.
    EXPECT_EQ(132300, format.TimeToFrames(30000000));
}
