// A stream's change of sample rate, channel by channel, with the history it needs kept between
// calls: output frame k is the filtered input at k * in / out input frames, so that the output
// never lags the input and never depends on how the input came in pieces. Before its first
// frame and, once finished, after its last the input counts as silence.
// The history and the sums are in float: their rounding lies some 130 dB down, below the filter's
// stop band.
#pragma once

#include "convert/CResamplerKernel.h"

#include <vector>

class CResampler {
public:
    // Input frames Push takes at a time at most, once Pull has given all it could.
    static constexpr LONG BLOCK_FRAMES = 256;

    // Sets up the change from dwIn to dwOut frames a second (different, non-zero) for wChannels
    // channels, as at the start of a stream. Throws std::bad_alloc when it does not fit.
    void SetRates(DWORD dwIn, DWORD dwOut, WORD wChannels);
    // Back to the start of a stream, the history silent.
    void Reset();

    // Adds cFrames (at most BLOCK_FRAMES, after Pull has returned 0) frames of every channel's
    // plane to the input.
    void Push(const double* const* ppIn, LONG cFrames);
    // The input has ended: what follows is silence, and Pull gives the output frames owed up to
    // floor(input frames * out / in) in all, then no more.
    void Finish();
    // Writes up to cMax output frames that the input so far allows into the planes and returns
    // how many; 0 when the next one needs more input (or the finished stream is all given).
    LONG Pull(double* const* ppOut, LONG cMax);

    // The most output frames Pull gives in all for cFrames more input frames, and after Finish.
    LONGLONG MaxFramesFor(LONGLONG cFrames) const;
    LONGLONG MaxTailFrames() const;

private:
    // Moves what the next output still needs to the front of every plane.
    void DropUsedFrames();
    // Output frame m_llNext of channel c, from the plane's frames starting at pFirst.
    float Sum(const float* pFirst) const;

    CResamplerKernel m_kernel;
    WORD m_wChannels = 0;
    LONG m_cHalf = 0;     // taps before and after the frame an output lies after
    LONG m_cCapacity = 0; // frames each plane holds
    // Planes of m_cCapacity frames each; frame 0 of each is frame m_llBase of the stream.
    std::vector<float> m_history;
    LONG m_cFilled = 0;
    LONGLONG m_llBase = 0;
    LONGLONG m_llInput = 0; // the stream's frames pushed so far
    // The next output frame: it lies m_dwPhase / L of a frame after input frame m_llFrame.
    LONGLONG m_llNext = 0;
    LONGLONG m_llFrame = 0;
    DWORD m_dwPhase = 0;
    LONGLONG m_llEnd = -1; // the output frames owed in all once finished, -1 before
};
