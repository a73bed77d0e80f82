// What the source tests and their writer process share: the audio formats a writer publishes,
// spelled as command words, and the bytes every writer sends.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// A published format: a wave format block (possibly cut short) or a block of another type.
struct TestFormat {
    bool bWave = true;
    ULONG cbFormat = sizeof(WAVEFORMATEX);
    WORD nChannels = 2;
    DWORD nSamplesPerSec = 44100;
    WORD wBitsPerSample = 16;
    WORD nBlockAlign = 4;
    DWORD nAvgBytesPerSec = 176400;

    static TestFormat Pcm(DWORD nRate, WORD nChannels, WORD wBits) {
        TestFormat f;
        f.nChannels = nChannels;
        f.nSamplesPerSec = nRate;
        f.wBitsPerSample = wBits;
        f.nBlockAlign = static_cast<WORD>(nChannels * wBits / 8);
        f.nAvgBytesPerSec = nRate * f.nBlockAlign;
        return f;
    }

    std::string Words() const {
        std::ostringstream out;
        out << (bWave ? 1 : 0) << ' ' << cbFormat << ' ' << nChannels << ' ' << nSamplesPerSec
            << ' ' << wBitsPerSample << ' ' << nBlockAlign << ' ' << nAvgBytesPerSec;
        return out.str();
    }

    static TestFormat FromWords(std::istream& in) {
        TestFormat f;
        int wave = 1;
        in >> wave >> f.cbFormat >> f.nChannels >> f.nSamplesPerSec >> f.wBitsPerSample >>
            f.nBlockAlign >> f.nAvgBytesPerSec;
        f.bWave = wave != 0;
        return f;
    }

    // The format block: the WAVEFORMATEX, zero-filled or cut to cbFormat bytes.
    std::vector<BYTE> Block() const {
        WAVEFORMATEX wfx = {};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = nChannels;
        wfx.nSamplesPerSec = nSamplesPerSec;
        wfx.nAvgBytesPerSec = nAvgBytesPerSec;
        wfx.nBlockAlign = nBlockAlign;
        wfx.wBitsPerSample = wBitsPerSample;
        std::vector<BYTE> block(cbFormat, 0);
        std::memcpy(block.data(), &wfx, std::min<size_t>(sizeof(wfx), cbFormat));
        return block;
    }

    // The media type around the block (which must outlive it).
    AM_MEDIA_TYPE Type(std::vector<BYTE>& block) const {
        AM_MEDIA_TYPE mt = {};
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MEDIASUBTYPE_PCM;
        mt.bFixedSizeSamples = TRUE;
        mt.lSampleSize = nBlockAlign;
        mt.formattype = bWave ? FORMAT_WaveFormatEx : FORMAT_None;
        mt.cbFormat = static_cast<ULONG>(block.size());
        mt.pbFormat = block.empty() ? nullptr : block.data();
        return mt;
    }
};

// Byte n of everything a writer sends, counted over its whole life.
inline BYTE StreamByte(std::uint64_t n) {
    return static_cast<BYTE>(n * 7 + (n >> 8) * 13 + (n >> 16));
}
