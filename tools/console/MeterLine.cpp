// The meter's line: the elapsed time and, for each channel, a bar and its peak in dBFS.
#include "tools/console/MeterLine.h"

#include "tools/console/Text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFloorDb = -60.0;
// Up to this many channels get a bar each; beyond, one bar shows the loudest.
constexpr size_t kMostBars = 8;
// "  L [" and "]", and the level " -60.0 dB" after the bar; "  all [" for the loudest of all.
constexpr size_t kBarFrame = 6;
constexpr size_t kAllFrame = 8;
constexpr size_t kLevelWidth = 9;
constexpr size_t kShortestBar = 4;

double Decibels(double peak) {
    return peak > 0 ? 20.0 * std::log10(peak) : kFloorDb;
}

std::wstring Bar(const std::wstring& label, double peak, size_t width, bool bLevel) {
    const double db = Decibels(peak);
    const double level = db <= kFloorDb ? 0.0 : (db >= 0.0 ? 1.0 : 1.0 - db / kFloorDb);
    const size_t filled = static_cast<size_t>(std::lround(level * width));
    std::wstring text = L"  " + label + L" [" + std::wstring(filled, L'#') +
                        std::wstring(width - filled, L'-') + L"]";
    if (bLevel) {
        text += db <= kFloorDb ? std::wstring(L"  -inf dB") : Printf(L" %5.1f dB", db);
    }
    return text;
}

} // namespace

std::wstring MeterLine(const std::wstring& prefix, long long rtElapsed,
                       const std::vector<double>& peaks, size_t width) {
    std::wstring line = prefix + FormatDuration(rtElapsed);
    if (line.size() > width) {
        return line.substr(0, width);
    }
    if (peaks.empty()) {
        return line;
    }
    const size_t room = width - line.size();
    // One bar for the loudest channel when a bar each would not fit, or there would be too many.
    if (peaks.size() > kMostBars || room / peaks.size() < kBarFrame + kShortestBar) {
        if (room < kAllFrame + kShortestBar) {
            return line;
        }
        const double loudest = *std::max_element(peaks.begin(), peaks.end());
        const bool bLevel = room >= kAllFrame + kLevelWidth + kShortestBar;
        return line + Bar(L"all", loudest, room - kAllFrame - (bLevel ? kLevelWidth : 0), bLevel);
    }
    const size_t perChannel = room / peaks.size();
    // The level in words when there is room for it beside a useful bar.
    const bool bLevels = perChannel >= kBarFrame + kLevelWidth + kShortestBar;
    const size_t cchBar = perChannel - kBarFrame - (bLevels ? kLevelWidth : 0);
    for (size_t c = 0; c < peaks.size(); ++c) {
        const std::wstring label =
            peaks.size() == 2 ? std::wstring(c == 0 ? L"L" : L"R") : std::to_wstring(c + 1);
        line += Bar(label, peaks[c], cchBar, bLevels);
    }
    return line;
}
