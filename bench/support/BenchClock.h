// The clocks of the benchmarks. NowNs is one clock for every process of the machine, so that a
// stamp taken in one process can be subtracted from a reading in another: the performance
// counter on Windows, the monotonic clock natively (the stand-in has no performance counter;
// CLOCK_MONOTONIC is one clock system-wide).
#pragma once

#include "platform/directshow.h"

#include <string>
#include <vector>

namespace dv_bench {

long long NowNs();

// CPU time (user and kernel) this process has used so far, in seconds.
double ProcessCpuSeconds();

// The difference NowNs - the clock's time in ns, read where the clock's reading changes, so that
// a clock that counts in coarse steps is placed as well as a fine one; 0 when the clock fails.
long long ClockOffsetNs(IReferenceClock* pClock);

// The value at iPercent of values sorted in ascending order; values must not be empty.
long long PercentileOf(const std::vector<long long>& sorted, int iPercent);

// "p50 p99 max" in microseconds of delays given in nanoseconds; delays must not be empty. A
// negative delay means the processes' clocks disagree: "clock ran backwards" then.
std::string Percentiles(std::vector<long long> delays);
// Whether text is what Percentiles gives for delays that could all be measured.
bool HasPercentiles(const std::string& text);

} // namespace dv_bench
