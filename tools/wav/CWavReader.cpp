// Parsing a RIFF WAVE file's chunks and reading its audio in whole frames.
#include "tools/wav/CWavReader.h"

#include "tools/console/Text.h"

#include <cstring>

namespace {

// Four bytes of tag and four of body size; the size does not count this header.
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kRiffHeaderBytes = 12;
// The longest fmt chunk that says anything we use (an extensible format).
constexpr std::uint32_t kLongestFormat = 40;

// Assembled byte by byte, so p needs no alignment and the machine's byte order does not matter.
// Each byte is widened before its shift, as a high top byte would not fit a signed int.
std::uint32_t LittleEndian32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsTag(const BYTE* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// The length of a stream, which is known only at its end.
constexpr std::int64_t kUnknownLength = INT64_MAX;

// Data sizes that a writer puts in a header it cannot come back to.
bool IsPlaceholderSize(std::uint32_t cb) {
    return cb == 0 || cb >= 0x7FFFF000u;
}

bool Refuse(std::wstring* pProblem, const std::wstring& problem) {
    *pProblem = problem;
    return false;
}

} // namespace

// Resets the state of an earlier file, so one reader can open several in turn. On success the next
// Read gives the first frame.
bool CWavReader::Open(const std::wstring& path, std::wstring* pProblem) {
    const bool bStandardInput = path == L"-";
    m_strPath = bStandardInput ? L"standard input" : path;
    m_format = CWaveFormat();
    m_llMissingBytes = 0;
    m_llOffset = 0;
    m_llPosition = 0;
    if (!(bStandardInput ? m_file.OpenStandardInput() : m_file.OpenForReading(path))) {
        return Refuse(pProblem, L"cannot open " + m_strPath + L": " + m_file.ErrorText());
    }
    m_bStream = !m_file.IsSeekable();
    // The huge length lets the bounds checks in ReadHeader pass for a stream, whose end then shows
    // as a short read.
    m_llFileBytes = m_bStream ? kUnknownLength : m_file.Size();
    if (m_llFileBytes < 0) {
        return Refuse(pProblem, L"cannot read " + m_strPath + L": " + m_file.ErrorText());
    }
    std::wstring problem;
    if (!ReadHeader(&problem)) {
        m_file.Close();
        return Refuse(pProblem, m_strPath + L" " + problem);
    }
    return true;
}

bool CWavReader::ReadHeader(std::wstring* pProblem) {
    BYTE riff[kRiffHeaderBytes];
    // A file known to be too short is not read at all, and the message gives its real size. For a
    // stream the bytes that did arrive are the only size there is.
    const size_t cbGot =
        m_llFileBytes < static_cast<std::int64_t>(kRiffHeaderBytes) ? 0 : ReadOn(riff, sizeof riff);
    if (cbGot != sizeof riff) {
        return Refuse(pProblem, Printf(L"is too short to be a WAV file (%lld bytes)",
                                       m_bStream ? static_cast<long long>(cbGot)
                                                 : static_cast<long long>(m_llFileBytes)));
    }
    if (IsTag(riff, "RF64")) {
        return Refuse(pProblem, L"is an RF64 file (WAV beyond 4 GiB), which is not supported");
    }
    if (!IsTag(riff, "RIFF") || !IsTag(riff + 8, "WAVE")) {
        return Refuse(pProblem, L"is not a WAV file: it does not begin with RIFF...WAVE");
    }
    // The chunks are walked by the file's own length: a recording cut short may say more.
    std::int64_t llOffset = kRiffHeaderBytes;
    while (llOffset + static_cast<std::int64_t>(kChunkHeaderBytes) <= m_llFileBytes) {
        BYTE chunk[kChunkHeaderBytes];
        if (!MoveTo(llOffset) || ReadOn(chunk, sizeof chunk) != sizeof chunk) {
            if (m_bStream && !m_file.Failed()) {
                break; // the stream's end, before any data chunk
            }
            return Refuse(pProblem, L"cannot be read: " + m_file.ErrorText());
        }
        const std::uint32_t cbChunk = LittleEndian32(chunk + 4);
        const std::int64_t llBody = llOffset + static_cast<std::int64_t>(kChunkHeaderBytes);
        // Once a valid format is known, a further fmt chunk is skipped like an unknown one.
        if (IsTag(chunk, "fmt ") && !m_format.IsValid()) {
            if (!ReadFormatChunk(cbChunk, pProblem)) {
                return false;
            }
        } else if (IsTag(chunk, "data")) {
            if (!m_format.IsValid()) {
                return Refuse(pProblem, L"has its data chunk before its fmt chunk");
            }
            const std::int64_t llPresent = m_llFileBytes - llBody;
            m_cbDeclared = cbChunk;
            // Apart from a stream with a placeholder size, the smaller of the declared and the
            // present size counts. With 4-byte frames, a file that declares 1000 bytes but holds
            // 602 gets 600 bytes of audio and 400 missing.
            const std::int64_t llBytes = m_bStream && IsPlaceholderSize(cbChunk)
                                             ? llPresent
                                             : (cbChunk < llPresent ? cbChunk : llPresent);
            m_llDataStart = llBody;
            m_llDataBytes = llBytes - llBytes % m_format.BlockAlign();
            m_llMissingBytes = cbChunk > llPresent ? cbChunk - m_llDataBytes : 0;
            return Rewind() == S_OK || Refuse(pProblem, L"cannot be read: " + m_file.ErrorText());
        }
        // Chunk bodies are padded to an even length, so one of 5 bytes is followed by the next
        // header after 6. The sum is 64 bits wide and cannot wrap for a size near 4 GiB.
        llOffset = llBody + cbChunk + (cbChunk & 1);
    }
    return Refuse(pProblem, m_format.IsValid() ? L"has no data chunk: it holds no audio"
                                               : L"has no fmt chunk: it holds no wave format");
}

bool CWavReader::ReadFormatChunk(std::uint32_t cbChunk, std::wstring* pProblem) {
    // Anything beyond these 40 bytes is left unread; ReadHeader finds the next chunk from the
    // declared size, not from where this read stopped.
    BYTE block[kLongestFormat] = {};
    const std::uint32_t cbRead = cbChunk < kLongestFormat ? cbChunk : kLongestFormat;
    if (ReadOn(block, cbRead) != cbRead) {
        return Refuse(pProblem, L"ends inside its fmt chunk");
    }
    std::wstring problem;
    if (!CWaveFormat::Parse(block, cbRead, &m_format, &problem)) {
        return Refuse(pProblem, L"cannot be played: " + problem);
    }
    return true;
}

HRESULT CWavReader::Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) {
    *pcbRead = 0;
    const std::int64_t llLeft = m_llDataBytes - m_llPosition;
    std::int64_t llWanted = cb < llLeft ? cb : llLeft;
    // A request smaller than one frame becomes 0 here and returns like the end of the audio, so
    // callers need room for at least a frame.
    llWanted -= llWanted % m_format.BlockAlign();
    if (llWanted <= 0) {
        return S_OK;
    }
    size_t got = ReadOn(pBuffer, static_cast<size_t>(llWanted));
    if (got != static_cast<size_t>(llWanted)) {
        // A file on disk had its length measured in Open, so coming up short is an error. For a
        // stream without a read error it is simply the end.
        if (m_file.Failed() || !m_bStream) {
            m_strProblem = L"reading " + m_strPath + L" failed: " +
                           (m_file.Failed() ? m_file.ErrorText() : L"the file became shorter");
            return E_FAIL;
        }
        // Must come before m_llPosition advances and takes the untrimmed count. Afterwards
        // position and length are equal, so the next Read reports the end.
        EndStream(got);
        got -= got % m_format.BlockAlign();
    }
    m_llPosition += static_cast<std::int64_t>(got);
    *pcbRead = static_cast<LONG>(got);
    return S_OK;
}

