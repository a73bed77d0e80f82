// Least squares of a sine and a cosine of the known frequency, the angles taken from whole cycles
// apart so that late frames of a long stream keep their precision.
#include "tests/support/SineFit.h"

#include <cmath>

namespace dv_test {

namespace {

// Fits in two passes over the samples: the first sums their products with a sine and a cosine and
// solves for the two weights, the second compares the model's power with what is left. FitSine and
// RemoveSine take their angles from the same helper, so a removal needs the frequency, stride and
// first frame of its fit.
constexpr double kTwoPi = 6.283185307179586476925286766559;

double Angle(double dCyclesPerFrame, long long llFrame) {
    // 0.25 cycles per frame at frame 5 makes 1.25 cycles; floor takes off the whole one and 0.25
    // is left, an angle of pi / 2.
    const double dCycles = dCyclesPerFrame * static_cast<double>(llFrame);
    return kTwoPi * (dCycles - std::floor(dCycles));
}

} // namespace

SineFit FitSine(const double* pSamples, std::size_t cFrames, std::size_t stride,
                double dCyclesPerFrame, long long llFirst) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = 0; i < cFrames; ++i) {
        const double w = Angle(dCyclesPerFrame, llFirst + static_cast<long long>(i));
        const double s = std::sin(w);
        const double c = std::cos(w);
        const double y = pSamples[i * stride];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    // Zero when the angles cannot tell sine from cosine, as with a single frame, so callers must
    // pass frames that do.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det; // weight of sin
    const double b = (yc * ss - ys * sc) / det; // weight of cos
    double signal = 0;
    double residual = 0;
    for (std::size_t i = 0; i < cFrames; ++i) {
        const double w = Angle(dCyclesPerFrame, llFirst + static_cast<long long>(i));
        const double model = a * std::sin(w) + b * std::cos(w);
        const double e = pSamples[i * stride] - model;
        signal += model * model;
        residual += e * e;
    }
    SineFit fit;
    fit.dAmplitude = std::sqrt(a * a + b * b);
    // a is amplitude * cos(phase) and b is amplitude * sin(phase), so a pure cosine gives pi / 2.
    fit.dPhase = std::atan2(b, a);
    // An exact fit would divide by zero, so 400 stands for it.
    fit.dSnrDb = residual > 0 ? 10 * std::log10(signal / residual) : 400.0;
    return fit;
}

void RemoveSine(double* pSamples, std::size_t cFrames, std::size_t stride, double dCyclesPerFrame,
                long long llFirst, const SineFit& fit) {
    for (std::size_t i = 0; i < cFrames; ++i) {
        const double w = Angle(dCyclesPerFrame, llFirst + static_cast<long long>(i));
        pSamples[i * stride] -= fit.dAmplitude * std::sin(w + fit.dPhase);
    }
}

double LevelDb(const double* pSamples, std::size_t cFrames, std::size_t stride, double dAmplitude) {
    double sum = 0;
    for (std::size_t i = 0; i < cFrames; ++i) {
        sum += pSamples[i * stride] * pSamples[i * stride];
    }
    const double rms = std::sqrt(sum / static_cast<double>(cFrames));
    // A sine's RMS is its amplitude over the root of 2, so a sine of dAmplitude reads 0 dB.
    return rms > 0 ? 20 * std::log10(rms * std::sqrt(2.0) / dAmplitude) : -400.0;
}

} // namespace dv_test
