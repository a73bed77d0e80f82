// What the converter's tests make and read: tones and constant frames in any format, formats
// with a chosen speaker mask or valid bits, and a whole stream through a converter in packets,
// each call held to the output bound the converter gave for it.
#pragma once

#include "convert/CAudioConverter.h"

#include <functional>
#include <vector>

namespace dv_test {

// A sine of dFrequency Hz at dAmplitude on every channel, frame 0 at phase 0.
std::vector<BYTE> Tone(const CWaveFormat& format, LONG cFrames, double dFrequency,
                       double dAmplitude);
// cFrames frames whose channel c holds values[c].
std::vector<BYTE> Constant(const CWaveFormat& format, LONG cFrames,
                           const std::vector<double>& values);
// Every sample as a number, frame by frame, channels interleaved.
std::vector<double> Samples(const CWaveFormat& format, const std::vector<BYTE>& bytes);

// The extensible form of format with the speakers of dwMask, or with wValidBits in its samples.
CWaveFormat WithMask(const CWaveFormat& format, DWORD dwMask);
CWaveFormat WithValidBits(const CWaveFormat& format, WORD wValidBits);

// The input through the converter in packets of the sizes packetBytes gives in turn for each
// packet's index (0 for the rest at once), then drained. Each call writes into a buffer of
// exactly the bytes MaxOutputBytes gave for it, so that a write past it is caught, and each
// returns whole frames within it.
std::vector<BYTE> ConvertStream(CAudioConverter& converter, const std::vector<BYTE>& input,
                                const std::function<LONG(size_t)>& packetBytes);
// Packets of 1, 7, 333 and 4099 bytes in turn: joints inside frames and between them.
LONG OddPackets(size_t index);

} // namespace dv_test