// Fixes the length now that it is known. If 1000 bytes were declared and 203 arrive after position
// 400, 4-byte frames give a length of 600 and 400 missing.
void CWavReader::EndStream(size_t cbGot) {
    m_llDataBytes = m_llPosition + static_cast<std::int64_t>(cbGot - cbGot % m_format.BlockAlign());
    if (!IsPlaceholderSize(m_cbDeclared) && m_cbDeclared > m_llDataBytes) {
        m_llMissingBytes = m_cbDeclared - m_llDataBytes;
    }
}

// Reads go through here because m_llOffset is the only record of how far a stream has got, and
// MoveTo depends on it. Seeking in a file does not update it.
size_t CWavReader::ReadOn(void* pBuffer, size_t cb) {
    const size_t got = m_file.Read(pBuffer, cb);
    m_llOffset += static_cast<std::int64_t>(got);
    return got;
}

// A stream moves forward only, by reading and dropping bytes; an offset already passed would
// return true without moving. ReadHeader keeps to this, since it never reads beyond a chunk's
// declared body before going on to the next.
bool CWavReader::MoveTo(std::int64_t llOffset) {
    if (!m_bStream) {
        return m_file.Seek(llOffset);
    }
    BYTE skipped[4096];
    while (m_llOffset < llOffset) {
        const std::int64_t llLeft = llOffset - m_llOffset;
        const size_t cb = llLeft < static_cast<std::int64_t>(sizeof skipped)
                              ? static_cast<size_t>(llLeft)
                              : sizeof skipped;
        if (ReadOn(skipped, cb) != cb) {
            return false;
        }
    }
    return true;
}

HRESULT CWavReader::Rewind() {
    if (m_bStream) {
        // The start is where a stream's data chunk has just been reached, and no other.
        if (m_llPosition == 0) {
            return S_OK;
        }
        m_strProblem = m_strPath + L" cannot be played again";
        return E_FAIL;
    }
    if (!m_file.Seek(m_llDataStart)) {
        m_strProblem = L"reading " + m_strPath + L" failed: " + m_file.ErrorText();
        return E_FAIL;
    }
    // Reset only after the seek has worked, so a failed Rewind leaves the count as it was.
    m_llPosition = 0;
    return S_OK;
}
