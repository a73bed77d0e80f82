// WAV files through the tool's writer and reader: every format round trip, the header that an
// interrupted recording keeps, and the files the reader refuses, each with its reason.
#include "tests/tools/ToolTestSupport.h"
#include "tools/console/Text.h"
#include "tools/wav/CWavReader.h"
#include "tools/wav/CWavWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace dv_test;

namespace {

std::uint32_t Le32(const std::vector<BYTE>& bytes, size_t at) {
    // The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 does not
    // fit an int. The four bytes from at on must exist.
    return static_cast<std::uint32_t>(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::vector<BYTE> FormatChunk(const CWaveFormat& format) {
    return Chunk("fmt ", std::vector<BYTE>(format.Block().begin(),
                                           format.Block().begin() + format.FmtChunkSize()));
}

// gtest makes a new fixture for each test, so no test sees the files of another.
class WavFileTest : public ::testing::Test {
protected:
    // Each call overwrites the same file, whose name the caller then looks for in the reason. An
    // accepted file fails the test here.
    std::wstring Refusal(const std::vector<BYTE>& file) {
        const std::wstring path = m_dir.Path(L"refused.wav");
        WriteBytes(path, file);
        CWavReader reader;
        std::wstring problem;
        EXPECT_FALSE(reader.Open(path, &problem));
        return problem;
    }

    TempDirectory m_dir;
};

} // namespace

TEST_F(WavFileTest, EveryFormatRoundTripsWithItsBytesAndACorrectHeader) {
    const struct {
        const wchar_t* name;
        CWaveFormat format;
        size_t frames;
    } cases[] = {
        {L"pcm8-mono.wav", CWaveFormat::Make(8000, 1, 8, false), 8001}, // odd: a pad byte
        {L"pcm16-stereo.wav", CWaveFormat::Make(44100, 2, 16, false), 4410},
        {L"pcm24-96k.wav", CWaveFormat::Make(96000, 2, 24, false), 9600},
        {L"pcm32.wav", CWaveFormat::Make(48000, 2, 32, false), 4800},
        {L"float32.wav", CWaveFormat::Make(48000, 2, 32, true), 4800},
        {L"float64-mono.wav", CWaveFormat::Make(22050, 1, 64, true), 2205},
        {L"six-channels-\u00e9t\u00e9.wav", CWaveFormat::Make(48000, 6, 16, false), 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        const std::wstring path = m_dir.Path(c.name);
        const std::vector<BYTE> data = CountingPattern(c.frames * c.format.BlockAlign());
        WriteWav(path, c.format, data);
        CWaveFormat read;
        // Reading back alone would miss a mistake that writer and reader share, so the header is
        // also checked below from the raw bytes.
        EXPECT_EQ(data, ReadWavData(path, &read));
        EXPECT_TRUE(read == c.format) << read.Describe();

        const std::vector<BYTE> file = ReadBytes(path);
        const size_t cbFmt = c.format.FmtChunkSize();
        // The RIFF tag, size and form take 12 bytes, each chunk's tag and size 8: with a fmt chunk
        // of 16 bytes the data starts at 44.
        const size_t dataStart = 12 + 8 + cbFmt + 8;
        // Behind a 44-byte header, 8001 data bytes make a file of 8046: the RIFF size is 8038,
        // with the pad byte, and the data size 8001, without it. ASSERT, because the reads below
        // need a file of this length.
        ASSERT_EQ(dataStart + data.size() + data.size() % 2, file.size());
        EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
        EXPECT_EQ(file.size() - 8, Le32(file, 4));
        EXPECT_EQ(cbFmt, Le32(file, 16));
        EXPECT_EQ(data.size(), Le32(file, dataStart - 4));
    }
}

TEST_F(WavFileTest, AnInterruptedRecordingKeepsAHeaderThatCoversAllButItsLastSecond) {
    const std::wstring path = m_dir.Path(L"interrupted.wav");
    const CWaveFormat format = CWaveFormat::Make(8000, 1, 16, false);
    const std::vector<BYTE> second = CountingPattern(format.BytesPerSecond());
    {
        CWavWriter writer;
        ASSERT_TRUE(writer.Create(path));
        ASSERT_TRUE(writer.Start(format));
        ASSERT_TRUE(writer.Write(second.data(), second.size()));
        // These 100 bytes are less than another second, so the header on the disk still speaks of
        // the first 16000 only.
        ASSERT_TRUE(writer.Write(second.data(), 100));
        // What a reader sees while the writer is still at it, or after the process was killed.
        CWaveFormat read;
        EXPECT_EQ(second.size(), ReadWavData(path, &read).size());
        // The writer ends without Finish, as when the recording is torn down early.
    }
    CWaveFormat read;
    // Destroying the writer brought the sizes up to date: 16000 + 100 bytes.
    EXPECT_EQ(second.size() + 100, ReadWavData(path, &read).size());
}

TEST_F(WavFileTest, AFormatChosenAgainBeforeAnyAudioReplacesTheHeader) {
    const std::wstring path = m_dir.Path(L"restarted.wav");
    const CWaveFormat extensible = CWaveFormat::Make(48000, 6, 16, false);
    const CWaveFormat plain = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> data = CountingPattern(4 * 441);
    CWavWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Start(extensible));
    ASSERT_TRUE(writer.Start(plain));
    ASSERT_TRUE(writer.Write(data.data(), data.size()));
    ASSERT_TRUE(writer.Finish());
    // The second header, 12 + 8 + 16 + 8 = 44 bytes, must leave nothing of the first between
    // itself and the data: 44 + 1764 = 1808 bytes in all.
    EXPECT_EQ(44 + data.size(), ReadBytes(path).size());
    CWaveFormat read;
    EXPECT_EQ(data, ReadWavData(path, &read));
    EXPECT_TRUE(read == plain);
    EXPECT_FALSE(writer.Start(extensible)) << "a finished file takes no new header";
}

TEST_F(WavFileTest, AFileThatCannotBeWrittenIsNamedAndLeavesNothing) {
    const std::wstring path = m_dir.Path(L"no-such-directory/out.wav");
    CWavWriter writer;
    // The same writer serves all three parts of this test, so it must also be usable again after a
    // failed Create and after Abandon.
    EXPECT_FALSE(writer.Create(path));
    EXPECT_FALSE(writer.ErrorText().empty());
    EXPECT_FALSE(FileExists(path));

    // Abandoned, or finished without ever getting a header, a file is removed.
    const std::wstring abandoned = m_dir.Path(L"abandoned.wav");
    ASSERT_TRUE(writer.Create(abandoned));
    ASSERT_TRUE(writer.Start(CWaveFormat::Make(8000, 1, 8, false)));
    writer.Abandon();
    EXPECT_FALSE(FileExists(abandoned));
    const std::wstring headerless = m_dir.Path(L"headerless.wav");
    ASSERT_TRUE(writer.Create(headerless));
    // Finish reports success although it leaves no file: nothing was ever started, so nothing was
    // lost.
    EXPECT_TRUE(writer.Finish());
    EXPECT_FALSE(FileExists(headerless));
}

#ifndef _WIN32
// The disk takes the file's first cbRoom bytes and no more. Before the refused write, bytes the
// writer took may never have left the C library's buffer: the file keeps the whole frames on
// the disk, with room for a pad byte, and its sizes say exactly that.
TEST_F(WavFileTest, AFullDiskKeepsTheWholeFramesThatReachedIt) {
    // A kept length is whole frames, and an odd one needs a byte more for its pad. Of 1000 bytes,
    // 333 frames of 3 take 999 and the pad the last one. With room for 999 the pad no longer fits,
    // so a frame goes and 332 * 3 = 996 stay, which is even. With 8 bits, 1001 falls to 1000 for
    // the same reason. Three bytes do not make one frame of 4.
    const struct {
        const char* what;
        CWaveFormat format;
        size_t cbData; // what the disk has room for past the header
        size_t cbKept; // the data kept
    } cases[] = {
        {"cut inside a frame", CWaveFormat::Make(44100, 2, 16, false), 40001, 40000},
        {"an odd frame count with its pad byte", CWaveFormat::Make(48000, 1, 24, false), 1000, 999},
        {"no room for the pad byte", CWaveFormat::Make(48000, 1, 24, false), 999, 996},
        {"no room for the pad byte, 8 bits", CWaveFormat::Make(8000, 1, 8, false), 1001, 1000},
        {"not one frame", CWaveFormat::Make(44100, 2, 16, false), 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = m_dir.Path(L"full.wav");
        const size_t dataStart = 12 + 8 + c.format.FmtChunkSize() + 8;
        // The recorder's 100 ms samples.
        const std::vector<BYTE> pattern = CountingPattern(c.format.BytesPerSecond());
        const size_t cbSample = c.format.BytesPerSecond() / 10;
        CWavWriter writer;
        {
            // The limit counts the header too. The inner block keeps it in force through Finish,
            // which must repair the file without more room, and lifts it before the file is read
            // back.
            const FileSizeLimit disk(dataStart + c.cbData);
            ASSERT_TRUE(writer.Create(path));
            ASSERT_TRUE(writer.Start(c.format));
            size_t at = 0;
            // A second is exactly ten samples in each of these formats, so no write reaches past
            // the pattern. at counts what the writer accepted, which can be more than what reached
            // the disk.
            while (at < pattern.size() && writer.Write(&pattern[at], cbSample)) {
                at += cbSample;
            }
            ASSERT_LT(at, pattern.size()) << "the disk took everything";
            EXPECT_TRUE(writer.IsOutOfRoom());
            EXPECT_FALSE(writer.Write(pattern.data(), cbSample)) << "a write after the refused one";
            // Finish succeeds after a full disk as long as at least one frame was kept.
            EXPECT_EQ(c.cbKept > 0, writer.Finish()) << ToUtf8(writer.ErrorText());
        }
        EXPECT_EQ(static_cast<std::int64_t>(c.cbKept), writer.DataBytes());
        if (c.cbKept == 0) {
            // The cases share one path, so the file of the case before must be gone as well.
            EXPECT_FALSE(FileExists(path));
            continue;
        }
        const std::vector<BYTE> file = ReadBytes(path);
        ASSERT_EQ(dataStart + c.cbKept + c.cbKept % 2, file.size());
        EXPECT_EQ(file.size() - 8, Le32(file, 4));
        EXPECT_EQ(c.cbKept, Le32(file, dataStart - 4));
        EXPECT_TRUE(std::equal(pattern.begin(), pattern.begin() + c.cbKept, &file[dataStart]));
        if (c.cbKept % 2 != 0) {
            EXPECT_EQ(0, file.back()) << "the pad byte";
        }
    }
}
#endif

TEST_F(WavFileTest, TheReaderSkipsOtherChunksAndReadsWhatACutFileHolds) {
    const CWaveFormat format = CWaveFormat::Make(8000, 2, 16, false);
    const std::vector<BYTE> data = CountingPattern(400);
    // The LIST body has an odd length, so the reader finds the fmt chunk only if it also steps
    // over the pad byte.
    std::vector<BYTE> file =
        RiffFile({Chunk("LIST", std::vector<BYTE>(7, 'x')), FormatChunk(format),
                  Chunk("fact", std::vector<BYTE>(4, 0)), Chunk("data", data)});
    // Cut inside the data chunk, and inside a frame: the whole frames before the cut remain.
    file.resize(file.size() - 102);
    const std::wstring path = m_dir.Path(L"cut.wav");
    WriteBytes(path, file);
    CWaveFormat read;
    const std::vector<BYTE> got = ReadWavData(path, &read);
    // The cut leaves 400 - 102 = 298 data bytes, though the chunk still claims 400: 74 frames of 4
    // bytes make 296, and the last 2 bytes are dropped.
    EXPECT_EQ(std::vector<BYTE>(data.begin(), data.begin() + 296), got);
}

TEST_F(WavFileTest, TheReaderRefusesWhatIsNoPlayableWavFileAndSaysWhy) {
    const CWaveFormat format = CWaveFormat::Make(8000, 2, 16, false);
    std::vector<BYTE> adpcm = format.Block();
    // The block starts with the little-endian format tag, so changing its low byte alone gives
    // 0x0002; the other fields still describe PCM.
    adpcm[0] = 2;
    const struct {
        const char* what;
        std::vector<BYTE> file;
        const wchar_t* said;
    } cases[] = {
        {"tiny", {'R', 'I', 'F'}, L"is too short to be a WAV file (3 bytes)"},
        {"text", std::vector<BYTE>(64, 'a'), L"is not a WAV file"},
        {"AVI", RiffFile({}, "AVI "), L"is not a WAV file"},
        {"RF64", std::vector<BYTE>{'R', 'F', '6', '4', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, L"RF64"},
        {"no fmt", RiffFile({Chunk("LIST", {1, 2})}), L"has no fmt chunk"},
        {"no data", RiffFile({FormatChunk(format)}), L"has no data chunk"},
        {"data first", RiffFile({Chunk("data", {0, 0, 0, 0}), FormatChunk(format)}),
         L"data chunk before its fmt chunk"},
        {"compressed", RiffFile({Chunk("fmt ", adpcm), Chunk("data", {0, 0})}),
         L"cannot be played: format tag 0x0002 (Microsoft ADPCM) is compressed"},
        {"short fmt", RiffFile({Chunk("fmt ", {1, 0, 2, 0}), Chunk("data", {})}),
         L"the wave format has 4 bytes; it needs at least 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring problem = Refusal(c.file);
        // Only a part of the message is compared, because it also carries the file's name, checked
        // next.
        EXPECT_NE(std::wstring::npos, problem.find(c.said)) << problem;
        EXPECT_NE(std::wstring::npos, problem.find(L"refused.wav")) << problem;
    }
    CWavReader reader;
    std::wstring problem;
    // Refusal cannot serve here, as it writes the file before opening it.
    EXPECT_FALSE(reader.Open(m_dir.Path(L"missing.wav"), &problem));
    EXPECT_NE(std::wstring::npos, problem.find(L"cannot open")) << problem;
}
