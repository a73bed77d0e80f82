// The polyphase sums of a rate change over planes of float history. Each output frame's sum runs
// over the same frames and coefficients in the same order however the input was cut, so a joint
// between calls changes no bit of the output.
#include "convert/CResampler.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define DV_RESAMPLER_SSE 1
#endif

namespace {

static_assert(CResamplerKernel::TAP_GROUP == 16, "the sums take taps 16 at a time");

// The sum of cTaps (a multiple of 16) products: in four vectors of four lanes where the
// processor has them (every x64 one does), in four scalar sums otherwise; the sums are added in
// the same order every time.
float Dot(const float* pCoefficients, const float* pFrames, LONG cTaps) {
#ifdef DV_RESAMPLER_SSE
    __m128 a0 = _mm_setzero_ps();
    __m128 a1 = a0;
    __m128 a2 = a0;
    __m128 a3 = a0;
    for (LONG t = 0; t < cTaps; t += 16) {
        const float* c = pCoefficients + t;
        const float* x = pFrames + t;
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(c), _mm_loadu_ps(x)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(c + 4), _mm_loadu_ps(x + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(c + 8), _mm_loadu_ps(x + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(c + 12), _mm_loadu_ps(x + 12)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3)));
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
#else
    float a0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    for (LONG t = 0; t < cTaps; t += 4) {
        a0 += pCoefficients[t] * pFrames[t];
        a1 += pCoefficients[t + 1] * pFrames[t + 1];
        a2 += pCoefficients[t + 2] * pFrames[t + 2];
        a3 += pCoefficients[t + 3] * pFrames[t + 3];
    }
    return (a0 + a2) + (a1 + a3);
#endif
}

} // namespace

void CResampler::SetRates(DWORD dwIn, DWORD dwOut, WORD wChannels) {
    m_kernel.Design(dwIn, dwOut);
    m_wChannels = wChannels;
    m_cHalf = m_kernel.Taps() / 2;
    // What the next output needs (fewer frames than its taps) and a block, or Finish's silence.
    m_cCapacity = m_kernel.Taps() + std::max(BLOCK_FRAMES, m_kernel.Taps());
    m_history.assign(static_cast<size_t>(m_cCapacity) * wChannels, 0.0f);
    Reset();
}

void CResampler::Reset() {
    // The frames before the stream's first, silent, that its first outputs' sums reach back to.
    m_cFilled = m_cHalf;
    for (WORD c = 0; c < m_wChannels; ++c) {
        std::fill_n(m_history.begin() + static_cast<std::ptrdiff_t>(c) * m_cCapacity, m_cHalf,
                    0.0f);
    }
    m_llBase = -m_cHalf;
    m_llInput = 0;
    m_llNext = 0;
    m_llFrame = 0;
    m_dwPhase = 0;
    m_llEnd = -1;
}

void CResampler::DropUsedFrames() {
    const LONGLONG llFirstNeeded = m_llFrame - m_cHalf + 1;
    const LONG cDrop = static_cast<LONG>(
        std::min<LONGLONG>(std::max<LONGLONG>(llFirstNeeded - m_llBase, 0), m_cFilled));
    if (cDrop == 0) {
        return;
    }
    for (WORD c = 0; c < m_wChannels; ++c) {
        float* pPlane = m_history.data() + static_cast<size_t>(c) * m_cCapacity;
        std::memmove(pPlane, pPlane + cDrop,
                     static_cast<size_t>(m_cFilled - cDrop) * sizeof(float));
    }
    m_cFilled -= cDrop;
    m_llBase += cDrop;
}

void CResampler::Push(const double* const* ppIn, LONG cFrames) {
    if (m_cFilled + cFrames > m_cCapacity) {
        DropUsedFrames();
    }
    for (WORD c = 0; c < m_wChannels; ++c) {
        float* pTo = m_history.data() + static_cast<size_t>(c) * m_cCapacity + m_cFilled;
        const double* pFrom = ppIn[c];
        for (LONG i = 0; i < cFrames; ++i) {
            pTo[i] = static_cast<float>(pFrom[i]);
        }
    }
    m_cFilled += cFrames;
    m_llInput += cFrames;
}

void CResampler::Finish() {
    if (m_cFilled + m_cHalf > m_cCapacity) {
        DropUsedFrames();
    }
    for (WORD c = 0; c < m_wChannels; ++c) {
        std::fill_n(m_history.begin() + static_cast<std::ptrdiff_t>(c) * m_cCapacity + m_cFilled,
                    m_cHalf, 0.0f);
    }
    m_cFilled += m_cHalf;
    const LONGLONG llL = m_kernel.L();
    const LONGLONG llM = m_kernel.M();
    m_llEnd = m_llInput / llM * llL + m_llInput % llM * llL / llM;
}

float CResampler::Sum(const float* pFirst) const {
    const LONG cTaps = m_kernel.Taps();
    if (m_kernel.IsExact()) {
        return Dot(m_kernel.Phase(m_dwPhase), pFirst, cTaps);
    }
    // Between the two grid phases around the output's fraction, linearly.
    const unsigned long long ullPosition =
        static_cast<unsigned long long>(m_dwPhase) * m_kernel.Grid();
    const DWORD dwBelow = static_cast<DWORD>(ullPosition / m_kernel.L());
    const float fAbove = static_cast<float>(ullPosition % m_kernel.L()) / m_kernel.L();
    const float fLow = Dot(m_kernel.Phase(dwBelow), pFirst, cTaps);
    const float fHigh = Dot(m_kernel.Phase(dwBelow + 1), pFirst, cTaps);
    return fLow + fAbove * (fHigh - fLow);
}

LONG CResampler::Pull(double* const* ppOut, LONG cMax) {
    const DWORD dwL = m_kernel.L();
    const DWORD dwStepFrames = m_kernel.M() / dwL;
    const DWORD dwStepPhase = m_kernel.M() % dwL;
    LONG n = 0;
    while (n < cMax && (m_llEnd < 0 || m_llNext < m_llEnd) &&
           m_llFrame + m_cHalf < m_llBase + m_cFilled) {
        const LONGLONG llOffset = m_llFrame - m_cHalf + 1 - m_llBase;
        for (WORD c = 0; c < m_wChannels; ++c) {
            const float* pPlane = m_history.data() + static_cast<size_t>(c) * m_cCapacity;
            ppOut[c][n] = Sum(pPlane + llOffset);
        }
        ++n;
        ++m_llNext;
        m_llFrame += dwStepFrames;
        m_dwPhase += dwStepPhase;
        if (m_dwPhase >= dwL) {
            m_dwPhase -= dwL;
            ++m_llFrame;
        }
    }
    return n;
}

LONGLONG CResampler::MaxFramesFor(LONGLONG cFrames) const {
    const LONGLONG llL = m_kernel.L();
    const LONGLONG llM = m_kernel.M();
    return (cFrames * llL + llM - 1) / llM;
}

LONGLONG CResampler::MaxTailFrames() const {
    return MaxFramesFor(m_cHalf);
}
