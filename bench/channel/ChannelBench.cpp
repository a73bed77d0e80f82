// What the channel's passes cost, against baselines measured in the same run: one lock and
// unlock of a named mutex (what a pass is made of; under Wine each wait and each release is a
// round trip to the server) and a memcpy of a packet's bytes. Each case runs five times and
// the medians are printed, with each case's ratio to the mutex next to the number of mutex
// locks the case takes, and the round trips' ratio to the memcpy. Then how a packet's cost and an
// empty pass grow with 1, 4 and 16 readers attached.
//
//   channel_bench [milliseconds per run]
//
// And an idle reader, for scripts/bench to take the CPU time of: a reader looping over
// AcquireReadSlot(ACQUIRE_NOWAIT) and, with "wait", WaitForCommit, while an attached writer
// writes nothing; it prints "idle idle-reader-<mode>" when it starts and "done ..." at the end.
//
//   channel_bench idle <seconds> wait|spin
//
// And the delay from a writer's commit of a 10 ms packet to its arrival in a reader in another
// process, p50, p99 and max in microseconds, against the same hand-off through a pipe:
//
//   channel_bench handoff <packets>
#include "bench/support/BenchClock.h"
#include "bench/support/PipeHandOff.h"
#include "channel/CSharedMemory.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 5;
constexpr int SLOTS = 128;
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

// Copies the oldest unread packet into pTarget; false when nothing was there to read.
bool ReadOldest(CSharedMemory& reader, BYTE* pTarget) {
    CSharedStream* pSlot = nullptr;
    if (reader.AcquireReadSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
        return false;
    }
    BYTE* pData = nullptr;
    pSlot->GetPointer(&pData);
    std::memcpy(pTarget, pData, static_cast<size_t>(pSlot->GetActualLength()));
    pSlot->Release();
    return true;
}

// A writer with six slots under the multi-reader rule, as the sink makes it, and nReaders
// readers attached, as sources attach.
class Channel {
public:
    Channel(const std::wstring& suffix, UINT cbPacket, int nReaders) : m_name(BenchName(suffix)) {
        bool bOpen = m_writer.Open(m_name.c_str(), cbPacket, SLOTS, SHM_CREATE) == S_OK &&
                     m_writer.SetMultiReader(1) == S_OK;
        for (int i = 0; bOpen && i < nReaders; ++i) {
            m_readers.push_back(std::make_unique<CSharedMemory>());
            bOpen = m_readers.back()->OpenExisting(m_name.c_str()) == S_OK;
        }
        if (!bOpen) {
            std::fprintf(stderr, "cannot open the channel\n");
            std::exit(1);
        }
    }
    HRESULT WaitForCommit(HANDLE hAbort) { return m_readers[0]->WaitForCommit(hAbort); }
    bool Write(const BYTE* pData, UINT cb) {
        CSharedStream* pSlot = nullptr;
        if (m_writer.AcquireWriteSlot(&pSlot, ACQUIRE_NOWAIT) != S_OK) {
            return false;
        }
        pSlot->Write(pData, cb, nullptr);
        pSlot->Release();
        return true;
    }
    // False when nothing was there for every reader to read.
    bool ReadAll(BYTE* pTarget) {
        for (const auto& reader : m_readers) {
            if (!ReadOldest(*reader, pTarget)) {
                return false;
            }
        }
        return true;
    }
    bool Read(BYTE* pTarget) { return ReadOldest(*m_readers[0], pTarget); }
    const std::wstring& Name() const { return m_name; }

private:
    std::wstring m_name;
    CSharedMemory m_writer;
    std::vector<std::unique_ptr<CSharedMemory>> m_readers;
};

struct Result {
    std::string label;
    int nLocks;
    double ns;
};

// Announces a phase on the standard output at once, for the measuring script to read the CPU
// time at.
void Announce(const char* pszWhat, bool bWait) {
    std::printf("%s idle-reader-%s\n", pszWhat, bWait ? "wait" : "spin");
    std::fflush(stdout);
}

int RunIdleReader(DWORD dwSeconds, bool bWait) {
    Channel channel(L"Idle", 4410, 1);
    CAMEvent evAbort(TRUE);
    std::vector<BYTE> target(4410);
    Announce("idle", bWait);
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < dwSeconds * 1000) {
        if (channel.Read(target.data())) {
            std::fprintf(stderr, "the idle writer wrote something\n");
            return 1;
        }
        if (bWait && channel.WaitForCommit(evAbort) != S_OK) {
            return 1;
        }
    }
    Announce("done", bWait);
    return 0;
}

// A 10 ms packet of 44.1 kHz 16-bit stereo, stamped with the time it was handed over.
constexpr UINT HANDOFF_BYTES = 1764;
constexpr DWORD HANDOFF_GAP_MS = 2;

