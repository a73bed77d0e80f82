// The audio's way through both filters, from a player process's sink to a capture graph in
// another process (source filter, then a renderer of the benchmark's own), against baselines
// measured in the same run:
//
//   filter_bench latency <samples>
//     the delay of a 10 ms sample (44.1 kHz 16-bit stereo, 1764 bytes, one every 10 ms as a player
//     sends them) from the sink's Receive to the downstream renderer's Receive, p50, p99 and max in
//     microseconds, against the same hand-off through a pipe between two processes;
//   filter_bench throughput <packets>
//     one-second packets (176400 bytes) sent unpaced through sink, channel, reader thread, cache
//     and pin, in MB/s, against memcpy of the same bytes; the capture side checks every byte.
//     The channel never holds a writer back (it overwrites the oldest unread packet), so the
//     player keeps at most CREDITS packets in flight: a packet waits for a credit the capture
//     side gives back as each one arrives;
//   filter_bench stream <seconds> <recorders>
//     a player's stream of 48 kHz 16-bit stereo (10 ms samples of the counting pattern, at the
//     pace of playback) to that many capture processes started before it, for seconds + 2 s;
//     it announces "idle stream" a second into the stream and "done stream" a second before
//     its end, for scripts/bench to read the CPU time of every process at, and prints how many
//     recorders got every sample;
//   filter_bench stream-idle <seconds>
//     one capture process left running with no player: "idle no-player" and "done no-player"
//     around that many seconds of it;
//   filter_bench position <seconds> <player's buffer ms>
//     a player and a recorder in graphs with clocks, as real ones are: the player's buffers of
//     the counting pattern (48 kHz 16-bit stereo) carry times, and its sink renders each when it
//     falls due; the recorder renders what comes at once. Each frame is due when the player's
//     position (its graph's stream time) passes it; for each sample the recorder gets, the
//     delay of its first frame (its oldest: the end-to-end latency) and of its last frame (a
//     negative delay came before the player's position reached it), p50, p99 and max in ms;
//     the sample's time against the recorder's graph's stream time at its arrival (ahead when
//     positive), min, p50 and max in ms; and the samples' lengths in ms.
//
// All use the filters' fixed channel name. The capture side runs as
//   filter_bench capture latency|throughput|stream|position <stamped samples, or bytes>
//                <credit semaphore name>
// and the pipe's reader as
//   filter_bench pipe-reader <samples>
#include "bench/filters/CBenchGraph.h"
#include "bench/filters/CBenchPushSource.h"
#include "bench/filters/CBenchRenderer.h"
#include "bench/filters/CountingPattern.h"
#include "bench/support/BenchClock.h"
#include "bench/support/PipeHandOff.h"
#include "bench/support/StreamPace.h"
#include "sink/CTulvaneSink.h"
#include "source/CTulvaneSource.h"
#include "tests/sink/ScriptedSource.h"
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr LONG LATENCY_BYTES = STAMPED_BYTES;
constexpr DWORD LATENCY_GAP_MS = 10;
// Seconds in flight: fewer than the 1.28 s the sink's slots hold, so that no packet is ever
// overwritten unread.
constexpr LONG CREDITS = 1;
constexpr DWORD PROBE_GAP_MS = 20;
constexpr DWORD READY_LIMIT_MS = 30000;
constexpr DWORD RESULT_LIMIT_MS = 120000;

int Fail(const std::string& what, HRESULT hr = S_OK) {
    if (hr == S_OK) {
        std::fprintf(stderr, "%s\n", what.c_str());
    } else {
        std::fprintf(stderr, "%s: 0x%08lx\n", what.c_str(), static_cast<unsigned long>(hr));
    }
    return 1;
}

std::wstring Widen(const char* psz) {
    return std::wstring(psz, psz + std::strlen(psz));
}

