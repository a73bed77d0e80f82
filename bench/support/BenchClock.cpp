#include "bench/support/BenchClock.h"

#include "platform/win32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace dv_bench {

#ifdef _WIN32

long long NowNs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    // At 10 MHz, a count of 25,000,003 gives 2 s plus 5,000,003 ticks, so 2,500,000,300 ns.
    QueryPerformanceCounter(&now);
    // Seconds and remainder apart, so that the product cannot overflow.
    return now.QuadPart / frequency * 1000000000LL +
           now.QuadPart % frequency * 1000000000LL / frequency;
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    // FILETIME holds 100 ns units in two 32-bit halves; the high one is widened before the shift,
    // and dividing by 1e7 gives seconds.
    const auto units = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(units(kernel) + units(user)) / 1e7;
}

#else

long long NowNs() {
    // steady_clock is CLOCK_MONOTONIC here.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ProcessCpuSeconds() {
    // std::clock is the process's CPU time on this C library (not so on Windows).
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

#endif

long long ClockOffsetNs(IReferenceClock* pClock) {
    constexpr long long EDGE_LIMIT_NS = 100000000;
    REFERENCE_TIME rtFirst = 0;
    if (FAILED(pClock->GetTime(&rtFirst))) {
        return 0;
    }
    const long long llGiveUp = NowNs() + EDGE_LIMIT_NS;
    REFERENCE_TIME rt = rtFirst;
    long long llNow = 0;
    do {
        pClock->GetTime(&rt);
        llNow = NowNs();
    } while (rt == rtFirst && llNow < llGiveUp);
    return llNow - rt * 100;
}

long long PercentileOf(const std::vector<long long>& sorted, int iPercent) {
    return sorted[(sorted.size() - 1) * static_cast<size_t>(iPercent) / 100];
}

std::string Percentiles(std::vector<long long> delays) {
    std::sort(delays.begin(), delays.end());
    if (delays.front() < 0) {
        return "clock ran backwards";
    }
    char text[96];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", PercentileOf(delays, 50) / 1000.0,
                  PercentileOf(delays, 99) / 1000.0, delays.back() / 1000.0);
    return text;
}

bool HasPercentiles(const std::string& text) {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    // Words or an empty string convert no number, so the count is not 3.
    return std::sscanf(text.c_str(), "%lf %lf %lf", &p50, &p99, &max) == 3;
}

} // namespace dv_bench
