#include "tests/support/ToneFit.h"

#include "convert/CSampleCodec.h"

#include <cmath>
#include <sstream>

namespace dv_test {

namespace {

constexpr double PI = 3.14159265358979323846;
// The ends of a part a converter may still be filling or ringing into.
constexpr double MARGIN_SECONDS = 0.005;
// How far from the first frame a part may be found to begin.
constexpr double START_TOLERANCE_FRAMES = 2.0;

double Wrapped(double dPhase) {
    return dPhase - 2 * PI * std::floor((dPhase + PI) / (2 * PI));
}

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

// Least squares of a sin + b cos + c over the window, solved by its normal equations.
SineFit FitSine(const std::vector<double>& samples, size_t first, size_t count, double dHz,
                double dRate) {
    double m[3][4] = {};
    const double w = 2 * PI * dHz / dRate;
    for (size_t k = 0; k < count; ++k) {
        const double basis[3] = {std::sin(w * k), std::cos(w * k), 1.0};
        const double x = samples[first + k];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] += basis[r] * basis[c];
            }
            m[r][3] += basis[r] * x;
        }
    }
    for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < 3; ++r) {
            if (r != p) {
                const double f = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c) {
                    m[r][c] -= f * m[p][c];
                }
            }
        }
    }
    const double a = m[0][3] / m[0][0];
    const double b = m[1][3] / m[1][1];
    const double offset = m[2][3] / m[2][2];
    double dSignal = 0;
    double dResidue = 0;
    for (size_t k = 0; k < count; ++k) {
        const double fitted = a * std::sin(w * k) + b * std::cos(w * k);
        dSignal += fitted * fitted;
        const double e = samples[first + k] - offset - fitted;
        dResidue += e * e;
    }
    return {std::hypot(a, b), std::atan2(b, a), 10 * std::log10(dSignal / (dResidue + 1e-30))};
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
        const SineFit fit =
            FitSine(samples, part.first + margin, part.count - 2 * margin, part.dHz, dRate);
        const double w = 2 * PI * part.dHz / dRate;
        // The phase the fit found, taken back to the part's first frame, in frames.
        const double dStartFrames = Wrapped(fit.dPhase - w * static_cast<double>(margin)) / w;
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
