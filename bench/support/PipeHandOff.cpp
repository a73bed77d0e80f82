/*
 * Times a line's way through a pipe: the parent writes its clock reading and the child subtracts
 * it from its own. Waiting for "ready" keeps the child's start-up out of the first delay.
 */
#include "bench/support/PipeHandOff.h"

#include "bench/support/BenchClock.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace dv_bench {

int RunPipeHandOffReader(int n) {
    std::vector<long long> delays;
    dv_test::Report("ready");
    char line[64];
    while (static_cast<int>(delays.size()) < n && std::fgets(line, sizeof line, stdin)) {
        delays.push_back(NowNs() - std::atoll(line));
    }
    // Input that ends early gives no figures; the empty test also covers n of 0.
    if (delays.empty() || static_cast<int>(delays.size()) < n) {
        return 1;
    }
    dv_test::Report(Percentiles(delays));
    return 0;
}

std::string SendPipeHandOffs(dv_test::ChildProcess& child, int n, DWORD dwGapMs) {
    if (child.ReadLine(20000) != "ready") {
        return {};
    }
    for (int i = 0; i < n; ++i) {
        Sleep(dwGapMs);
        // Stamped after the sleep, so the gap is not measured.
        if (!child.WriteLine(std::to_string(NowNs()))) {
            return {};
        }
    }
    return child.ReadLine(20000);
}

} // namespace dv_bench
