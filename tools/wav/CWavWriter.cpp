// Writing a RIFF WAVE file, its header's sizes kept up to date while it grows.
#include "tools/wav/CWavWriter.h"

#include <cstring>
#include <vector>

namespace {

// Lays a file out as a 12-byte RIFF head, a fmt chunk and one data chunk that grows at the end.
// Create opens the output, Start fixes the format, Write appends and counts audio, and Finish
// settles the sizes and closes. The running count of audio bytes places both the end of the data
// and the values of the two size fields. Output that can seek has those fields rewritten in place;
// a stream keeps its placeholders.
void PutTag(std::vector<BYTE>* pOut, const char* tag) {
    pOut->insert(pOut->end(), tag, tag + 4);
}

// The sizes a stream's header gives when its length is not known yet, as other tools write them.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

// Least significant byte first, as RIFF requires: 16 becomes the bytes 10 00 00 00 in hex.
void Put32(std::vector<BYTE>* pOut, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        pOut->push_back(static_cast<BYTE>(value >> (8 * i)));
    }
}

} // namespace

CWavWriter::~CWavWriter() {
    if (m_file.IsOpen()) {
        Finish();
    }
}

bool CWavWriter::Create(const std::wstring& path) {
    m_strPath = path;
    m_format = CWaveFormat();
    m_llDataBytes = 0;
    m_llSinceUpdate = 0;
    m_bFull = false;
    m_strOutOfRoom.clear();
    m_bHeaderPending = false;
    if (path != L"-") {
        m_bStream = false;
        return m_file.Create(path);
    }
    const bool bOpened = m_file.OpenStandardOutput();
    m_bStream = !m_file.IsSeekable();
    return bOpened;
}

bool CWavWriter::Start(const CWaveFormat& format) {
    // Once audio is written the format is fixed: another header could differ in length and move
    // the start of the data.
    if (m_llDataBytes != 0 || !m_file.IsOpen()) {
        return false;
    }
    if (m_file.IsStandardStream()) {
        m_format = format;
        m_bHeaderPending = true;
        return true;
    }
    // A header written before is dropped with the file's old contents.
    if (m_format.IsValid() && !m_file.Create(m_strPath)) {
        return false;
    }
    m_format = format;
    return WriteHeader();
}

// Follows the fmt chunk's 16, 18 or 40 bytes: 44 for plain PCM, 46 for plain float, 68 for
// extensible.
std::int64_t CWavWriter::DataStart() const {
    return 12 + 8 + static_cast<std::int64_t>(m_format.FmtChunkSize()) + 8;
}

bool CWavWriter::WriteHeader() {
    const std::uint32_t cbFmt = static_cast<std::uint32_t>(m_format.FmtChunkSize());
    std::vector<BYTE> header;
    m_bHeaderPending = false;
    PutTag(&header, "RIFF");
    Put32(&header, m_bStream ? kUnknownSize : 0);
    PutTag(&header, "WAVE");
    PutTag(&header, "fmt ");
    Put32(&header, cbFmt);
    header.insert(header.end(), m_format.Block().begin(), m_format.Block().begin() + cbFmt);
    PutTag(&header, "data");
    Put32(&header, m_bStream ? kUnknownSize : 0);
    return m_file.Write(header.data(), header.size()) && (m_bStream || UpdateSizes());
}

std::int64_t CWavWriter::DataEnd() const {
    return DataStart() + m_llDataBytes + (m_llDataBytes & 1);
}

bool CWavWriter::UpdateSizes() {
    const std::uint32_t cbRiff = static_cast<std::uint32_t>(DataEnd() - 8);
    const std::uint32_t cbData = static_cast<std::uint32_t>(m_llDataBytes);
    BYTE size[4];
    auto put = [&](std::int64_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            size[i] = static_cast<BYTE>(value >> (8 * i));
        }
        return m_file.Seek(offset) && m_file.Write(size, sizeof size);
    };
    m_llSinceUpdate = 0;
    return put(4, cbRiff) && put(DataStart() - 4, cbData) &&
           m_file.Seek(DataStart() + m_llDataBytes) && m_file.Flush();
}

