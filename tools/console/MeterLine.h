// The text of the meter a command shows on a terminal: the elapsed time and, for each channel,
// a bar and the level of its peak in dBFS.
#pragma once

#include <string>
#include <vector>

// "Recording 0:03.2  L [#########-----]  -6.0 dB  R [...]", at most width characters: narrower
// lines get shorter bars, then no levels, then one bar for the loudest channel; rtElapsed in
// 100-ns units.
std::wstring MeterLine(const std::wstring& prefix, long long rtElapsed,
                       const std::vector<double>& peaks, size_t width);