// The player: the push source feeding the sink, in a graph with no clock or with the one its
// graph manager chose.
class Player {
public:
    explicit Player(DWORD nSamplesPerSec = 44100, bool bClocked = false) : m_graph(bClocked) {
        HRESULT hr = S_OK;
        m_pSource = new CBenchPushSource(&hr);
        m_pSource->AddRef();
        m_pSink = SUCCEEDED(hr) ? CTulvaneSink::CreateInstance(nullptr, &hr) : nullptr;
        if (m_pSink == nullptr || FAILED(hr)) {
            m_hr = FAILED(hr) ? hr : E_OUTOFMEMORY;
            return;
        }
        m_pSink->NonDelegatingAddRef();
        auto* pSink = static_cast<CTulvaneSink*>(m_pSink);
        const CMediaType mt = PcmType(nSamplesPerSec);
        m_pSource->Pin()->Offer(mt);
        m_hr = m_graph.Connect(m_pSource, m_pSource->Pin(), pSink, pSink->GetPin(0), &mt);
    }
    ~Player() {
        m_graph.Stop();
        if (m_pSink != nullptr) {
            m_pSink->NonDelegatingRelease();
        }
        m_pSource->Release();
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    HRESULT Run() { return FAILED(m_hr) ? m_hr : m_graph.Run(); }
    CBenchPushPin* Pin() { return m_pSource->Pin(); }

    // Sends probes until the capture side says it gets them.
    bool WaitForCapture(dv_test::ChildProcess& child) {
        for (DWORD dwWaited = 0; dwWaited < READY_LIMIT_MS; dwWaited += PROBE_GAP_MS) {
            Pin()->Push({BenchSample::Probe, PROBE_BYTES});
            if (child.ReadLine(PROBE_GAP_MS) == "ready") {
                return true;
            }
        }
        return false;
    }

private:
    CBenchPushSource* m_pSource = nullptr;
    CUnknown* m_pSink = nullptr;
    CBenchGraph m_graph;
    HRESULT m_hr = S_OK;
};

// The capture side: source filter and renderer; reports its renderer's result.
int RunCapture(BenchRun run, long long llExpected, const std::wstring& creditsName) {
    HANDLE hCredits = nullptr;
    if (run == BenchRun::Throughput) {
        // The player made it; this opens it.
        hCredits = CreateSemaphoreW(nullptr, 0, 1, creditsName.c_str());
        const DWORD dwError = GetLastError();
        if (hCredits == nullptr || dwError != ERROR_ALREADY_EXISTS) {
            if (hCredits != nullptr) {
                CloseHandle(hCredits);
            }
            return Fail("no credit semaphore", HRESULT_FROM_WIN32(dwError));
        }
    }
    HRESULT hr = S_OK;
    CUnknown* pSource = CTulvaneSource::CreateInstance(nullptr, &hr);
    if (pSource == nullptr || FAILED(hr)) {
        return Fail("no source filter", hr);
    }
    pSource->NonDelegatingAddRef();
    auto* pRenderer = new CBenchRenderer(run, llExpected, hCredits, &hr);
    pRenderer->AddRef();
    int code = 0;
    {
        CBenchGraph graph(run == BenchRun::Position);
        auto* pSourceFilter = static_cast<CTulvaneSource*>(pSource);
        hr = graph.Connect(pSourceFilter, pSourceFilter->GetPin(0), pRenderer, pRenderer->Pin(),
                           nullptr);
        if (SUCCEEDED(hr)) {
            hr = graph.Run();
        }
        if (FAILED(hr)) {
            code = Fail("cannot capture", hr);
        } else if (!pRenderer->WaitForAll(RESULT_LIMIT_MS)) {
            code = Fail("not every sample came: " + pRenderer->Result());
        } else {
            dv_test::Report(pRenderer->Result());
        }
    }
    pRenderer->Release();
    pSource->NonDelegatingRelease();
    if (hCredits != nullptr) {
        CloseHandle(hCredits);
    }
    return code;
}

BenchRun CaptureRun(const char* pszRun) {
    if (std::strcmp(pszRun, "latency") == 0) {
        return BenchRun::Latency;
    }
    if (std::strcmp(pszRun, "position") == 0) {
        return BenchRun::Position;
    }
    return std::strcmp(pszRun, "stream") == 0 ? BenchRun::Stream : BenchRun::Throughput;
}

std::wstring Bytes(int nPackets, LONG cbPacket) {
    return std::to_wstring(static_cast<long long>(nPackets) * cbPacket);
}

std::wstring CreditsName() {
    return L"DravenholtFilterBenchCredits" + std::to_wstring(GetCurrentProcessId());
}

// The filters' hand-off and the pipe's, each "p50 p99 max" in microseconds.
int RunLatency(int n) {
    std::string filters;
    {
        Player player;
        HRESULT hr = player.Run();
        if (FAILED(hr)) {
            return Fail("cannot play", hr);
        }
        dv_test::ChildProcess child("filter_bench",
                                    {L"capture", L"latency", std::to_wstring(n), CreditsName()});
        if (!player.WaitForCapture(child)) {
            return Fail("no capture");
        }
        for (int i = 0; i < n; ++i) {
            Sleep(LATENCY_GAP_MS);
            player.Pin()->Push({BenchSample::Stamped, LATENCY_BYTES});
        }
        filters = child.ReadLine(RESULT_LIMIT_MS);
        if (!dv_bench::HasPercentiles(filters)) {
            return Fail("the capture side gave no result: " + filters);
        }
    }
    dv_test::ChildProcess pipeChild("filter_bench", {L"pipe-reader", std::to_wstring(n)});
    const std::string pipe = dv_bench::SendPipeHandOffs(pipeChild, n, LATENCY_GAP_MS);
    if (!dv_bench::HasPercentiles(pipe)) {
        return Fail("the pipe hand-off failed: " + pipe);
    }
    std::printf("filters latency us (p50 p99 max) %s\n", filters.c_str());
    std::printf("pipe hand-off us (p50 p99 max) %s\n", pipe.c_str());
    return 0;
}

// MB/s of memcpy of n packets between two buffers.
double MemcpyMegabytesPerSecond(int n) {
    std::vector<BYTE> from(THROUGHPUT_BYTES, 0x5A);
    std::vector<BYTE> to(THROUGHPUT_BYTES);
    const long long llStart = dv_bench::NowNs();
    for (int i = 0; i < n; ++i) {
        from[0] = static_cast<BYTE>(i);
        std::memcpy(to.data(), from.data(), from.size());
    }
    const long long llElapsed = dv_bench::NowNs() - llStart;
    if (to[0] != static_cast<BYTE>(n - 1)) {
        return 0;
    }
    return static_cast<double>(n) * THROUGHPUT_BYTES * 1000.0 / static_cast<double>(llElapsed);
}

int RunThroughput(int n) {
    const std::wstring creditsName = CreditsName();
    HANDLE hCredits = CreateSemaphoreW(nullptr, CREDITS, CREDITS + n, creditsName.c_str());
    if (hCredits == nullptr) {
        return Fail("no credit semaphore", HRESULT_FROM_WIN32(GetLastError()));
    }
    std::string result;
    long long llFirst = 0;
    {
        Player player;
        player.Pin()->UseCredits(hCredits);
        HRESULT hr = player.Run();
        if (FAILED(hr)) {
            CloseHandle(hCredits);
            return Fail("cannot play", hr);
        }
        dv_test::ChildProcess child(
            "filter_bench", {L"capture", L"throughput", Bytes(n, THROUGHPUT_BYTES), creditsName});
        if (player.WaitForCapture(child)) {
            player.Pin()->Push({BenchSample::Counting, THROUGHPUT_BYTES}, n);
            result = child.ReadLine(RESULT_LIMIT_MS);
            llFirst = player.Pin()->FirstCountingNs();
        }
        if (player.Pin()->MissedCredit()) {
            result.clear();
        }
    }
    CloseHandle(hCredits);
    long long llBytes = 0;
    long long llLast = 0;
    char szVerdict[16] = {};
    if (std::sscanf(result.c_str(), "%lld %lld %15s", &llBytes, &llLast, szVerdict) != 3 ||
        std::strcmp(szVerdict, "right") != 0 ||
        llBytes != static_cast<long long>(n) * THROUGHPUT_BYTES || llLast <= llFirst) {
        return Fail("the capture side did not get every byte: " + result);
    }
    const double filters =
        static_cast<double>(llBytes) * 1000.0 / static_cast<double>(llLast - llFirst);
    std::printf("filters throughput MB/s %.1f\n", filters);
    std::printf("memcpy MB/s %.1f\n", MemcpyMegabytesPerSecond(n));
    std::printf("bytes checked %lld\n", llBytes);
    return 0;
}

// Starts nRecorders capture processes for n stream samples and waits until each gets audio.
bool StartRecorders(Player& player, int nRecorders, int n,
                    std::vector<std::unique_ptr<dv_test::ChildProcess>>* pRecorders) {
    for (int i = 0; i < nRecorders; ++i) {
        pRecorders->push_back(std::make_unique<dv_test::ChildProcess>(
            "filter_bench",
            std::vector<std::wstring>{L"capture", L"stream",
                                      Bytes(n, dv_bench::STREAM_PACKET_BYTES), L"-"}));
    }
    for (auto& recorder : *pRecorders) {
        if (!player.WaitForCapture(*recorder)) {
            return false;
        }
    }
    return true;
}

int RunStream(int nSeconds, int nRecorders) {
    const int n = dv_bench::StreamPackets(nSeconds);
    Player player(dv_bench::STREAM_RATE);
    HRESULT hr = player.Run();
    if (FAILED(hr)) {
        return Fail("cannot play", hr);
    }
    std::vector<std::unique_ptr<dv_test::ChildProcess>> recorders;
    if (!StartRecorders(player, nRecorders, n, &recorders)) {
        return Fail("a recorder did not start");
    }
    dv_bench::PaceStream(n, [&](int) {
        player.Pin()->Push({BenchSample::Counting, dv_bench::STREAM_PACKET_BYTES});
    });
    dv_bench::ReportStream(recorders, n, RESULT_LIMIT_MS);
    return 0;
}

int RunStreamIdle(int nSeconds) {
    std::vector<std::unique_ptr<dv_test::ChildProcess>> recorders;
    {
        Player player(dv_bench::STREAM_RATE);
        HRESULT hr = player.Run();
        if (FAILED(hr)) {
            return Fail("cannot play", hr);
        }
        if (!StartRecorders(player, 1, 1, &recorders)) {
            return Fail("the recorder did not start");
        }
    }
    // The recorder notices that its writer has gone.
    Sleep(dv_bench::STREAM_MARGIN_SECONDS * 1000);
    dv_test::Report("idle no-player");
    Sleep(static_cast<DWORD>(nSeconds) * 1000);
    dv_test::Report("done no-player");
    // The measuring script reads every process's CPU time when it sees the "done"; the
    // recorder, still waiting for its sample, is then ended.
    Sleep(500);
    return 0;
}

// Three values in ns, less llLess, as "a b c" in ms.
std::string Milliseconds(const long long* pValues, long long llLess) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", (pValues[0] - llLess) / 1e6,
                  (pValues[1] - llLess) / 1e6, (pValues[2] - llLess) / 1e6);
    return text;
}

