// One packet through the channel: the writer's acquire, write and release, then the reader's
// acquire, read (a copy out of the section) and release; against a memcpy of the same bytes
// measured in the same run. Prints the ratio of the two per packet size at the end.
#include "channel/CSharedMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::int64_t, double> g_memcpyNs;
std::map<std::int64_t, double> g_roundTripNs;

double NsPerIteration(const benchmark::State& state, double seconds) {
    return state.iterations() ? seconds * 1e9 / static_cast<double>(state.iterations()) : 0;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t cb = static_cast<size_t>(state.range(0));
    std::vector<BYTE> source(cb, 0x5A);
    std::vector<BYTE> target(cb);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), cb);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    g_memcpyNs[state.range(0)] = NsPerIteration(state, elapsed.count());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ChannelRoundTrip(benchmark::State& state) {
    const UINT cb = static_cast<UINT>(state.range(0));
    const std::wstring name =
        L"ChannelBench" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(cb);
    CSharedMemory writer;
    CSharedMemory reader;
    if (writer.Open(name.c_str(), cb, 6, SHM_CREATE) != S_OK ||
        reader.OpenExisting(name.c_str()) != S_OK) {
        state.SkipWithError("cannot open the channel");
        return;
    }
    CSharedStream* pSlot = nullptr;
    reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT); // starts the reader's cursor
    Sleep(2);
    std::vector<BYTE> source(cb, 0x5A);
    std::vector<BYTE> target(cb);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (writer.AcquireWriteSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
            state.SkipWithError("no slot to write");
            return;
        }
        pSlot->Write(source.data(), cb, nullptr);
        pSlot->Release();
        if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
            state.SkipWithError("no packet to read");
            return;
        }
        BYTE* pData = nullptr;
        pSlot->GetPointer(&pData);
        std::memcpy(target.data(), pData, static_cast<size_t>(pSlot->GetActualLength()));
        pSlot->Release();
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    g_roundTripNs[state.range(0)] = NsPerIteration(state, elapsed.count());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// 10 ms and one second of 44.1 kHz 16-bit stereo.
BENCHMARK(BM_Memcpy)->Arg(4410)->Arg(176400);
BENCHMARK(BM_ChannelRoundTrip)->Arg(4410)->Arg(176400);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [cb, roundTripNs] : g_roundTripNs) {
        const auto memcpy = g_memcpyNs.find(cb);
        if (memcpy != g_memcpyNs.end() && memcpy->second > 0) {
            std::printf("round trip / memcpy of %lld bytes: %.2f (%.0f ns / %.0f ns)\n",
                        static_cast<long long>(cb), roundTripNs / memcpy->second, roundTripNs,
                        memcpy->second);
        }
    }
    return 0;
}
