/*
 * Makes the bytes that tool tests feed in and judges the bytes they get back. CountingPattern
 * gives a stream whose position can be read from its content; Chunk and RiffFile assemble files by
 * hand, while WriteWav and ReadWavData go through the tool's classes. ExpectUnbroken reads a
 * recording, finds with FindStart where it joined the looped pattern, then compares all of it with
 * FollowsPattern; SplitIntoRuns instead works out the positions from the recording alone. A failed
 * check is recorded in the running test, but the caller goes on after it.
 */
#include "tests/tools/ToolTestSupport.h"

#include "tests/support/UniqueName.h"
#include "tools/console/Text.h"
#include "tools/wav/CFile.h"
#include "tools/wav/CWavReader.h"
#include "tools/wav/CWavWriter.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace dv_test {

TempDirectory::TempDirectory()
    : m_path(std::filesystem::temp_directory_path() /
             std::filesystem::path(ToUtf8(UniqueName(L"vacard-test")))) {
    std::filesystem::create_directories(m_path);
#ifdef _WIN32
    m_strPath = m_path.wstring();
#else
    // Linux names are bytes, which the tool reads as UTF-8.
    m_strPath = FromUtf8(m_path.string());
#endif
}

TempDirectory::~TempDirectory() {
    // With an error_code remove_all reports a failure instead of throwing, which would end the
    // process from a destructor; what cannot be removed stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::wstring TempDirectory::Path(const std::wstring& name) const {
    return m_strPath + L"/" + name;
}

std::vector<BYTE> ReadBytes(const std::wstring& path) {
    CFile file;
    std::vector<BYTE> bytes;
    // ASSERT macros need a void function, so a failure is added by hand here and the caller gets
    // an empty vector.
    if (!file.OpenForReading(path)) {
        ADD_FAILURE() << "cannot open the file";
        return bytes;
    }
    bytes.resize(static_cast<size_t>(file.Size()));
    EXPECT_EQ(bytes.size(), file.Read(bytes.data(), bytes.size()));
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::vector<BYTE>& bytes) {
    CFile file;
    // ASSERT leaves only this function: after a failure the calling test still runs on, with the
    // file missing or incomplete.
    ASSERT_TRUE(file.Create(path));
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file.Close());
}

bool FileExists(const std::wstring& path) {
    CFile file;
    // True only for a file that can be opened for reading; one that exists but cannot be opened
    // counts as absent.
    return file.OpenForReading(path);
}

std::vector<BYTE> CountingPattern(size_t cb, size_t firstByte) {
    std::vector<BYTE> bytes(cb);
    for (size_t i = 0; i < cb; ++i) {
        const size_t at = firstByte + i;
        // For at = 1025 the count is 256 (0x100) and the byte wanted is number 1, so the value is
        // 1.
        bytes[i] = static_cast<BYTE>((at / 4) >> (8 * (at % 4)));
    }
    return bytes;
}

std::vector<BYTE> Chunk(const char* tag, const std::vector<BYTE>& body) {
    std::vector<BYTE> chunk(tag, tag + 4);
    const size_t cb = body.size();
    for (int i = 0; i < 4; ++i) {
        // The size is little-endian and leaves out the pad byte below: a body of 7 bytes says 7
        // but makes a chunk of 8 + 7 + 1 = 16 bytes.
        chunk.push_back(static_cast<BYTE>(cb >> (8 * i)));
    }
    chunk.insert(chunk.end(), body.begin(), body.end());
    if (cb % 2 != 0) {
        chunk.push_back(0);
    }
    return chunk;
}

std::vector<BYTE> RiffFile(const std::vector<std::vector<BYTE>>& chunks, const char* form) {
    std::vector<BYTE> body(form, form + 4);
    for (const auto& chunk : chunks) {
        body.insert(body.end(), chunk.begin(), chunk.end());
    }
    // The whole file is itself a chunk whose body starts with the form, so its size field comes
    // out as the file's length less 8.
    std::vector<BYTE> file = Chunk("RIFF", body);
    return file;
}

void WriteWav(const std::wstring& path, const CWaveFormat& format, const std::vector<BYTE>& data) {
    CWavWriter writer;
    ASSERT_TRUE(writer.Create(path));
    ASSERT_TRUE(writer.Start(format));
    ASSERT_TRUE(writer.Write(data.data(), data.size()));
    ASSERT_TRUE(writer.Finish());
}

std::vector<BYTE> ReadWavData(const std::wstring& path, CWaveFormat* pFormat) {
    CWavReader reader;
    std::wstring problem;
    std::vector<BYTE> data;
    if (!reader.Open(path, &problem)) {
        ADD_FAILURE() << "the reader refused the file: " << problem;
        return data;
    }
    *pFormat = reader.Format();
    data.resize(static_cast<size_t>(reader.DataBytes()));
    LONG cbRead = 0;
    EXPECT_EQ(S_OK, reader.Read(data.data(), static_cast<LONG>(data.size()), &cbRead));
    EXPECT_EQ(data.size(), static_cast<size_t>(cbRead));
    return data;
}

bool FollowsPattern(const std::vector<BYTE>& recorded, size_t first, size_t count,
                    const std::vector<BYTE>& pattern) {
    // recorded must hold at least count bytes and pattern must not be empty. With a pattern of 400
    // bytes and first = 396, byte 4 is compared with pattern byte 0.
    for (size_t i = 0; i < count; ++i) {
        if (recorded[i] != pattern[(first + i) % pattern.size()]) {
            return false;
        }
    }
    return true;
}

