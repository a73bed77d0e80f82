/*
 * Checks the header of a RIFF WAVE file once, then hands out its audio in whole frames. Open
 * measures the file and walks its chunks up to the data chunk, whose start and usable length bound
 * every later Read. The fmt chunk has to come first, because the frame size is needed to trim that
 * length. Read moves the file and m_llPosition forward together and Rewind sets both back, so
 * neither may be used before Open has succeeded. Open explains a failure through its caller's
 * string, Read and Rewind through Problem().
 */
#include "tools/CWavReader.h"

#include "tools/Text.h"

#include <cstring>

namespace {

constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kRiffHeaderBytes = 12;
// The longest fmt chunk that says anything we use (an extensible format).
constexpr std::uint32_t kLongestFormat = 40;

// Each byte is widened before it is shifted, so a top byte of 0x80 or more does not run into a
// sign bit. The bytes 24 08 00 00 give 0x824, which is 2084.
std::uint32_t LittleEndian32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsTag(const BYTE* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// Returns false so that a caller can set the problem and fail in one statement.
bool Refuse(std::wstring* pProblem, const std::wstring& problem) {
    *pProblem = problem;
    return false;
}

} // namespace

bool CWavReader::Open(const std::wstring& path, std::wstring* pProblem) {
    m_strPath = path;
    // ReadHeader takes a valid format to mean that this file's fmt chunk has been seen, so one
    // left from an earlier file must go.
    m_format = CWaveFormat();
    m_llMissingBytes = 0;
    if (!m_file.OpenForReading(path)) {
        return Refuse(pProblem, L"cannot open " + path + L": " + m_file.ErrorText());
    }
    m_llFileBytes = m_file.Size();
    if (m_llFileBytes < 0) {
        return Refuse(pProblem, L"cannot read " + path + L": " + m_file.ErrorText());
    }
    std::wstring problem;
    if (!ReadHeader(&problem)) {
        m_file.Close();
        return Refuse(pProblem, path + L" " + problem);
    }
    return true;
}

bool CWavReader::ReadHeader(std::wstring* pProblem) {
    BYTE riff[kRiffHeaderBytes];
    if (m_llFileBytes < static_cast<std::int64_t>(kRiffHeaderBytes) ||
        m_file.Read(riff, sizeof riff) != sizeof riff) {
        return Refuse(pProblem, Printf(L"is too short to be a WAV file (%lld bytes)",
                                       static_cast<long long>(m_llFileBytes)));
    }
    if (IsTag(riff, "RF64")) {
        return Refuse(pProblem, L"is an RF64 file (WAV beyond 4 GiB), which is not supported");
    }
    if (!IsTag(riff, "RIFF") || !IsTag(riff + 8, "WAVE")) {
        return Refuse(pProblem, L"is not a WAV file: it does not begin with RIFF...WAVE");
    }
    // The chunks are walked by the file's own length: a recording cut short may say more.
    std::int64_t llOffset = kRiffHeaderBytes;
    // A rest of fewer than 8 bytes cannot hold a chunk header and ends the walk.
    while (llOffset + static_cast<std::int64_t>(kChunkHeaderBytes) <= m_llFileBytes) {
        BYTE chunk[kChunkHeaderBytes];
        if (!m_file.Seek(llOffset) || m_file.Read(chunk, sizeof chunk) != sizeof chunk) {
            return Refuse(pProblem, L"cannot be read: " + m_file.ErrorText());
        }
        const std::uint32_t cbChunk = LittleEndian32(chunk + 4);
        const std::int64_t llBody = llOffset + static_cast<std::int64_t>(kChunkHeaderBytes);
        // Once a format is valid, a further fmt chunk is skipped like any unknown chunk.
        if (IsTag(chunk, "fmt ") && !m_format.IsValid()) {
            if (!ReadFormatChunk(cbChunk, pProblem)) {
                return false;
            }
        } else if (IsTag(chunk, "data")) {
            if (!m_format.IsValid()) {
                return Refuse(pProblem, L"has its data chunk before its fmt chunk");
            }
            const std::int64_t llPresent = m_llFileBytes - llBody;
            // The declared size is cut to what the file really holds after the chunk header.
            const std::int64_t llBytes = cbChunk < llPresent ? cbChunk : llPresent;
            m_llDataStart = llBody;
            // Drops a partial last frame. With frames of 4 bytes, 1000 bytes declared and 602
            // present, 600 are usable and 400 count as missing. When the chunk is all there, a
            // trimmed remainder is not counted as missing.
            m_llDataBytes = llBytes - llBytes % m_format.BlockAlign();
            m_llMissingBytes = cbChunk > llPresent ? cbChunk - m_llDataBytes : 0;
            return Rewind() == S_OK || Refuse(pProblem, L"cannot be read: " + m_file.ErrorText());
        }
        // Chunks start at even offsets, so a body of 5 bytes is followed by one pad byte. The sum
        // is made in 64 bits and cannot wrap for a large cbChunk.
        llOffset = llBody + cbChunk + (cbChunk & 1);
    }
    return Refuse(pProblem, m_format.IsValid() ? L"has no data chunk: it holds no audio"
                                               : L"has no fmt chunk: it holds no wave format");
}

// Expects the file to stand just behind the chunk header. Bytes beyond kLongestFormat stay unread,
// which does no harm since the walk seeks to each chunk by its offset.
bool CWavReader::ReadFormatChunk(std::uint32_t cbChunk, std::wstring* pProblem) {
    BYTE block[kLongestFormat] = {};
    const std::uint32_t cbRead = cbChunk < kLongestFormat ? cbChunk : kLongestFormat;
    if (m_file.Read(block, cbRead) != cbRead) {
        return Refuse(pProblem, L"ends inside its fmt chunk");
    }
    std::wstring problem;
    if (!CWaveFormat::Parse(block, cbRead, &m_format, &problem)) {
        return Refuse(pProblem, L"cannot be played: " + problem);
    }
    return true;
}

// The end of the audio is S_OK with zero bytes, and so is a buffer smaller than one frame.
// Otherwise the request is rounded down to whole frames: 1000 bytes with frames of 6 become 996.
HRESULT CWavReader::Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) {
    *pcbRead = 0;
    const std::int64_t llLeft = m_llDataBytes - m_llPosition;
    std::int64_t llWanted = cb < llLeft ? cb : llLeft;
    llWanted -= llWanted % m_format.BlockAlign();
    if (llWanted <= 0) {
        return S_OK;
    }
    const size_t got = m_file.Read(pBuffer, static_cast<size_t>(llWanted));
    // The length was checked against the file in Open, so a short read here is an error and not
    // the end. The caller then gets a count of zero, and m_llPosition stays where it was.
    if (got != static_cast<size_t>(llWanted)) {
        m_strProblem = L"reading " + m_strPath + L" failed: " +
                       (m_file.Failed() ? m_file.ErrorText() : L"the file became shorter");
        return E_FAIL;
    }
    m_llPosition += llWanted;
    *pcbRead = static_cast<LONG>(llWanted);
    return S_OK;
}

// ReadHeader also uses this to move to the first frame. The position is reset only after the seek
// has worked.
HRESULT CWavReader::Rewind() {
    if (!m_file.Seek(m_llDataStart)) {
        m_strProblem = L"reading " + m_strPath + L" failed: " + m_file.ErrorText();
        return E_FAIL;
    }
    m_llPosition = 0;
    return S_OK;
}
