// Reads the audio of a RIFF WAVE file: its wave format (PCM of 8 to 32 bits, IEEE float, plain or
// extensible) and the frames of its data chunk.
#pragma once

#include "tools/CAudioSource.h"
#include "tools/CFile.h"

#include <cstdint>

class CWavReader : public CAudioSource {
public:
    // Opens the file and reads its header: false, with what is wrong in words, for a file that
    // cannot be read, is no WAV file, or holds a format that cannot be played.
    bool Open(const std::wstring& path, std::wstring* pProblem);

    const CWaveFormat& Format() const override { return m_format; }
    // The bytes of audio in the file, whole frames only.
    std::int64_t DataBytes() const { return m_llDataBytes; }
    // The bytes of audio the data chunk declares beyond the end of the file: a file cut short.
    std::int64_t MissingBytes() const { return m_llMissingBytes; }

    HRESULT Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) override;
    HRESULT Rewind() override;
    std::wstring Problem() const override { return m_strProblem; }

private:
    bool ReadHeader(std::wstring* pProblem);
    bool ReadFormatChunk(std::uint32_t cbChunk, std::wstring* pProblem);

    CFile m_file;
    std::wstring m_strPath;
    CWaveFormat m_format;
    std::int64_t m_llFileBytes = 0;
    std::int64_t m_llDataStart = 0;
    std::int64_t m_llDataBytes = 0;
    std::int64_t m_llMissingBytes = 0;
    std::int64_t m_llPosition = 0; // bytes of the data chunk read so far
    std::wstring m_strProblem;
};
