// Converting the samples of a wave format to numbers from -1 to 1 and back, one at a time or a
// run of frames at once, with the format's switch taken once per run.
#include "convert/CSampleCodec.h"

#include <cmath>
#include <cstring>

namespace {

// Little-endian integers of 1 to 4 bytes as signed values; 8-bit samples are offset by 128.
template <int kBytes> std::int32_t ReadInteger(const BYTE* p) {
    // Bytes 0, 128 and 255 become -128, 0 and 127.
    if (kBytes == 1) {
        return static_cast<std::int32_t>(p[0]) - 128;
    }
    std::uint32_t raw = 0;
    for (int i = 0; i < kBytes; ++i) {
        raw |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    // Sign-extended from the top byte.
    constexpr int kShift = 32 - 8 * kBytes;
    // The 24-bit bytes FF FF FF make 0x00FFFFFF, shifted up to 0xFFFFFF00 and back down to -1. The
    // upward shift is done unsigned so that it cannot overflow a signed value.
    return static_cast<std::int32_t>(raw << kShift) >> kShift;
}

// The inverse of ReadInteger. The value must already fit kBytes bytes, since higher bits are
// dropped.
template <int kBytes> void WriteInteger(std::int32_t value, BYTE* p) {
    if (kBytes == 1) {
        p[0] = static_cast<BYTE>(value + 128);
        return;
    }
    const std::uint32_t raw = static_cast<std::uint32_t>(value);
    for (int i = 0; i < kBytes; ++i) {
        p[i] = static_cast<BYTE>(raw >> (8 * i));
    }
}

template <int kBytes> struct IntegerSample {
    static double Decode(const BYTE* p, const CSampleCodec::Scale& scale) {
        // The padding below the valid bits is not signal, whatever a writer left there.
        const std::uint32_t valid =
            static_cast<std::uint32_t>(ReadInteger<kBytes>(p)) & scale.validMask;
        // The valid bits sit at the top of the container, so the container's scale applies: with
        // 24 valid bits in 32, 0x40000000 * 2^-31 is 0.5.
        return static_cast<double>(static_cast<std::int32_t>(valid)) * scale.toUnit;
    }
    static void Encode(double v, BYTE* p, const CSampleCodec::Scale& scale) {
        double x = v * scale.fullScale;
        // Clipped before rounding, so that lrint gets a value its result can hold. For 16 bits,
        // 1.0 scales to 32768 and is cut to 32767, while -1.0 gives exactly -32768.
        x = x < -scale.fullScale ? -scale.fullScale
                                 : (x > scale.fullScale - 1 ? scale.fullScale - 1 : x);
        const std::int32_t q = static_cast<std::int32_t>(std::lrint(x));
        // Moves the value above the padding, leaving zeros there; the shift is unsigned because q
        // may be negative.
        WriteInteger<kBytes>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(q) << scale.padBits), p);
    }
};

template <typename T> struct FloatSample {
    static double Decode(const BYTE* p, const CSampleCodec::Scale&) {
        T f;
        std::memcpy(&f, p, sizeof f);
        const double v = static_cast<double>(f);
        // Tested before the limits because comparisons with a NaN are false and would let it
        // through. Infinities do reach the limits and become 65536 or -65536.
        if (std::isnan(v)) {
            return 0.0;
        }
        const double limit = CSampleCodec::FLOAT_LIMIT;
        return v < -limit ? -limit : (v > limit ? limit : v);
    }
    static void Encode(double v, BYTE* p, const CSampleCodec::Scale&) {
        // Values beyond full scale are kept, unlike in the integer formats.
        const T f = static_cast<T>(v);
        std::memcpy(p, &f, sizeof f);
    }
};

