// Reads the audio of a RIFF WAVE file: its wave format (PCM of 8 to 32 bits, IEEE float, plain or
// extensible) and the frames of its data chunk. "-" is standard input, read front to back: a
// pipe's data chunk ends where the stream does, whatever its header declares.
#pragma once

#include "tools/wav/CAudioSource.h"
#include "tools/wav/CFile.h"

#include <cstdint>

class CWavReader : public CAudioSource {
public:
    // Opens the file and reads its header: false, with what is wrong in words, for a file that
    // cannot be read, is no WAV file, or holds a format that cannot be played.
    bool Open(const std::wstring& path, std::wstring* pProblem);

    const CWaveFormat& Format() const override { return m_format; }
    // The bytes of audio in the file, whole frames only; of a stream, as many as its header
    // declares until it has ended.
    std::int64_t DataBytes() const { return m_llDataBytes; }
    // The bytes of audio the data chunk declares beyond the end of the file: a file cut short.
    // Of a stream known only once it has ended.
    std::int64_t MissingBytes() const { return m_llMissingBytes; }
    // Read front to back, without seeking: a pipe or a terminal.
    bool IsStream() const { return m_bStream; }
    // How the file is named in messages.
    const std::wstring& Name() const { return m_strPath; }

    HRESULT Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) override;
    HRESULT Rewind() override;
    std::wstring Problem() const override { return m_strProblem; }

private:
    bool ReadHeader(std::wstring* pProblem);
    bool ReadFormatChunk(std::uint32_t cbChunk, std::wstring* pProblem);
    // Reads on from the file's position, counting what was read.
    size_t ReadOn(void* pBuffer, size_t cb);
    // Moves on to an offset of the file; a stream reads its way there.
    bool MoveTo(std::int64_t llOffset);
    // A stream ended after cbGot more bytes of audio.
    void EndStream(size_t cbGot);

    CFile m_file;
    std::wstring m_strPath;
    CWaveFormat m_format;
    std::int64_t m_llFileBytes = 0;
    std::int64_t m_llDataStart = 0;
    std::int64_t m_llDataBytes = 0;
    std::int64_t m_llMissingBytes = 0;
    std::int64_t m_llPosition = 0;  // bytes of the data chunk read so far
    std::int64_t m_llOffset = 0;    // bytes of the file read so far, of a stream
    std::uint32_t m_cbDeclared = 0; // what the data chunk's header says
    bool m_bStream = false;
    std::wstring m_strProblem;
};
