// The channels a recorder gets from those a player plays: each output channel is a weighted sum
// of input channels, chosen once from the two formats.
//
//  - the same count: each channel as it is, in order;
//  - mono to stereo: both get the mono;
//  - stereo to mono: the mean of the two;
//  - more than two channels whose speakers the input's mask names (5.1, 7.1, quad...) to stereo:
//    the front pair at full level, every other speaker at -3 dB into the side it is on (both
//    sides for those on the middle line: centres), the LFE dropped; to mono, the mean of that
//    stereo. Not normalised: a mix that uses the front pair alone keeps its level, and a loud
//    mix of every speaker is clipped where integers are written rather than every mix being
//    made 7.7 dB quieter;
//  - any other pair of counts: output channel j is input channel j modulo the input's count
//    (channels taken in order, repeated when the output has more).
#pragma once

#include "convert/CWaveFormat.h"

#include <vector>

class CChannelMixer {
public:
    // Throws std::bad_alloc when the weights do not fit in memory.
    void SetFormats(const CWaveFormat& in, const CWaveFormat& out);

    // Each output channel is an input channel as it is.
    bool IsIdentity() const { return m_bIdentity; }
    // cFrames of every input plane into every output plane.
    void Mix(const double* const* ppIn, LONG cFrames, double* const* ppOut) const;

private:
    struct Term {
        WORD wIn;
        double dWeight;
    };

    // Row j of weights, wIn of them, holds output channel j's weight of each input channel.
    void Keep(const std::vector<double>& weights, WORD wIn);

    // The terms of output channel j are m_terms[m_firstTerm[j]] to m_terms[m_firstTerm[j+1]-1].
    std::vector<Term> m_terms;
    std::vector<size_t> m_firstTerm;
    bool m_bIdentity = true;
};
