#include "bench/support/StreamPace.h"

#include "bench/support/BenchClock.h"
#include "platform/win32.h"

#include <cstdio>
#include <cstring>

namespace dv_bench {

int StreamPackets(int nSeconds) {
    return (nSeconds + 2 * STREAM_MARGIN_SECONDS) * STREAM_PACKETS_PER_SECOND;
}

void PaceStream(int n, const std::function<void(int)>& send) {
    const int iPhaseStart = STREAM_MARGIN_SECONDS * STREAM_PACKETS_PER_SECOND;
    const int iPhaseEnd = n - iPhaseStart;
    constexpr long long PACKET_NS = 1000000000LL / STREAM_PACKETS_PER_SECOND;
    const long long llStart = NowNs();
    for (int i = 0; i < n; ++i) {
        if (i == iPhaseStart) {
            dv_test::Report("idle stream");
        } else if (i == iPhaseEnd) {
            dv_test::Report("done stream");
        }
        const long long llDue = llStart + i * PACKET_NS;
        const long long llNow = NowNs();
        if (llDue > llNow) {
            Sleep(static_cast<DWORD>((llDue - llNow) / 1000000));
        }
        send(i);
    }
}

bool IsWholeStream(const std::string& result, int n) {
    long long llBytes = 0;
    long long llLast = 0;
    char szVerdict[16] = {};
    return std::sscanf(result.c_str(), "%lld %lld %15s", &llBytes, &llLast, szVerdict) == 3 &&
           std::strcmp(szVerdict, "right") == 0 &&
           llBytes == static_cast<long long>(n) * STREAM_PACKET_BYTES;
}

void ReportStream(const std::vector<std::unique_ptr<dv_test::ChildProcess>>& recorders, int n,
                  DWORD dwLimitMs) {
    int nComplete = 0;
    for (const auto& recorder : recorders) {
        nComplete += IsWholeStream(recorder->ReadLine(dwLimitMs), n) ? 1 : 0;
    }
    std::printf("stream recorders %zu complete %d\n", recorders.size(), nComplete);
    std::fflush(stdout);
}

} // namespace dv_bench
