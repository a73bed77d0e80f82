// The player's upstream filter in the filter benchmarks: a push source with one output pin that
// delivers what the benchmark queues: probes, 10 ms samples stamped with the shared clock just
// before the sink's Receive, or samples of the counting pattern, each of which waits for a
// credit from the capture side first, since the channel itself never holds a writer back.
#pragma once

#include "baseclasses/CMediaType.h"
#include "baseclasses/CSource.h"
#include "tests/support/CQueuedPushPin.h"

enum class BenchSample { Probe, Stamped, Counting };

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

    // Only the offered type.
    HRESULT CheckMediaType(const CMediaType* pmt) override;

protected:
    HRESULT FillFrom(const BenchItem& item, IMediaSample* pSample) override;
    // A counting sample waits for its credit; a stamped one is stamped at the last moment.
    HRESULT Send(IMediaSample* pSample) override;

private:
    // Before a counting sample goes downstream: false when no credit came in time.
    bool TakeCredit();

    bool m_bMissedCredit = false;
    long long m_llFirstCounting = 0;
    HANDLE m_hCredits = nullptr;
    // The streaming thread's own: the next counting word, what it filled last.
    ULONG m_ulNextWord = 0;
    BenchSample m_filled = BenchSample::Probe;
};

class CBenchPushSource : public CSource {
public:
    explicit CBenchPushSource(HRESULT* phr);
    CBenchPushPin* Pin() const { return m_pPin; }

private:
    CBenchPushPin* m_pPin;
};
