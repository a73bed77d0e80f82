// The text of the meter a command shows on a terminal: the elapsed time and, for each channel,
// a bar and the level of its peak in dBFS.
#pragma once

#include <string>
#include <vector>

// "Recording 0:03.2  L [#########-----]  -6.0 dB  R [...]", within a terminal's 80 columns;
// rtElapsed in 100-ns units.
std::wstring MeterLine(const std::wstring& prefix, long long rtElapsed,
                       const std::vector<double>& peaks);
