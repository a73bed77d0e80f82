// One writer and 1, 4 and 16 reader processes on a channel made as the sink makes it (six slots,
// every reader owed every packet), at the pace of playback: a 10 ms packet (1764 bytes) every
// 10 ms, written as the sink writes (overwriting the oldest unread packet when no slot is free,
// so a reader that falls behind loses packets). Each reader checks that it got every packet in
// order with its own bytes, and measures its CPU time while packets come. For each count the
// writer prints its CPU time per packet, the wall time of a write pass (acquire, write,
// commit), the readers' CPU as a share of one core, the longest any reader slept in
// WaitForCommit while packets came (at most one gap between packets when every commit wakes
// it) and the packets the readers lost:
//
//   reader_scale <packets per count>
//
// It announces "idle readers-<n>" and "done readers-<n>" around each count's writing, for
// scripts/bench to read the Wine server's CPU time at. A reader runs as
//   reader_scale reader <channel name> <packets>
#include "bench/support/BenchClock.h"
#include "channel/CSharedMemory.h"
#include "tests/channel/PacketPattern.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT PACKET_BYTES = 1764;
constexpr DWORD PACKET_GAP_MS = 10;
constexpr int SLOTS = 6;
constexpr DWORD READY_LIMIT_MS = 30000;
constexpr DWORD READ_LIMIT_MS = 60000;

int Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

// Packet k: k in its first four bytes, then the pattern of k.
void FillPacket(int k, BYTE* pData) {
    std::memcpy(pData, &k, sizeof k);
    for (UINT i = sizeof k; i < PACKET_BYTES; ++i) {
        pData[i] = PatternByte(k, i);
    }
}

// The number of the packet, or -1 when its bytes are not those of a packet.
int PacketNumber(const BYTE* pData, LONGLONG cb) {
    int k = -1;
    if (cb != PACKET_BYTES) {
        return -1;
    }
    std::memcpy(&k, pData, sizeof k);
    for (UINT i = sizeof k; i < PACKET_BYTES; ++i) {
        if (pData[i] != PatternByte(k, i)) {
            return -1;
        }
    }
    return k;
}

// The reader's side: reads until packet n - 1 has come; reports "<lost> <damaged> <percent of
// a core from its first packet to its last> <its longest wait for a commit, ms>".
int RunReader(const std::wstring& name, int n) {
    CSharedMemory reader;
    if (reader.OpenExisting(name.c_str()) != S_OK) {
        return Fail("reader: no channel");
    }
    CAMEvent evAbort(TRUE);
    dv_test::Report("ready");
    int iNext = 0;
    int cLost = 0;
    int cDamaged = 0;
    double cpuStart = 0;
    long long llStart = 0;
    long long llLongestWait = 0;
    const DWORD dwStart = GetTickCount();
    while (iNext < n && GetTickCount() - dwStart < READ_LIMIT_MS) {
        CSharedStream* pSlot = nullptr;
        if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
            const long long llWaitStart = dv_bench::NowNs();
            if (reader.WaitForCommit(evAbort) != S_OK) {
                return Fail("reader: the wait failed");
            }
            if (llStart != 0) {
                llLongestWait = std::max(llLongestWait, dv_bench::NowNs() - llWaitStart);
            }
            continue;
        }
        if (llStart == 0) {
            llStart = dv_bench::NowNs();
            cpuStart = dv_bench::ProcessCpuSeconds();
        }
        BYTE* pData = nullptr;
        pSlot->GetPointer(&pData);
        const int k = PacketNumber(pData, pSlot->GetActualLength());
        pSlot->Release();
        if (k < iNext || k >= n) {
            ++cDamaged;
        } else {
            cLost += k - iNext;
            iNext = k + 1;
        }
    }
    const double wall = static_cast<double>(dv_bench::NowNs() - llStart) / 1e9;
    const double cpu = dv_bench::ProcessCpuSeconds() - cpuStart;
    cLost += n - iNext;
    char line[96];
    std::snprintf(line, sizeof line, "%d %d %.3f %.1f", cLost, cDamaged,
                  llStart != 0 && wall > 0 ? 100 * cpu / wall : 0.0,
                  static_cast<double>(llLongestWait) / 1e6);
    dv_test::Report(line);
    return 0;
}

struct CountResult {
    double writerCpuUsPerPacket;
    double passUsP50;
    double passUsP99;
    double readerCpuMean;
    double readerCpuMax;
    double longestWaitMs;
    int cLost;
    int cDamaged;
};

