// An uncompressed wave format (integer PCM or IEEE float, plain or extensible) that the tool can
// read, generate, play and write: held as the format block of 18 or 40 bytes that a media type
// carries, checked once when it is made.
#pragma once

#include "platform/win32.h"
#include "platform/directshow.h"
#include "baseclasses/CMediaType.h"

#include <string>
#include <vector>

class CWaveFormat {
public:
    CWaveFormat() = default;

    // From a format block as a file or a media type gives it: false, with the reason in words,
    // when it is not uncompressed audio or does not agree with itself.
    static bool Parse(const BYTE* pBlock, size_t cbBlock, CWaveFormat* pFormat,
                      std::wstring* pProblem);
    static bool FromMediaType(const AM_MEDIA_TYPE& mt, CWaveFormat* pFormat,
                              std::wstring* pProblem);
    // Integer PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits; the extensible form for
    // more than two channels or more than 16 integer bits, with the usual speaker layout.
    static CWaveFormat Make(DWORD dwRate, WORD wChannels, WORD wBits, bool bFloat);

    bool IsValid() const { return !m_block.empty(); }
    WORD Channels() const { return Header().nChannels; }
    DWORD Rate() const { return Header().nSamplesPerSec; }
    DWORD BytesPerSecond() const { return Header().nAvgBytesPerSec; }
    WORD BlockAlign() const { return Header().nBlockAlign; }
    // Bits each sample occupies, and the bits of it that carry the signal.
    WORD ContainerBits() const { return Header().wBitsPerSample; }
    WORD ValidBits() const;
    bool IsFloat() const { return m_bFloat; }
    bool IsExtensible() const { return Header().wFormatTag == WAVE_FORMAT_EXTENSIBLE; }
    DWORD ChannelMask() const;

    // The 18 or 40 bytes of the block (cbSize 0 or 22).
    const std::vector<BYTE>& Block() const { return m_block; }
    // The bytes of a file's fmt chunk: 16 for plain PCM, the whole block otherwise.
    size_t FmtChunkSize() const;

    HRESULT ToMediaType(CMediaType* pmt) const;

    // "16-bit PCM, 44100 Hz, stereo".
    std::wstring Describe() const;
    // Audio durations in 100-ns units from frame counts, and back (rounding down).
    REFERENCE_TIME FramesToTime(LONGLONG llFrames) const;
    LONGLONG TimeToFrames(REFERENCE_TIME rt) const;

    bool operator==(const CWaveFormat& other) const { return m_block == other.m_block; }
    bool operator!=(const CWaveFormat& other) const { return !(*this == other); }

private:
    const WAVEFORMATEX& Header() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(m_block.data());
    }

    std::vector<BYTE> m_block;
    bool m_bFloat = false;
};
