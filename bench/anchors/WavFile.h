// The WAV files of the anchors' stream: 48 kHz 16-bit stereo PCM, the format every sound server
// of the benchmark plays and records without conversion.
#pragma once

#include "platform/win32.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dv_anchors {

constexpr ULONG RATE = 48000;
constexpr unsigned short CHANNELS = 2;
constexpr unsigned short BITS = 16;
constexpr ULONG FRAME_BYTES = CHANNELS * BITS / 8;
constexpr size_t WAV_HEADER_BYTES = 44;

template <typename T> void PutLittleEndian(std::string* pOut, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    pOut->append(bytes, sizeof value);
}

// The 44-byte header of a file with cbData bytes of samples.
inline std::string WavHeader(ULONG cbData) {
    std::string header = "RIFF";
    PutLittleEndian<ULONG>(&header, 36 + cbData);
    header += "WAVEfmt ";
    PutLittleEndian<ULONG>(&header, 16);
    PutLittleEndian<unsigned short>(&header, 1);
    PutLittleEndian<unsigned short>(&header, CHANNELS);
    PutLittleEndian<ULONG>(&header, RATE);
    PutLittleEndian<ULONG>(&header, RATE * FRAME_BYTES);
    PutLittleEndian<unsigned short>(&header, FRAME_BYTES);
    PutLittleEndian<unsigned short>(&header, BITS);
    header += "data";
    PutLittleEndian<ULONG>(&header, cbData);
    return header;
}

// The samples of a WAV file: what follows its "data" chunk's header, whatever chunks come first.
// A recorder ended by a signal may leave the chunk's size unwritten, so they run to the end of
// the file. False when the file is no WAV file.
inline bool ReadWavSamples(const char* pszFile, std::vector<BYTE>* pSamples) {
    std::ifstream in(pszFile, std::ios::binary);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (file.size() < WAV_HEADER_BYTES || std::memcmp(file.data(), "RIFF", 4) != 0) {
        return false;
    }
    size_t offset = 12;
    while (offset + 8 <= file.size()) {
        ULONG cbChunk = 0;
        std::memcpy(&cbChunk, &file[offset + 4], sizeof cbChunk);
        offset += 8;
        if (std::memcmp(&file[offset - 8], "data", 4) == 0) {
            pSamples->assign(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
            return true;
        }
        offset += cbChunk + (cbChunk & 1);
    }
    return false;
}

} // namespace dv_anchors
