// The capture side's renderer in the filter benchmarks. Its Receive reads the shared clock
// first thing; it renders at once (the benchmark graphs have no clock). It says "ready" on its
// standard output at the first probe, then takes nExpected samples: stamped ones, whose delay
// from their stamp it keeps, or counting ones, which it checks and counts, giving one credit
// back to the player for each (when there are credits).
#pragma once

#include "baseclasses/CBaseRenderer.h"
#include "baseclasses/CRendererInputPin.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A stream run's samples are counting ones, like a throughput run's, but earn no credits.
enum class BenchRun { Latency, Throughput, Stream };

class CBenchRenderer : public CBaseRenderer {
public:
    CBenchRenderer(BenchRun run, int nExpected, HANDLE hCredits, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;

    // Waits until nExpected samples have come.
    bool WaitForAll(DWORD dwMs);
    // Latency: "p50 p99 max" in microseconds. Throughput: "<bytes> <ns of the last arrival>
    // right|damaged".
    std::string Result();
    IPin* Pin() { return static_cast<CRendererInputPin*>(GetPin(0)); }

private:
    void TakeStamped(const BYTE* pData, LONG cb);
    void TakeCounting(const BYTE* pData, LONG cb);

    const BenchRun m_run;
    const int m_nExpected;
    const HANDLE m_hCredits;
    // The streaming thread's own.
    long long m_llArrival = 0;
    bool m_bSawProbe = false;
    ULONG m_ulNextWord = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nTaken = 0;
    std::vector<long long> m_delays;
    long long m_llBytes = 0;
    long long m_llLastArrival = 0;
    bool m_bDamaged = false;
};
