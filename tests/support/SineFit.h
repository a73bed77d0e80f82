// A sine of a known frequency fitted to samples by least squares: how loud it is, where its
// phase stands and how far the samples stray from it, which is how converted audio is judged
// (a wrong frequency, a delay, a gain, noise, images or aliases all show).
#pragma once

#include <cstddef>

namespace dv_test {

struct SineFit {
    double dAmplitude;
    // The phase of amplitude * sin(2 pi f t + phase), in radians from -pi to pi.
    double dPhase;
    // The fitted sine's power over that of what is left, in dB.
    double dSnrDb;
};

// Fits a sine of dCyclesPerFrame to cFrames samples (pSamples[i * stride]) that stand for
// frames llFirst onwards of a stream whose frame 0 is time 0.
SineFit FitSine(const double* pSamples, std::size_t cFrames, std::size_t stride,
                double dCyclesPerFrame, long long llFirst);

// Takes the fitted sine out of the samples it was fitted to, leaving what strays from it.
void RemoveSine(double* pSamples, std::size_t cFrames, std::size_t stride, double dCyclesPerFrame,
                long long llFirst, const SineFit& fit);

// The root mean square of the samples as a level in dB against a sine of dAmplitude.
double LevelDb(const double* pSamples, std::size_t cFrames, std::size_t stride, double dAmplitude);

} // namespace dv_test
