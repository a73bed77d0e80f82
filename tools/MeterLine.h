// The text of the meter a command shows on a terminal: the elapsed time and, for each channel,
// a bar and the level of its peak in dBFS.
#pragma once

#include <string>
#include <vector>

// "0:03.2  L [#########-----]  -6.0 dB  R [...]"; rtElapsed in 100-ns units.
std::wstring MeterLine(long long rtElapsed, const std::vector<double>& peaks);
