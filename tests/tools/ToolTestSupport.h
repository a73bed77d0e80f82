// What the tool tests share: a temporary directory, files as bytes, the counting pattern, WAV
// files written and read through the tool's own classes, and a command output they can read.
#pragma once

#include "tools/console/COutput.h"
#include "convert/CWaveFormat.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dv_test {

// A fresh directory, removed with everything in it at the end.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    std::wstring Path(const std::wstring& name) const;

private:
    std::filesystem::path m_path;
    std::wstring m_strPath; // the same, as the tool's wide names read it
};

std::vector<BYTE> ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::vector<BYTE>& bytes);
bool FileExists(const std::wstring& path);

// Byte i of the stream is byte i % 4 of the little-endian count i / 4: any stretch of it tells
// where in the stream it lies.
std::vector<BYTE> CountingPattern(size_t cb, size_t firstByte = 0);

// The parts of a RIFF file, for files the tool's writer would never make.
std::vector<BYTE> Chunk(const char* tag, const std::vector<BYTE>& body);
std::vector<BYTE> RiffFile(const std::vector<std::vector<BYTE>>& chunks, const char* form = "WAVE");

// Through the tool's CWavWriter and CWavReader; the reader's problem fails the test.
void WriteWav(const std::wstring& path, const CWaveFormat& format, const std::vector<BYTE>& data);
std::vector<BYTE> ReadWavData(const std::wstring& path, CWaveFormat* pFormat);

// The pattern's bytes from position first on, the pattern repeating (as a looped file plays).
bool FollowsPattern(const std::vector<BYTE>& recorded, size_t first, size_t count,
                    const std::vector<BYTE>& pattern);
// Where in the looped pattern the recording begins, frame-aligned; -1 when nowhere.
long long FindStart(const std::vector<BYTE>& recorded, const std::vector<BYTE>& pattern,
                    size_t cbFrame);
// A recording in the WAV file at path holds the played pattern without a break, in the played
// format, from wherever it joined the stream; cbExpected bytes of it, or (for 0) at least a
// second. Returns the pattern's byte the recording begins with, -1 when it follows none.
long long ExpectUnbroken(const std::wstring& path, const CWaveFormat& format,
                         const std::vector<BYTE>& pattern, size_t cbExpected);

// A stretch of a recording that follows one counting pattern unbroken: where it lies in the
// recording, the pattern's byte it begins with (counted from the pattern's first byte, as
// CountingPattern's firstByte) and its length.
struct PatternRun {
    size_t recordedAt;
    size_t streamByte;
    size_t cb;
};
// A recording of counting patterns split where it stops following one.
std::vector<PatternRun> SplitIntoRuns(const std::vector<BYTE>& recorded);

// A command's output, kept for the test to read.
class CapturedOutput : public COutput {
public:
    void Line(const std::wstring& text) override { lines.push_back(text); }
    void Error(const std::wstring& text) override { errors.push_back(text); }
    bool IsTerminal() const override { return false; }
    void Status(const std::wstring&) override {}
    void ClearScreen() override {}

    std::wstring AllLines() const;
    std::wstring AllErrors() const;

    std::vector<std::wstring> lines;
    std::vector<std::wstring> errors;
};

#ifndef _WIN32
// While it lives, no file of this process grows past cb bytes, as on a disk with no more room:
// a write past the limit fails (EFBIG) instead of ending the process with SIGXFSZ. As root or
// not, with no file system to mount.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t cb);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_pSaved;
};
#endif

} // namespace dv_test
