// Judging a recording of tones that went through a conversion, where bytes can no longer be
// compared: each part of it is fitted with the sine that was played (SineFit.h), so that a lost,
// repeated or reordered stretch, a click or a phase jump at a joint shows as a poor fit, and
// where each part begins shows in the fitted phase.
#pragma once

#include "convert/CWaveFormat.h"

#include <string>
#include <vector>

namespace dv_test {

// One channel of whole frames of the format, as numbers from -1 to 1.
std::vector<double> ChannelSamples(const CWaveFormat& format, const std::vector<BYTE>& data,
                                   WORD wChannel = 0);

// A tone the recording should hold: dHz from frame first on for count frames; the tone's own
// first frame (at phase 0) at frame first unless the recording joined it while it played.
struct TonePart {
    double dHz;
    size_t first;
    size_t count;
    bool bFromItsStart = true;
};
// Each part fitted apart, less a margin at its ends where a rate converter starts and stops:
// an empty string when every part fits within dMinSnrDb and (where it should) begins with the
// tone's first frame within a frame or two; else what did not. *pFigures (when given) says how each
// fitted.
std::string CheckTones(const std::vector<double>& samples, double dRate,
                       const std::vector<TonePart>& parts, double dMinSnrDb,
                       std::string* pFigures = nullptr);

} // namespace dv_test
