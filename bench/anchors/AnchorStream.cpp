// The stream that scripts/bench plays through the sound servers it sets the card against, and
// the check of what their recorders wrote: a WAV file whose frames, read as 32-bit words, count
// up from 1 (the card's stream counts the same way), so that a lost, repeated or changed frame
// anywhere shows. A recording holds the silence before and after the stream as zero frames.
// The file ends in half a second of silence, so that a player that drops the end of its last
// buffer (pw-play drops a quantum's remainder) still plays every counted frame.
//
//   anchor_stream make <seconds> <file>     writes the stream
//   anchor_stream check <seconds> <file>    exit 0 when the file holds every frame of the stream
//                                           in order; otherwise says where it breaks
#include "bench/anchors/WavFile.h"
#include "bench/filters/CountingPattern.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

using namespace dv_anchors;

namespace {

constexpr ULONG FIRST_WORD = 1;
constexpr ULONG TAIL_BYTES = RATE / 2 * FRAME_BYTES;

int Make(ULONG ulSeconds, const char* pszFile) {
    const ULONG cbStream = ulSeconds * RATE * FRAME_BYTES;
    const ULONG cbData = cbStream + TAIL_BYTES;
    std::vector<BYTE> data(cbData);
    ULONG ulNext = FIRST_WORD;
    FillCounting(data.data(), static_cast<LONG>(cbStream), &ulNext);
    std::ofstream out(pszFile, std::ios::binary);
    const std::string header = WavHeader(cbData);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(data.data()), cbData);
    return out ? 0 : 1;
}

int Check(ULONG ulSeconds, const char* pszFile) {
    std::vector<BYTE> samples;
    if (!ReadWavSamples(pszFile, &samples)) {
        std::printf("%s: no WAV file\n", pszFile);
        return 1;
    }
    size_t offset = 0;
    static const BYTE silence[FRAME_BYTES] = {};
    while (offset + FRAME_BYTES <= samples.size() &&
           std::memcmp(&samples[offset], silence, FRAME_BYTES) == 0) {
        offset += FRAME_BYTES;
    }
    const size_t cbStream = static_cast<size_t>(ulSeconds) * RATE * FRAME_BYTES;
    if (samples.size() - offset < cbStream) {
        std::printf("%s: %zu of %zu bytes of the stream\n", pszFile, samples.size() - offset,
                    cbStream);
        return 1;
    }
    ULONG ulNext = FIRST_WORD;
    if (!CheckCounting(&samples[offset], static_cast<LONG>(cbStream), &ulNext)) {
        std::printf("%s: frames lost, repeated or changed\n", pszFile);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const ULONG ulSeconds = argc == 4 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (ulSeconds > 0 && std::strcmp(argv[1], "make") == 0) {
        return Make(ulSeconds, argv[3]);
    }
    if (ulSeconds > 0 && std::strcmp(argv[1], "check") == 0) {
        return Check(ulSeconds, argv[3]);
    }
    std::fprintf(stderr, "usage: anchor_stream make|check <seconds> <file>\n");
    return 2;
}