int RunPosition(int nSeconds, int nBufferMs) {
    if (nSeconds <= 0 || nBufferMs <= 0 || nBufferMs > 1000) {
        return Fail("the seconds must be positive and the buffer 1 to 1000 ms");
    }
    const LONG cbBuffer =
        static_cast<LONG>(dv_bench::STREAM_RATE / 1000 * nBufferMs) * dv_bench::STREAM_FRAME_BYTES;
    const int n = nSeconds * 1000 / nBufferMs;
    std::string result;
    long long llOrigin = 0;
    {
        Player player(dv_bench::STREAM_RATE, true);
        HRESULT hr = player.Run();
        if (FAILED(hr)) {
            return Fail("cannot play", hr);
        }
        dv_test::ChildProcess child("filter_bench",
                                    {L"capture", L"position", Bytes(n, cbBuffer), L"-"});
        if (!player.WaitForCapture(child)) {
            return Fail("no capture");
        }
        // The sink holds each buffer until it falls due: the queue paces itself.
        player.Pin()->Push({BenchSample::Timed, cbBuffer}, n);
        result = child.ReadLine(RESULT_LIMIT_MS + static_cast<DWORD>(nSeconds) * 1000);
        llOrigin = player.Pin()->TimedOriginNs();
    }
    long long values[12] = {};
    char szVerdict[16] = {};
    if (llOrigin == 0 ||
        std::sscanf(
            result.c_str(), "%lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %15s",
            &values[0], &values[1], &values[2], &values[3], &values[4], &values[5], &values[6],
            &values[7], &values[8], &values[9], &values[10], &values[11], szVerdict) != 13 ||
        std::strcmp(szVerdict, "right") != 0) {
        return Fail("the recorder did not get the whole stream, or the player had no clock: " +
                    result);
    }
    std::printf("first frame delay ms (p50 p99 max) %s\n", Milliseconds(values, llOrigin).c_str());
    std::printf("last frame delay ms (p50 p99 max) %s\n",
                Milliseconds(values + 3, llOrigin).c_str());
    std::printf("sample time ahead of the clock ms (min p50 max) %s\n",
                Milliseconds(values + 6, 0).c_str());
    std::printf("recorder samples ms (min p50 max) %s\n", Milliseconds(values + 9, 0).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int code = 1;
    if (argc == 3 && std::strcmp(argv[1], "latency") == 0) {
        code = RunLatency(std::atoi(argv[2]));
    } else if (argc == 3 && std::strcmp(argv[1], "throughput") == 0) {
        code = RunThroughput(std::atoi(argv[2]));
    } else if (argc == 4 && std::strcmp(argv[1], "stream") == 0) {
        code = RunStream(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (argc == 3 && std::strcmp(argv[1], "stream-idle") == 0) {
        code = RunStreamIdle(std::atoi(argv[2]));
    } else if (argc == 4 && std::strcmp(argv[1], "position") == 0) {
        code = RunPosition(std::atoi(argv[2]), std::atoi(argv[3]));
    } else if (argc == 5 && std::strcmp(argv[1], "capture") == 0) {
        code = RunCapture(CaptureRun(argv[2]), std::atoll(argv[3]), Widen(argv[4]));
    } else if (argc == 3 && std::strcmp(argv[1], "pipe-reader") == 0) {
        code = dv_bench::RunPipeHandOffReader(std::atoi(argv[2]));
    } else {
        std::fprintf(stderr, "usage: filter_bench latency|throughput <count>, stream <seconds> "
                             "<recorders>, stream-idle <seconds>, position <seconds> <buffer "
                             "ms>\n");
    }
    CoUninitialize();
    return code;
}
