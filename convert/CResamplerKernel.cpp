// The Kaiser-windowed sinc of a rate change and its table of phases.
#include "convert/CResamplerKernel.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The band that passes flat and where the stop band begins, as fractions of the lower rate's
// Nyquist frequency.
constexpr double kPassEdge = 0.90;
constexpr double kStopEdge = 1.00;
// Exact phases while their table stays this small (coefficients); beyond it the grid below.
constexpr size_t kMaxExactCoefficients = size_t(1) << 17;
// Phases of the interpolated grid over one frame at the higher rate's bandwidth: the error of
// interpolating linearly between them lies below the stop band's rejection.
constexpr double kGridPhases = 512.0;

DWORD GreatestCommonDivisor(DWORD a, DWORD b) {
    while (b != 0) {
        const DWORD r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; term > sum * 1e-21; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The window's beta for a stop band of dRejectionDb (Kaiser's formula).
double KaiserBeta(double dRejectionDb) {
    return 0.1102 * (dRejectionDb - 8.7);
}

// Taps for a transition of dWidth (cycles per input frame) at dRejectionDb, and back.
double KaiserTaps(double dRejectionDb, double dWidth) {
    return (dRejectionDb - 7.95) / (14.36 * dWidth);
}
double KaiserRejection(double dTaps, double dWidth) {
    return dTaps * 14.36 * dWidth + 7.95;
}

} // namespace

void CResamplerKernel::Design(DWORD dwIn, DWORD dwOut) {
    const DWORD dwDivisor = GreatestCommonDivisor(dwIn, dwOut);
    m_dwL = dwOut / dwDivisor;
    m_dwM = dwIn / dwDivisor;
    // Frequencies in cycles per input frame; the lower rate's Nyquist frequency is half of this.
    const double dLower = dwOut < dwIn ? static_cast<double>(dwOut) / dwIn : 1.0;
    const double dCutoff = 0.5 * dLower * (kPassEdge + kStopEdge) / 2.0;
    const double dWidth = 0.5 * dLower * (kStopEdge - kPassEdge);
    const double dNeeded = std::ceil(KaiserTaps(REJECTION_DB, dWidth));
    m_cTaps = static_cast<LONG>(std::ceil(dNeeded / TAP_GROUP)) * TAP_GROUP;
    // The taps rounded up to whole groups buy a deeper stop band.
    const double dBeta = KaiserBeta(KaiserRejection(m_cTaps, dWidth));

    m_bExact = static_cast<size_t>(m_dwL) * m_cTaps <= kMaxExactCoefficients;
    m_dwGrid = m_bExact ? m_dwL : static_cast<DWORD>(std::ceil(kGridPhases * dLower));
    const DWORD dwPhases = m_bExact ? m_dwL : m_dwGrid + 1;
    m_coefficients.assign(static_cast<size_t>(dwPhases) * m_cTaps, 0.0f);

    const double dHalf = m_cTaps / 2;
    const double dWindowScale = 1.0 / BesselI0(dBeta);
    for (DWORD p = 0; p < dwPhases; ++p) {
        const double dFraction = static_cast<double>(p) / m_dwGrid;
        float* pPhase = m_coefficients.data() + static_cast<size_t>(p) * m_cTaps;
        for (LONG t = 0; t < m_cTaps; ++t) {
            // How far the output lies after the input frame this tap weighs.
            const double d = dFraction + dHalf - 1 - t;
            const double x = d / dHalf;
            if (x <= -1.0 || x >= 1.0) {
                continue;
            }
            const double dSinc =
                d == 0.0 ? 1.0 : std::sin(2 * kPi * dCutoff * d) / (2 * kPi * dCutoff * d);
            const double dWindow = BesselI0(dBeta * std::sqrt(1.0 - x * x)) * dWindowScale;
            pPhase[t] = static_cast<float>(2 * dCutoff * dSinc * dWindow);
        }
    }
}
