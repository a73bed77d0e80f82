// Samples of a wave format as numbers, full scale being -1 to 1, and back: what the converter
// works in, and what the tone generator writes and the peak meter and the tone check read.
// Integers keep their exact values through a round trip, and through one to more bits (16 to 24
// bits is a shift): full scale is 2^(bits-1), so the largest positive integer is just below 1.
#pragma once

#include "convert/CWaveFormat.h"

#include <cstdint>

class CSampleCodec {
public:
    // Float samples beyond this many times full scale are taken as this far, and one that is not
    // a number as silence: no real signal goes there, and the sums of a resampler stay finite.
    static constexpr double FLOAT_LIMIT = 65536.0;

    explicit CSampleCodec(const CWaveFormat& format);

    // The sample of one channel of the frame at pFrame.
    double Decode(const BYTE* pFrame, WORD wChannel) const;
    // Writes v into one channel of the frame at pFrame: rounded to the valid bits and clipped
    // to full scale for integers, as it is for float.
    void Encode(double v, BYTE* pFrame, WORD wChannel) const;

    // Every channel of cFrames whole frames into a plane of its own: ppPlanes[c][i] is channel c
    // of frame i.
    void DecodeFrames(const BYTE* pFrames, LONG cFrames, double* const* ppPlanes) const;
    void EncodeFrames(const double* const* ppPlanes, LONG cFrames, BYTE* pFrames) const;

    // The integer formats' scale: what Decode and Encode of each sample type read.
    struct Scale {
        std::uint32_t validMask; // the bits of a container that carry the signal
        int padBits;             // the container's bits below the valid ones
        double toUnit;           // 1 / 2^(container bits - 1)
        double fullScale;        // 2^(valid bits - 1)
    };

private:
    enum class Kind { Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };

    // Calls f with a value of the sample type of this format, whose static Decode and Encode
    // convert one sample: one switch for every loop that converts samples.
    template <typename F> decltype(auto) WithSampleType(F&& f) const;

    Kind m_kind;
    WORD m_cbSample;
    WORD m_wChannels;
    WORD m_cbFrame;
    Scale m_scale;
};
