// The capture side's renderer in the filter benchmarks. Its Receive reads the shared clock
// first thing; it renders each sample as it comes, whatever its time (an unclocked graph renders
// at once anyway). It says "ready" on its standard output at the first probe, then takes what it
// expects: stamped samples, whose delay from their stamp it keeps, or samples of the counting
// pattern, which it checks and counts by their bytes, giving one credit back to the player for
// each player's packet of them (when there are credits): the source hands a packet on in
// samples of its own size. In a position run it keeps, for each sample, when its first and
// last frames came against the time each frame was due from the player, how far the sample's
// time lies ahead of its graph's stream time, and its length. It wakes the thread that waits for
// it once, when the last of it has come.
#pragma once

#include "baseclasses/CBaseRenderer.h"
#include "baseclasses/CRendererInputPin.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// A stream run's samples are counting ones, like a throughput run's, but earn no credits; a
// position run's are counting ones with times, in a clocked graph.
enum class BenchRun { Latency, Throughput, Stream, Position };

class CBenchRenderer : public CBaseRenderer {
public:
    // llExpected: stamped samples in a latency run, bytes in the others. cbPerCredit: the bytes
    // of the player's packet, each worth a credit.
    CBenchRenderer(BenchRun run, long long llExpected, HANDLE hCredits, LONG cbPerCredit,
                   HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* pStartTime,
                                REFERENCE_TIME* pEndTime) override;

    // Waits until all that is expected has come.
    bool WaitForAll(DWORD dwMs);
    // Latency: "p50 p99 max" in microseconds. Throughput and stream: "<bytes> <ns of the last
    // arrival> right|damaged". Position: in ns, "<first frame p50 p99 max> <last frame p50 p99
    // max> <ahead min p50 max> <length min p50 max> right|damaged", where a frame's figure is
    // its arrival less the time it was due counted from the player's origin (which the player
    // knows and subtracts), and ahead is the sample's start less its graph's stream time at
    // arrival.
    std::string Result();
    IPin* Pin() { return static_cast<CRendererInputPin*>(GetPin(0)); }

private:
    void TakeStamped(const BYTE* pData, LONG cb);
    void TakeCounting(IMediaSample* pSample, const BYTE* pData, LONG cb);
    // Under m_mutex: a sample's frames against their due times, and its time against the clock.
    void KeepPositionLocked(IMediaSample* pSample, ULONG ulFirstFrame, LONG cb);
    // Under m_mutex: one more stamped sample or cb more bytes taken.
    void CountTakenLocked(long long llTaken);
    bool HasAllLocked() const { return m_llTaken >= m_llExpected; }

    const BenchRun m_run;
    const long long m_llExpected;
    const HANDLE m_hCredits;
    const LONG m_cbPerCredit;
    // The streaming thread's own: the bytes taken since the last credit given back.
    long long m_llUncredited = 0;
    // The streaming thread's own: the arrival on the shared clock and on the graph's stream time.
    long long m_llArrival = 0;
    REFERENCE_TIME m_rtArrivalStream = 0;
    bool m_bArrivalTimed = false;
    bool m_bSawProbe = false;
    ULONG m_ulNextWord = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    long long m_llTaken = 0;
    std::vector<long long> m_delays;
    long long m_llBytes = 0;
    long long m_llLastArrival = 0;
    bool m_bDamaged = false;
    // Position runs, in ns.
    std::vector<long long> m_firstFrames;
    std::vector<long long> m_lastFrames;
    std::vector<long long> m_ahead;
    std::vector<long long> m_lengths;
};
