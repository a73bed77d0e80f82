#include "tests/support/ToneFit.h"

#include "convert/CSampleCodec.h"
#include "tests/support/SineFit.h"

#include <cmath>
#include <sstream>

namespace dv_test {

namespace {

constexpr double PI = 3.14159265358979323846;
// The ends of a part a converter may still be filling or ringing into.
constexpr double MARGIN_SECONDS = 0.005;
// How far from the first frame a part may be found to begin.
constexpr double START_TOLERANCE_FRAMES = 2.0;

} // namespace

std::vector<double> ChannelSamples(const CWaveFormat& format, const std::vector<BYTE>& data,
                                   WORD wChannel) {
    const CSampleCodec codec(format);
    std::vector<double> samples(data.size() / format.BlockAlign());
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = codec.Decode(data.data() + n * format.BlockAlign(), wChannel);
    }
    return samples;
}

std::string CheckTones(const std::vector<double>& samples, double dRate,
                       const std::vector<TonePart>& parts, double dMinSnrDb,
                       std::string* pFigures) {
    std::ostringstream problems;
    std::ostringstream figures;
    const size_t margin = static_cast<size_t>(MARGIN_SECONDS * dRate);
    for (size_t i = 0; i < parts.size(); ++i) {
        const TonePart& part = parts[i];
        if (part.count <= 2 * margin || part.first + part.count > samples.size()) {
            problems << "part " << i << " (" << part.dHz << " Hz, frames " << part.first << " to "
                     << part.first + part.count << ") is not in the " << samples.size()
                     << " frames recorded; ";
            continue;
        }
        // Frames counted from the part's first, so that the phase is the one it begins with.
        const double dCyclesPerFrame = part.dHz / dRate;
        const SineFit fit = FitSine(samples.data() + part.first + margin, part.count - 2 * margin,
                                    1, dCyclesPerFrame, static_cast<long long>(margin));
        // How far from the part's first frame the tone's first frame lies, in frames.
        const double dStartFrames = fit.dPhase / (2 * PI * dCyclesPerFrame);
        figures << (i > 0 ? "; " : "") << part.dHz << " Hz over " << part.count
                << " frames from frame " << part.first << ": " << fit.dSnrDb << " dB";
        if (part.bFromItsStart) {
            figures << ", its first frame " << -dStartFrames << " frames off";
        }
        if (fit.dSnrDb < dMinSnrDb ||
            (part.bFromItsStart && std::fabs(dStartFrames) > START_TOLERANCE_FRAMES)) {
            problems << "part " << i << " (" << part.dHz << " Hz from frame " << part.first
                     << "): " << fit.dSnrDb << " dB, amplitude " << fit.dAmplitude << ", begins "
                     << -dStartFrames << " frames later; ";
        }
    }
    if (pFigures != nullptr) {
        *pFigures = figures.str();
    }
    return problems.str();
}

} // namespace dv_test
