// The low-pass filter of a change of sample rate, as a table of phases: a windowed sinc (Kaiser
// window) cut off between 0.9 and 1.0 of the lower rate's Nyquist frequency, so that what lies
// below 0.9 passes flat and nothing above the lower Nyquist frequency, image or alias, comes
// through louder than REJECTION_DB below it.
//
// Output frame k of a stream lies k * in / out input frames in; with in / out = M / L reduced,
// its fraction of a frame is a whole number of L-ths. Where L is small enough the table holds a
// phase for each of them, exactly; otherwise it holds a finer grid of phases over one frame and
// the resampler interpolates between the two around each fraction.
#pragma once

#include "platform/win32.h"

#include <vector>

class CResamplerKernel {
public:
    // The least rejection of the filter's stop band, in dB.
    static constexpr double REJECTION_DB = 100.0;
    // Taps come in whole groups of this many, for the sums' lanes.
    static constexpr LONG TAP_GROUP = 16;

    // Designs the filter for a change from dwIn to dwOut frames a second (both non-zero and
    // different). Throws std::bad_alloc when the table does not fit in memory.
    void Design(DWORD dwIn, DWORD dwOut);

    // The reduced ratio in / out = M / L.
    DWORD L() const { return m_dwL; }
    DWORD M() const { return m_dwM; }
    // The taps of every phase, a multiple of TAP_GROUP: phase p's tap t weighs input frame
    // i - Taps()/2 + 1 + t of an output that lies p / Phases() of a frame after frame i.
    LONG Taps() const { return m_cTaps; }
    // Whether the table has a phase for each of the L fractions; otherwise it has Grid() + 1
    // phases at fractions of 1 / Grid(), the last one a whole frame on.
    bool IsExact() const { return m_bExact; }
    DWORD Grid() const { return m_dwGrid; }
    const float* Phase(DWORD dwPhase) const {
        return m_coefficients.data() + static_cast<size_t>(dwPhase) * m_cTaps;
    }

private:
    DWORD m_dwL = 1;
    DWORD m_dwM = 1;
    LONG m_cTaps = 0;
    bool m_bExact = true;
    DWORD m_dwGrid = 1;
    std::vector<float> m_coefficients;
};
