// Converting the samples of a wave format to numbers from -1 to 1 and back.
#include "convert/CSampleCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>

CSampleCodec::CSampleCodec(const CWaveFormat& format)
    : m_cbSample(static_cast<WORD>(format.ContainerBits() / 8)), m_wValidBits(format.ValidBits()),
      m_bFloat(format.IsFloat()) {}

double CSampleCodec::Decode(const BYTE* pFrame, WORD wChannel) const {
    const BYTE* p = pFrame + static_cast<size_t>(wChannel) * m_cbSample;
    if (m_bFloat) {
        if (m_cbSample == 4) {
            float f;
            std::memcpy(&f, p, sizeof f);
            return f;
        }
        double d;
        std::memcpy(&d, p, sizeof d);
        return d;
    }
    if (m_cbSample == 1) {
        return (static_cast<int>(p[0]) - 128) / 128.0;
    }
    // Little-endian, sign-extended from the top byte; the bits below the valid ones are padding.
    std::uint32_t raw = 0;
    for (int i = 0; i < m_cbSample; ++i) {
        raw |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    const int shift = 32 - 8 * m_cbSample;
    const std::int64_t value = static_cast<std::int32_t>(raw << shift) >> shift;
    return static_cast<double>(value) / (std::int64_t(1) << (8 * m_cbSample - 1));
}

void CSampleCodec::Encode(double v, BYTE* pFrame, WORD wChannel) const {
    BYTE* p = pFrame + static_cast<size_t>(wChannel) * m_cbSample;
    v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    if (m_bFloat) {
        if (m_cbSample == 4) {
            const float f = static_cast<float>(v);
            std::memcpy(p, &f, sizeof f);
        } else {
            std::memcpy(p, &v, sizeof v);
        }
        return;
    }
    const std::int64_t full = (std::int64_t(1) << (m_wValidBits - 1)) - 1;
    const std::int64_t q = std::llround(v * static_cast<double>(full));
    if (m_cbSample == 1) {
        p[0] = static_cast<BYTE>(q * (1 << (8 - m_wValidBits)) + 128);
        return;
    }
    const std::uint32_t raw = static_cast<std::uint32_t>(q) << (8 * m_cbSample - m_wValidBits);
    for (int i = 0; i < m_cbSample; ++i) {
        p[i] = static_cast<BYTE>(raw >> (8 * i));
    }
}
