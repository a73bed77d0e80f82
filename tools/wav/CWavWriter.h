// Writes a RIFF WAVE file. The header's sizes are brought up to date every second of audio and
// finally on Finish, so an interrupted recording still reads as a WAV file; a writer destroyed
// while open finishes its file. A failed write leaves no file behind (Abandon), but for a file
// system that took no more: then Finish keeps the whole frames that reached it. "-" is standard
// output: its header is written with the first audio, with sizes brought up to date where the
// output can seek, and with the placeholder sizes of a stream of unknown length where it cannot.
#pragma once

#include "tools/wav/CFile.h"
#include "convert/CWaveFormat.h"

#include <cstdint>
#include <string>

class CWavWriter {
public:
    // The most audio one file can hold: every RIFF size is 32 bits.
    static constexpr std::int64_t MAX_DATA_BYTES = 0xFFFFFFFFll - 4 - 8 - 40 - 8 - 1;

    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // Creates the file, still without a header, so that a path that cannot be written is found
    // before there is any audio.
    bool Create(const std::wstring& path);
    // Writes the header for format. Before any audio it may be called again with another.
    bool Start(const CWaveFormat& format);
    // Appends whole frames; false when the file cannot take them (see ErrorText, IsFull,
    // IsOutOfRoom), and, once the file system took no more, for good.
    bool Write(const BYTE* pData, size_t cb);
    // Pads the data chunk, writes the final sizes and closes the file; a file that never got a
    // header is removed instead. Once the file system took no more, the file is cut after the
    // last whole frame it got (DataBytes then counts what it keeps); when not one frame reached
    // it, or the cut failed, it is removed and Finish returns false.
    bool Finish();
    // Closes and removes the file.
    void Abandon();

    bool IsOpen() const { return m_file.IsOpen(); }
    bool IsStandardOutput() const { return m_file.IsStandardStream(); }
    bool IsFull() const { return m_bFull; }
    // The file system took no more of the file: a full disk, a quota or its largest file.
    bool IsOutOfRoom() const { return !m_strOutOfRoom.empty(); }
    const std::wstring& Path() const { return m_strPath; }
    const CWaveFormat& Format() const { return m_format; }
    std::int64_t DataBytes() const { return m_llDataBytes; }
    std::wstring ErrorText() const;

private:
    bool WriteHeader();
    bool UpdateSizes();
    // Pads the data chunk and writes the final sizes.
    bool WriteEnd();
    bool Append(const BYTE* pData, size_t cb);
    // Keeps the file's reason when the file system took no more.
    void NoteOutOfRoom();
    bool KeepWhatReachedTheDisk();
    std::int64_t DataStart() const;
    // Where the padded data chunk ends: the file's size once finished.
    std::int64_t DataEnd() const;

    CFile m_file;
    std::wstring m_strPath;
    CWaveFormat m_format;
    std::int64_t m_llDataBytes = 0;
    std::int64_t m_llSinceUpdate = 0; // bytes written since the sizes were last brought up to date
    bool m_bFull = false;
    std::wstring m_strOutOfRoom;   // the file system's reason, once it took no more
    bool m_bStream = false;        // the sizes cannot be brought up to date
    bool m_bHeaderPending = false; // standard output's header waits for the first audio
};