// For 20 valid bits in 24, padBits is 4, validMask 0xFFFFFFF0, toUnit 2^-23 and fullScale 524288.
// Decoding uses the container's scale and encoding the valid bits' scale, which is why Encode
// shifts by padBits afterwards.
CSampleCodec::Scale IntegerScale(const CWaveFormat& format) {
    CSampleCodec::Scale scale = {};
    const int containerBits = format.ContainerBits();
    scale.padBits = containerBits - format.ValidBits();
    scale.validMask = ~((std::uint32_t(1) << scale.padBits) - 1);
    scale.toUnit = 1.0 / static_cast<double>(std::int64_t(1) << (containerBits - 1));
    scale.fullScale = static_cast<double>(std::int64_t(1) << (format.ValidBits() - 1));
    return scale;
}

} // namespace

// Copies what it needs from the format, which may go away afterwards.
CSampleCodec::CSampleCodec(const CWaveFormat& format)
    : m_cbSample(static_cast<WORD>(format.ContainerBits() / 8)), m_wChannels(format.Channels()),
      m_cbFrame(format.BlockAlign()), m_scale(IntegerScale(format)) {
    static const Kind kIntegers[] = {Kind::Unsigned8, Kind::Signed16, Kind::Signed24,
                                     Kind::Signed32};
    if (format.IsFloat()) {
        m_kind = m_cbSample == 4 ? Kind::Float32 : Kind::Float64;
    } else {
        // Containers of 1 to 4 bytes map to entries 0 to 3. Float is handled first because its
        // 8-byte samples would index past the table.
        m_kind = kIntegers[m_cbSample - 1];
    }
}

// The sample types are empty structs passed by value only to carry their type; callers reach the
// static functions through decltype. Each branch instantiates f anew, and the results must share
// one return type.
template <typename F> decltype(auto) CSampleCodec::WithSampleType(F&& f) const {
    switch (m_kind) {
    case Kind::Unsigned8:
        return f(IntegerSample<1>());
    case Kind::Signed16:
        return f(IntegerSample<2>());
    case Kind::Signed24:
        return f(IntegerSample<3>());
    case Kind::Signed32:
        return f(IntegerSample<4>());
    case Kind::Float32:
        return f(FloatSample<float>());
    case Kind::Float64:
        break;
    }
    return f(FloatSample<double>());
}

double CSampleCodec::Decode(const BYTE* pFrame, WORD wChannel) const {
    const BYTE* p = pFrame + static_cast<size_t>(wChannel) * m_cbSample;
    return WithSampleType([&](auto type) { return decltype(type)::Decode(p, m_scale); });
}

void CSampleCodec::Encode(double v, BYTE* pFrame, WORD wChannel) const {
    BYTE* p = pFrame + static_cast<size_t>(wChannel) * m_cbSample;
    WithSampleType([&](auto type) { decltype(type)::Encode(v, p, m_scale); });
}

// Goes channel by channel, stepping a whole frame each time: in 16-bit stereo, channel 1 starts at
// byte 2 and advances by 4. ppPlanes needs a plane of at least cFrames doubles for each channel.
void CSampleCodec::DecodeFrames(const BYTE* pFrames, LONG cFrames, double* const* ppPlanes) const {
    WithSampleType([&](auto type) {
        for (WORD c = 0; c < m_wChannels; ++c) {
            const BYTE* p = pFrames + static_cast<size_t>(c) * m_cbSample;
            double* pPlane = ppPlanes[c];
            for (LONG i = 0; i < cFrames; ++i, p += m_cbFrame) {
                pPlane[i] = decltype(type)::Decode(p, m_scale);
            }
        }
    });
}

// The mirror of DecodeFrames; its passes over the channels together fill each frame completely.
void CSampleCodec::EncodeFrames(const double* const* ppPlanes, LONG cFrames, BYTE* pFrames) const {
    WithSampleType([&](auto type) {
        for (WORD c = 0; c < m_wChannels; ++c) {
            BYTE* p = pFrames + static_cast<size_t>(c) * m_cbSample;
            const double* pPlane = ppPlanes[c];
            for (LONG i = 0; i < cFrames; ++i, p += m_cbFrame) {
                decltype(type)::Encode(pPlane[i], p, m_scale);
            }
        }
    });
}