bool CWavWriter::Write(const BYTE* pData, size_t cb) {
    if (m_llDataBytes + static_cast<std::int64_t>(cb) > MAX_DATA_BYTES) {
        m_bFull = true;
        return false;
    }
    // Past a write the file system refused, the file's end is no longer where the data's is.
    if (IsOutOfRoom()) {
        return false;
    }
    if (!Append(pData, cb)) {
        NoteOutOfRoom();
        return false;
    }
    return true;
}

void CWavWriter::NoteOutOfRoom() {
    if (m_file.IsOutOfRoom() && m_strOutOfRoom.empty()) {
        m_strOutOfRoom = m_file.ErrorText();
    }
}

bool CWavWriter::Append(const BYTE* pData, size_t cb) {
    if ((m_bHeaderPending && !WriteHeader()) || !m_file.Write(pData, cb)) {
        return false;
    }
    m_llDataBytes += static_cast<std::int64_t>(cb);
    m_llSinceUpdate += static_cast<std::int64_t>(cb);
    if (m_bStream) {
        // Whoever reads the pipe gets the audio as it comes.
        return m_file.Flush();
    }
    return m_llSinceUpdate < m_format.BytesPerSecond() || UpdateSizes();
}

bool CWavWriter::WriteEnd() {
    const BYTE pad = 0;
    return (m_llDataBytes % 2 == 0 ||
            (m_file.Seek(DataStart() + m_llDataBytes) && m_file.Write(&pad, 1))) &&
           UpdateSizes();
}

bool CWavWriter::Finish() {
    if (!m_file.IsOpen()) {
        return false;
    }
    if (!m_format.IsValid()) {
        // Without a header the file is no WAV file at all.
        Abandon();
        return true;
    }
    if (m_bHeaderPending && !WriteHeader()) {
        m_file.Close();
        return false;
    }
    if (m_bStream) {
        // A reader of the stream takes its end for the data chunk's.
        return m_file.Close();
    }
    const bool bWritten = !IsOutOfRoom() && WriteEnd();
    if (!bWritten) {
        NoteOutOfRoom();
    }
    // Standard output cannot be opened anew: it keeps what it got, with the last sizes written.
    if (!bWritten && IsOutOfRoom() && !m_file.IsStandardStream()) {
        return KeepWhatReachedTheDisk();
    }
    return m_file.Close() && bWritten;
}

// What reached the disk is the header and the data up to some byte: a write the file system
// refused may have written part of its bytes, and have left bytes written before it in the C
// library's buffer, which are dropped with it. So the file is opened anew and cut after the last
// whole frame it holds, with room for the pad byte, and given sizes to match, all in room the
// file has already.
bool CWavWriter::KeepWhatReachedTheDisk() {
    m_file.Close();
    const std::int64_t cbFrame = m_format.BlockAlign();
    const std::int64_t cbFile = m_file.OpenForUpdate(m_strPath) ? m_file.Size() : -1;
    std::int64_t cbKept = cbFile < DataStart() ? 0 : cbFile - DataStart();
    cbKept -= cbKept % cbFrame;
    if (cbKept % 2 != 0 && DataStart() + cbKept == cbFile) {
        cbKept -= cbFrame;
    }
    m_llDataBytes = cbKept;
    // A file that ends where its data does needs no cut, which Wine refuses on a full disk.
    const bool bKept = cbKept > 0 && WriteEnd() &&
                       (cbFile == DataEnd() || m_file.Truncate(DataEnd())) && m_file.Close();
    if (!bKept) {
        Abandon();
    }
    return bKept;
}

void CWavWriter::Abandon() {
    const bool bStandardOutput = m_file.IsStandardStream();
    m_file.Close();
    if (!bStandardOutput) {
        CFile::Remove(m_strPath);
    }
}

std::wstring CWavWriter::ErrorText() const {
    if (m_bFull) {
        return L"a WAV file holds at most 4 GiB of audio";
    }
    return IsOutOfRoom() ? m_strOutOfRoom : m_file.ErrorText();
}
