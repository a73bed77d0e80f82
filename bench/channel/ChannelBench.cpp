// What the channel's passes cost, against baselines measured in the same run: one lock and
// unlock of a named mutex (what a pass is made of; under Wine each wait and each release is a
// round trip to the server) and a memcpy of a packet's bytes. Each case runs five times and
// the medians are printed, with each case's ratio to the mutex next to the number of mutex
// locks the case takes, and the round trips' ratio to the memcpy.
//
//   channel_bench [milliseconds per run]
//
// And an idle reader, for bench/channel/idle-cpu to take the CPU time of: a reader looping over
// AcquireReadSlot(ACQUIRE_NOWAIT) and, with "wait", WaitForCommit, while an attached writer
// writes nothing.
//
//   channel_bench idle <seconds> wait|spin
#include "channel/CSharedMemory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 5;
constexpr int SLOTS = 6;
// A pass locks the header mutex and every slot mutex once, and the slot it takes once more.
constexpr int EMPTY_PASS_LOCKS = 1 + SLOTS;
constexpr int TAKING_PASS_LOCKS = EMPTY_PASS_LOCKS + 1;
// The commit locks the slot; a reader's GetActualLength and Release lock it once each.
constexpr int WRITE_LOCKS = TAKING_PASS_LOCKS + 1;
constexpr int ROUND_TRIP_LOCKS = WRITE_LOCKS + TAKING_PASS_LOCKS + 2;

using Clock = std::chrono::steady_clock;

// The median time of one call of step in nanoseconds, over RUNS runs of dwRunMs each.
double MedianNs(const std::function<bool()>& step, DWORD dwRunMs) {
    std::vector<double> runs;
    for (int run = 0; run < RUNS; ++run) {
        long long nCalls = 0;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::milliseconds(dwRunMs);
        Clock::time_point now = start;
        do {
            for (int i = 0; i < 16; ++i, ++nCalls) {
                if (!step()) {
                    std::fprintf(stderr, "a step failed\n");
                    std::exit(1);
                }
            }
            now = Clock::now();
        } while (now < end);
        runs.push_back(std::chrono::duration<double, std::nano>(now - start).count() /
                       static_cast<double>(nCalls));
    }
    std::sort(runs.begin(), runs.end());
    return runs[RUNS / 2];
}

std::wstring BenchName(const std::wstring& suffix) {
    return L"ChannelBench" + std::to_wstring(GetCurrentProcessId()) + L"_" + suffix;
}

// A writer with six slots under the multi-reader rule, as the sink makes it, and optionally
// one reader attached, as the source attaches.
class Channel {
public:
    Channel(const std::wstring& suffix, UINT cbPacket, bool bReader) : m_name(BenchName(suffix)) {
        if (m_writer.Open(m_name.c_str(), cbPacket, SLOTS, SHM_CREATE) != S_OK ||
            m_writer.SetMultiReader(1) != S_OK ||
            (bReader && m_reader.OpenExisting(m_name.c_str()) != S_OK)) {
            std::fprintf(stderr, "cannot open the channel\n");
            std::exit(1);
        }
    }
    HRESULT WaitForCommit(HANDLE hAbort) { return m_reader.WaitForCommit(hAbort); }
    bool Write(const BYTE* pData, UINT cb) {
        CSharedStream* pSlot = nullptr;
        if (m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
            return false;
        }
        pSlot->Write(pData, cb, nullptr);
        pSlot->Release();
        return true;
    }
    // False when nothing was there to read.
    bool Read(BYTE* pTarget) {
        CSharedStream* pSlot = nullptr;
        if (m_reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
            return false;
        }
        BYTE* pData = nullptr;
        pSlot->GetPointer(&pData);
        std::memcpy(pTarget, pData, static_cast<size_t>(pSlot->GetActualLength()));
        pSlot->Release();
        return true;
    }

private:
    std::wstring m_name;
    CSharedMemory m_writer;
    CSharedMemory m_reader;
};

struct Result {
    std::string label;
    int nLocks;
    double ns;
};

int RunIdleReader(DWORD dwSeconds, bool bWait) {
    Channel channel(L"Idle", 4410, true);
    CAMEvent evAbort(TRUE);
    std::vector<BYTE> target(4410);
    long long nPasses = 0;
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < dwSeconds * 1000) {
        if (channel.Read(target.data())) {
            std::fprintf(stderr, "the idle writer wrote something\n");
            return 1;
        }
        ++nPasses;
        if (bWait && channel.WaitForCommit(evAbort) != S_OK) {
            return 1;
        }
    }
    std::printf("idle reader (%s): %lld passes in %lu s\n", bWait ? "wait" : "spin", nPasses,
                static_cast<unsigned long>(dwSeconds));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "idle") == 0) {
        return RunIdleReader(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)),
                             std::strcmp(argv[3], "wait") == 0);
    }
    const DWORD dwRunMs = argc > 1 ? static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)) : 200;
    std::vector<Result> results;

    CAMMutex mutex(BenchName(L"Mutex").c_str());
    const double mutexNs = MedianNs(
        [&] {
            const BOOL bLocked = mutex.Lock();
            mutex.Unlock();
            return bLocked != FALSE;
        },
        dwRunMs);

    std::vector<BYTE> target(176400);
    {
        Channel channel(L"Empty", 4410, true);
        results.push_back({"empty read pass", EMPTY_PASS_LOCKS,
                           MedianNs([&] { return !channel.Read(target.data()); }, dwRunMs)});
    }
    {
        // Nobody attached: every packet is owed no read and its slot is free again at once.
        Channel channel(L"Write", 4410, false);
        const BYTE b = 0x5A;
        results.push_back({"write pass + commit", WRITE_LOCKS,
                           MedianNs([&] { return channel.Write(&b, 1); }, dwRunMs)});
    }
    std::vector<std::pair<UINT, double>> memcpys;
    for (UINT cb : {4410u, 176400u}) {
        std::vector<BYTE> source(cb, 0x5A);
        memcpys.emplace_back(cb, MedianNs(
                                     [&] {
                                         std::memcpy(target.data(), source.data(), cb);
                                         return target[cb - 1] == 0x5A;
                                     },
                                     dwRunMs));
        Channel channel(L"RoundTrip" + std::to_wstring(cb), cb, true);
        results.push_back(
            {"round trip of " + std::to_string(cb) + " bytes", ROUND_TRIP_LOCKS,
             MedianNs(
                 [&] { return channel.Write(source.data(), cb) && channel.Read(target.data()); },
                 dwRunMs)});
    }

    std::printf("medians of %d runs of %lu ms; %d slots\n", RUNS,
                static_cast<unsigned long>(dwRunMs), SLOTS);
    std::printf("%-28s %11.0f ns\n", "mutex lock + unlock", mutexNs);
    for (const Result& result : results) {
        std::printf("%-28s %11.0f ns  %6.2f x mutex  (%d locks)\n", result.label.c_str(), result.ns,
                    result.ns / mutexNs, result.nLocks);
    }
    for (size_t i = 0; i < memcpys.size(); ++i) {
        const Result& roundTrip = results[results.size() - memcpys.size() + i];
        std::printf("memcpy of %-18u %11.0f ns  round trip / memcpy %.2f\n", memcpys[i].first,
                    memcpys[i].second, roundTrip.ns / memcpys[i].second);
    }
    return 0;
}
