// The weights of each output channel, and their sums over planes of samples.
#include "convert/CChannelMixer.h"

#include <cstring>

namespace {

// The weights are first laid out as a full table, one row per output channel, taken from the
// input's speakers or from the channel counts alone. Keep then packs the table into lists of
// non-zero terms, and Mix walks those lists for each block of planes. SetFormats has to run before
// Mix, which writes nothing while the lists are empty.
constexpr double kMinus3dB = 0.70710678118654752440;

// Speakers on the left and on the right; the rest of the named ones are on the middle line.
constexpr DWORD kLeftSpeakers = SPEAKER_FRONT_LEFT | SPEAKER_BACK_LEFT |
                                SPEAKER_FRONT_LEFT_OF_CENTER | SPEAKER_SIDE_LEFT |
                                SPEAKER_TOP_FRONT_LEFT | SPEAKER_TOP_BACK_LEFT;
constexpr DWORD kRightSpeakers = SPEAKER_FRONT_RIGHT | SPEAKER_BACK_RIGHT |
                                 SPEAKER_FRONT_RIGHT_OF_CENTER | SPEAKER_SIDE_RIGHT |
                                 SPEAKER_TOP_FRONT_RIGHT | SPEAKER_TOP_BACK_RIGHT;
constexpr DWORD kFrontPair = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;

struct SideWeights {
    double dLeft;
    double dRight;
};

// Expects a single speaker bit. The LFE has to be tested first, because it is in neither side mask
// and would otherwise be weighted like a centre. Front centre gives {0.707, 0.707}, side left
// {0.707, 0}.
SideWeights StereoWeights(DWORD dwSpeaker) {
    const double dLevel = (dwSpeaker & kFrontPair) ? 1.0 : kMinus3dB;
    if (dwSpeaker == SPEAKER_LOW_FREQUENCY) {
        return {0.0, 0.0};
    }
    if (dwSpeaker & kLeftSpeakers) {
        return {dLevel, 0.0};
    }
    if (dwSpeaker & kRightSpeakers) {
        return {0.0, dLevel};
    }
    return {dLevel, dLevel};
}

// Row j of the result is output channel j's weight of each input channel.
std::vector<double> DownmixBySpeakers(const CWaveFormat& in, WORD wOut) {
    const WORD wIn = in.Channels();
    std::vector<double> weights(static_cast<size_t>(wOut) * wIn, 0.0);
    // Channel i plays the speaker of the mask's i-th set bit, counted from the lowest; channels
    // beyond the mask's speakers have none and are left out.
    DWORD dwMask = in.ChannelMask();
    for (WORD i = 0; i < wIn && dwMask != 0; ++i) {
        // Isolates the lowest set bit: 0x3F yields 0x1, and once that is cleared, 0x3E yields 0x2.
        const DWORD dwSpeaker = dwMask & (~dwMask + 1);
        dwMask &= ~dwSpeaker;
        const SideWeights side = StereoWeights(dwSpeaker);
        if (wOut == 1) {
            // The front left weighs 0.5 here, the front centre 0.5 * (0.707 + 0.707) = 0.707.
            weights[i] = 0.5 * (side.dLeft + side.dRight);
        } else {
            weights[i] = side.dLeft;
            weights[wIn + i] = side.dRight;
        }
    }
    return weights;
}

} // namespace

void CChannelMixer::SetFormats(const CWaveFormat& in, const CWaveFormat& out) {
    const WORD wIn = in.Channels();
    const WORD wOut = out.Channels();
    if (wIn >= 3 && wOut <= 2 && in.ChannelMask() != 0) {
        Keep(DownmixBySpeakers(in, wOut), wIn);
        return;
    }
    std::vector<double> weights(static_cast<size_t>(wOut) * wIn, 0.0);
    if (wIn == 2 && wOut == 1) {
        weights[0] = weights[1] = 0.5;
    } else {
        for (WORD j = 0; j < wOut; ++j) {
            // With 2 inputs and 4 outputs the rows pick channels 0, 1, 0, 1; with equal counts
            // this is the identity.
            weights[static_cast<size_t>(j) * wIn + j % wIn] = 1.0;
        }
    }
    Keep(weights, wIn);
}

// Stereo to mono becomes the terms {0, 0.5} and {1, 0.5} with m_firstTerm = {0, 2}. wIn must not
// be 0, as it divides the table's size.
void CChannelMixer::Keep(const std::vector<double>& weights, WORD wIn) {
    const size_t cOut = weights.size() / wIn;
    m_terms.clear();
    m_firstTerm.assign(cOut + 1, 0);
    m_bIdentity = cOut == wIn;
    for (size_t j = 0; j < cOut; ++j) {
        for (WORD i = 0; i < wIn; ++i) {
            const double dWeight = weights[j * wIn + i];
            if (dWeight != 0.0) {
                m_terms.push_back(Term{i, dWeight});
            }
            // Exact comparison works because pass-through weights are assigned as literal 1.0 and
            // 0.0, not computed.
            m_bIdentity = m_bIdentity && dWeight == (i == j ? 1.0 : 0.0);
        }
        m_firstTerm[j + 1] = m_terms.size();
    }
}

void CChannelMixer::Mix(const double* const* ppIn, LONG cFrames, double* const* ppOut) const {
    const size_t cbPlane = static_cast<size_t>(cFrames) * sizeof(double);
    for (size_t j = 0; j + 1 < m_firstTerm.size(); ++j) {
        const Term* pFirst = m_terms.data() + m_firstTerm[j];
        const Term* pEnd = m_terms.data() + m_firstTerm[j + 1];
        double* pOut = ppOut[j];
        // An output without terms still has to be written, or its plane would keep old samples.
        if (pFirst == pEnd) {
            std::memset(pOut, 0, cbPlane);
            continue;
        }
        // The first term assigns and the later ones add, so output planes need no clearing
        // beforehand.
        const double* pIn = ppIn[pFirst->wIn];
        for (LONG i = 0; i < cFrames; ++i) {
            pOut[i] = pFirst->dWeight * pIn[i];
        }
        for (const Term* pTerm = pFirst + 1; pTerm != pEnd; ++pTerm) {
            pIn = ppIn[pTerm->wIn];
            for (LONG i = 0; i < cFrames; ++i) {
                pOut[i] += pTerm->dWeight * pIn[i];
            }
        }
    }
}
