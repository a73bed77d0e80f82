// The sine tone computed from integers, so that it repeats exactly.
#include "tools/tone/CToneGenerator.h"

#include <cmath>
#include <numeric>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

} // namespace

CToneGenerator::CToneGenerator(const CWaveFormat& format, DWORD dwFrequency)
    : m_format(format), m_codec(format), m_dwFrequency(dwFrequency) {}

void CToneGenerator::Fill(LONGLONG llFirst, LONG lFrames, BYTE* pFrames) const {
    const LONGLONG llRate = m_format.Rate();
    // Reducing llFirst before the multiplication keeps the product small however far the tone has
    // run. At a rate of 48000 and 440 Hz, frame 1200 gives 528000 % 48000 = 0, the phase of frame
    // 0.
    LONGLONG llPhase = (llFirst % llRate) * m_dwFrequency % llRate;
    for (LONG i = 0; i < lFrames; ++i) {
        const double v = AMPLITUDE * std::sin(kTwoPi * static_cast<double>(llPhase) /
                                              static_cast<double>(llRate));
        BYTE* pFrame = pFrames + static_cast<size_t>(i) * m_format.BlockAlign();
        for (WORD c = 0; c < m_format.Channels(); ++c) {
            m_codec.Encode(v, pFrame, c);
        }
        // The integer step gathers no rounding error, so a frame comes out the same wherever a
        // call to Fill begins.
        llPhase = (llPhase + m_dwFrequency) % llRate;
    }
}

// Bytes of cb beyond the last whole frame are left untouched.
HRESULT CToneGenerator::Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) {
    const LONG lFrames = cb / m_format.BlockAlign();
    Fill(m_llNext, lFrames, pBuffer);
    m_llNext += lFrames;
    *pcbRead = lFrames * m_format.BlockAlign();
    return S_OK;
}

HRESULT CToneGenerator::Rewind() {
    m_llNext = 0;
    return S_OK;
}

LONGLONG CToneGenerator::Period() const {
    const LONGLONG llRate = m_format.Rate();
    // For 440 Hz at 48000 this is 48000 / 40 = 1200 frames.
    return llRate / std::gcd(llRate, m_dwFrequency);
}