long long FindStart(const std::vector<BYTE>& recorded, const std::vector<BYTE>& pattern,
                    size_t cbFrame) {
    // A short probe keeps the search cheap; the caller compares the rest. The first match wins, so
    // an empty recording is found at 0 in any pattern that is not empty.
    const size_t probe = recorded.size() < 64 ? recorded.size() : 64;
    for (size_t first = 0; first < pattern.size(); first += cbFrame) {
        if (FollowsPattern(recorded, first, probe, pattern)) {
            return static_cast<long long>(first);
        }
    }
    return -1;
}

long long ExpectUnbroken(const std::wstring& path, const CWaveFormat& format,
                         const std::vector<BYTE>& pattern, size_t cbExpected) {
    CWaveFormat recordedFormat;
    const std::vector<BYTE> recorded = ReadWavData(path, &recordedFormat);
    EXPECT_TRUE(recordedFormat == format) << recordedFormat.Describe();
    if (cbExpected == 0) {
        EXPECT_GE(recorded.size(), format.BytesPerSecond());
    } else {
        EXPECT_EQ(cbExpected, recorded.size());
    }
    const long long first = FindStart(recorded, pattern, format.BlockAlign());
    EXPECT_GE(first, 0) << "the recording does not begin anywhere in what was played";
    if (first >= 0) {
        EXPECT_TRUE(FollowsPattern(recorded, static_cast<size_t>(first), recorded.size(), pattern))
            << "the recording breaks off the stream after joining it at byte " << first;
    }
    return first;
}

namespace {

BYTE CountingByte(size_t at) {
    // Must stay the same formula as in CountingPattern, or SplitIntoRuns finds breaks where there
    // are none.
    return static_cast<BYTE>((at / 4) >> (8 * (at % 4)));
}

// How many bytes from recorded[at] on follow the pattern from its byte streamByte.
size_t MatchingBytes(const std::vector<BYTE>& recorded, size_t at, size_t streamByte) {
    size_t n = 0;
    while (at + n < recorded.size() && recorded[at + n] == CountingByte(streamByte + n)) {
        ++n;
    }
    return n;
}

} // namespace

std::vector<PatternRun> SplitIntoRuns(const std::vector<BYTE>& recorded) {
    std::vector<PatternRun> runs;
    for (size_t at = 0; at < recorded.size();) {
        PatternRun best{at, 0, 0};
        // A whole count of the pattern lies within the next four bytes, in one of four places.
        for (size_t skip = 0; skip < 4 && at + skip + 4 <= recorded.size(); ++skip) {
            size_t count = 0;
            for (size_t i = 0; i < 4; ++i) {
                count |= static_cast<size_t>(recorded[at + skip + i]) << (8 * i);
            }
            // The pattern would have to begin before its byte 0, and the unsigned subtraction
            // below would wrap.
            if (count * 4 < skip) {
                continue;
            }
            // A recording that starts at stream byte 6 reads 00 00 02 00 00 00 03 and so on: skip
            // 2 finds count 2, hence 8 - 2 = 6. Skip 0 reads a count as well, 0x20000, but that
            // explains just four bytes, so the longest match decides.
            const size_t streamByte = count * 4 - skip;
            const size_t cb = MatchingBytes(recorded, at, streamByte);
            if (cb > best.cb) {
                best = PatternRun{at, streamByte, cb};
            }
        }
        // A byte no pattern explains is a run of its own.
        best.cb = best.cb > 0 ? best.cb : 1;
        runs.push_back(best);
        // cb is at least 1 here, so the loop ends. The last one to three bytes, if no run reached
        // them, are too few to hold a count and become runs of one byte.
        at += best.cb;
    }
    return runs;
}

std::wstring CapturedOutput::AllLines() const {
    std::wstring text;
    for (const auto& line : lines) {
        text += line + L"\n";
    }
    return text;
}

std::wstring CapturedOutput::AllErrors() const {
    std::wstring text;
    for (const auto& line : errors) {
        text += line + L"\n";
    }
    return text;
}

#ifndef _WIN32
// Kept out of the header so that it needs no system headers; the destructor must therefore be
// defined after this type.
struct FileSizeLimit::Saved {
    rlimit limit;
    struct sigaction onExcess;
};

FileSizeLimit::FileSizeLimit(std::uint64_t cb) : m_pSaved(new Saved) {
    EXPECT_EQ(0, getrlimit(RLIMIT_FSIZE, &m_pSaved->limit));
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // The signal is ignored before the limit drops, so no write can meet the limit while SIGXFSZ
    // still ends the process.
    EXPECT_EQ(0, sigaction(SIGXFSZ, &ignore, &m_pSaved->onExcess));
    rlimit limit = m_pSaved->limit;
    // Only the soft limit is lowered; with the hard one untouched, the destructor may raise it
    // again without privileges.
    limit.rlim_cur = static_cast<rlim_t>(cb);
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
}

FileSizeLimit::~FileSizeLimit() {
    // Undone in reverse: the old limit is back before the signal gets its old action.
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &m_pSaved->limit));
    EXPECT_EQ(0, sigaction(SIGXFSZ, &m_pSaved->onExcess, nullptr));
}
#endif

} // namespace dv_test
