// The player's upstream filter in the filter benchmarks: a push source with one output pin that
// delivers what the benchmark queues: probes, 10 ms samples stamped with the shared clock just
// before the sink's Receive, samples of the counting pattern, each of which waits for a credit
// from the capture side first (when there are credits), since the channel itself never holds a
// writer back, or timed samples: the counting pattern with sample times one after another from
// just ahead of the stream time of the first, which a clocked sink renders when they fall due,
// as a player's buffers are.
#pragma once

#include "baseclasses/CMediaType.h"
#include "baseclasses/CSource.h"
#include "tests/support/CQueuedPushPin.h"

enum class BenchSample { Probe, Stamped, Counting, Timed };

struct BenchItem {
    BenchSample kind;
    LONG lLength;
};

class CBenchPushPin : public CQueuedPushPin<BenchItem> {
public:
    CBenchPushPin(HRESULT* phr, CSource* pFilter);

    // The credits counting samples wait for; before connecting.
    void UseCredits(HANDLE hCredits) { m_hCredits = hCredits; }

    // The shared clock when the first counting sample went downstream; 0 before.
    long long FirstCountingNs();
    // A counting sample got no credit in time and was not sent.
    bool MissedCredit();
    // The shared clock (NowNs) when the player's position passes the first timed sample's
    // start; 0 before it is sent, or when the graph has no clock.
    long long TimedOriginNs();

    // Only the offered type.
    HRESULT CheckMediaType(const CMediaType* pmt) override;

protected:
    HRESULT FillFrom(const BenchItem& item, IMediaSample* pSample) override;
    // A counting sample waits for its credit; a stamped one is stamped at the last moment.
    HRESULT Send(IMediaSample* pSample) override;

private:
    // Before a counting sample goes downstream: false when no credit came in time.
    bool TakeCredit();
    // Sets the times of a timed sample of cb bytes; false when the graph has no clock.
    bool SetNextTimes(IMediaSample* pSample, LONG cb);

    bool m_bMissedCredit = false;
    long long m_llFirstCounting = 0;
    long long m_llTimedOrigin = 0;
    HANDLE m_hCredits = nullptr;
    // The streaming thread's own: the next counting word, what it filled last.
    ULONG m_ulNextWord = 0;
    BenchSample m_filled = BenchSample::Probe;
    REFERENCE_TIME m_rtNextTimed = -1; // none sent yet
};

class CBenchPushSource : public CSource {
public:
    explicit CBenchPushSource(HRESULT* phr);
    CBenchPushPin* Pin() const { return m_pPin; }

    // While the graph runs, on its streaming thread: the stream time now, and the shared clock
    // (NowNs) when the stream reaches rtStream; false without a clock. The clock and the start
    // time are set before the run begins and stay while it runs.
    bool StreamTimeNow(REFERENCE_TIME* prt);
    bool StreamTimeToNs(REFERENCE_TIME rtStream, long long* pllNs);

private:
    CBenchPushPin* m_pPin;
};