// The child's side: takes n stamped packets from the channel, sleeping in WaitForCommit between
// them as the source's reader does.
int RunHandOffReader(const std::wstring& name, int n) {
    CSharedMemory reader;
    if (reader.OpenExisting(name.c_str()) != S_OK) {
        return 1;
    }
    CAMEvent evAbort(TRUE);
    std::vector<BYTE> packet(HANDOFF_BYTES);
    std::vector<long long> delays;
    dv_test::Report("ready");
    while (static_cast<int>(delays.size()) < n) {
        if (ReadOldest(reader, packet.data())) {
            long long stamp = 0;
            std::memcpy(&stamp, packet.data(), sizeof stamp);
            delays.push_back(dv_bench::NowNs() - stamp);
        } else if (reader.WaitForCommit(evAbort) != S_OK) {
            return 1;
        }
    }
    dv_test::Report(dv_bench::Percentiles(delays));
    return 0;
}

// The channel's side of the hand-off: n packets, one every HANDOFF_GAP_MS so that the reader is
// asleep when each comes; the reader's "p50 p99 max", or empty on a failure.
std::string SendChannelHandOffs(dv_test::ChildProcess& child, Channel& channel, int n) {
    if (child.ReadLine(20000) != "ready") {
        return {};
    }
    std::vector<BYTE> packet(HANDOFF_BYTES, 0x5A);
    for (int i = 0; i < n; ++i) {
        Sleep(HANDOFF_GAP_MS);
        const long long stamp = dv_bench::NowNs();
        std::memcpy(packet.data(), &stamp, sizeof stamp);
        if (!channel.Write(packet.data(), HANDOFF_BYTES)) {
            return {};
        }
    }
    return child.ReadLine(20000);
}

// The hand-off through the channel and, as the baseline, through the child's standard input.
int RunHandOffLatency(int n) {
    for (const char* pszWay : {"pipe", "channel"}) {
        const bool bPipe = std::strcmp(pszWay, "pipe") == 0;
        Channel channel(L"HandOff", HANDOFF_BYTES, 0);
        dv_test::ChildProcess child("channel_bench", {bPipe ? L"pipe-reader" : L"handoff-reader",
                                                      channel.Name(), std::to_wstring(n)});
        const std::string result = bPipe ? dv_bench::SendPipeHandOffs(child, n, HANDOFF_GAP_MS)
                                         : SendChannelHandOffs(child, channel, n);
        if (!dv_bench::HasPercentiles(result)) {
            std::fprintf(stderr, "the %s hand-off failed: %s\n", pszWay, result.c_str());
            return 1;
        }
        std::printf("%s hand-off us (p50 p99 max) %s\n", pszWay, result.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "idle") == 0) {
        return RunIdleReader(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)),
                             std::strcmp(argv[3], "wait") == 0);
    }
    if (argc == 3 && std::strcmp(argv[1], "handoff") == 0) {
        return RunHandOffLatency(std::atoi(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], "pipe-reader") == 0) {
        return dv_bench::RunPipeHandOffReader(std::atoi(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "handoff-reader") == 0) {
        std::wstring name(argv[2], argv[2] + std::strlen(argv[2]));
        return RunHandOffReader(name, std::atoi(argv[3]));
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
        Channel channel(L"Empty", 4410, 1);
        results.push_back({"empty read pass", EMPTY_PASS_LOCKS,
                           MedianNs([&] { return !channel.Read(target.data()); }, dwRunMs)});
    }
    {
        // Nobody attached: every packet is owed no read and its slot is free again at once.
        Channel channel(L"Write", 4410, 0);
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
        Channel channel(L"RoundTrip" + std::to_wstring(cb), cb, 1);
        results.push_back(
            {"round trip of " + std::to_string(cb) + " bytes", ROUND_TRIP_LOCKS,
             MedianNs(
                 [&] { return channel.Write(source.data(), cb) && channel.Read(target.data()); },
                 dwRunMs)});
    }

    // How a packet's cost grows with the readers it is owed to: one write and every reader's
    // read of it, and a reader's empty pass among that many readers.
    std::vector<std::pair<int, double>> fanOuts;
    std::vector<std::pair<int, double>> emptyPasses;
    for (int nReaders : {1, 4, 16}) {
        const BYTE b = 0x5A;
        Channel channel(L"FanOut" + std::to_wstring(nReaders), 4410, nReaders);
        fanOuts.emplace_back(
            nReaders,
            MedianNs([&] { return channel.Write(&b, 1) && channel.ReadAll(target.data()); },
                     dwRunMs));
        emptyPasses.emplace_back(nReaders,
                                 MedianNs([&] { return !channel.Read(target.data()); }, dwRunMs));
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
    for (size_t i = 0; i < fanOuts.size(); ++i) {
        const std::string readers =
            std::to_string(fanOuts[i].first) + (fanOuts[i].first == 1 ? " reader" : " readers");
        std::printf("%-28s %11.0f ns  %6.2f x 1 reader\n", ("packet to " + readers).c_str(),
                    fanOuts[i].second, fanOuts[i].second / fanOuts[0].second);
        std::printf("%-28s %11.0f ns  %6.2f x 1 reader\n", ("empty pass among " + readers).c_str(),
                    emptyPasses[i].second, emptyPasses[i].second / emptyPasses[0].second);
    }
    return 0;
}