bool WritePackets(CSharedMemory& writer, int n, std::vector<long long>* pPassNs) {
    std::vector<BYTE> packet(PACKET_BYTES);
    for (int k = 0; k < n; ++k) {
        FillPacket(k, packet.data());
        Sleep(PACKET_GAP_MS);
        const long long llStart = dv_bench::NowNs();
        CSharedStream* pSlot = nullptr;
        if (writer.AcquireWriteSlot(&pSlot, ACQUIRE_OVERWRITE) != S_OK) {
            return false;
        }
        pSlot->Write(packet.data(), PACKET_BYTES, nullptr);
        pSlot->Release();
        pPassNs->push_back(dv_bench::NowNs() - llStart);
    }
    return true;
}

// One count of readers: false with what went wrong in *pWhy.
bool RunCount(int nReaders, int n, CountResult* pResult, std::string* pWhy) {
    const std::wstring name =
        L"ReaderScale" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(nReaders);
    CSharedMemory writer;
    if (writer.Open(name.c_str(), PACKET_BYTES, SLOTS, SHM_CREATE) != S_OK ||
        writer.SetMultiReader(1) != S_OK) {
        *pWhy = "cannot make the channel";
        return false;
    }
    std::vector<std::unique_ptr<dv_test::ChildProcess>> readers;
    for (int i = 0; i < nReaders; ++i) {
        readers.push_back(std::make_unique<dv_test::ChildProcess>(
            "reader_scale", std::vector<std::wstring>{L"reader", name, std::to_wstring(n)}));
    }
    for (auto& reader : readers) {
        if (reader->ReadLine(READY_LIMIT_MS) != "ready") {
            *pWhy = "a reader did not start";
            return false;
        }
    }
    if (writer.GetReaderCount() != nReaders) {
        *pWhy = "the channel counts " + std::to_string(writer.GetReaderCount()) + " readers";
        return false;
    }
    const std::string phase = "readers-" + std::to_string(nReaders);
    dv_test::Report("idle " + phase);
    const double cpuStart = dv_bench::ProcessCpuSeconds();
    std::vector<long long> passes;
    const bool bWritten = WritePackets(writer, n, &passes);
    const double cpu = dv_bench::ProcessCpuSeconds() - cpuStart;
    dv_test::Report("done " + phase);
    if (!bWritten) {
        *pWhy = "a write failed";
        return false;
    }
    std::sort(passes.begin(), passes.end());
    *pResult = {};
    pResult->writerCpuUsPerPacket = cpu * 1e6 / n;
    pResult->passUsP50 = static_cast<double>(passes[passes.size() / 2]) / 1000;
    pResult->passUsP99 = static_cast<double>(passes[passes.size() * 99 / 100]) / 1000;
    for (auto& reader : readers) {
        int cLost = 0;
        int cDamaged = 0;
        double percent = 0;
        double longestWaitMs = 0;
        const std::string line = reader->ReadLine(READ_LIMIT_MS + 5000);
        if (std::sscanf(line.c_str(), "%d %d %lf %lf", &cLost, &cDamaged, &percent,
                        &longestWaitMs) != 4) {
            *pWhy = "a reader gave no result";
            return false;
        }
        pResult->cLost += cLost;
        pResult->cDamaged += cDamaged;
        pResult->readerCpuMean += percent / nReaders;
        pResult->readerCpuMax = std::max(pResult->readerCpuMax, percent);
        pResult->longestWaitMs = std::max(pResult->longestWaitMs, longestWaitMs);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "reader") == 0) {
        return RunReader(std::wstring(argv[2], argv[2] + std::strlen(argv[2])), std::atoi(argv[3]));
    }
    if (argc != 2) {
        return Fail("usage: reader_scale <packets per count>");
    }
    const int n = std::atoi(argv[1]);
    if (n <= 0) {
        return Fail("the packet count must be positive");
    }
    int code = 0;
    for (int nReaders : {1, 4, 16}) {
        CountResult result{};
        std::string why;
        if (!RunCount(nReaders, n, &result, &why)) {
            return Fail(std::to_string(nReaders) + " readers: " + why);
        }
        std::printf(
            "readers %d: writer cpu us/packet %.1f write pass us p50 %.1f p99 %.1f "
            "reader cpu %% core mean %.3f max %.3f longest wait ms %.1f lost %d damaged %d\n",
            nReaders, result.writerCpuUsPerPacket, result.passUsP50, result.passUsP99,
            result.readerCpuMean, result.readerCpuMax, result.longestWaitMs, result.cLost,
            result.cDamaged);
        std::fflush(stdout);
        // A damaged packet is a fault of the channel; a lost one is a figure of this machine.
        code |= result.cDamaged != 0 ? 1 : 0;
    }
    return code;
}
