// The player's upstream filter in the filter benchmarks: a push source with one output pin that
// delivers what the benchmark queues: probes, 10 ms samples stamped with the shared clock just
// before the sink's Receive, or samples of the counting pattern, each of which waits for a
// credit from the capture side first, since the channel itself never holds a writer back.
#pragma once

#include "baseclasses/CMediaType.h"
#include "baseclasses/CSource.h"
#include "baseclasses/CSourceStream.h"

#include <condition_variable>
#include <deque>
#include <mutex>

enum class BenchSample { Probe, Stamped, Counting };

class CBenchPushPin : public CSourceStream {
public:
    CBenchPushPin(HRESULT* phr, CSource* pFilter);

    // The one type the pin offers, and the credits counting samples wait for; before connecting.
    void Offer(const CMediaType& mt);
    void UseCredits(HANDLE hCredits) { m_hCredits = hCredits; }

    void Push(BenchSample kind, LONG lLength, int nCount = 1);
    // Waits until n samples have gone downstream (their Receive has returned).
    bool WaitForDelivered(size_t n, DWORD dwMs);
    // The shared clock when the first counting sample went downstream; 0 before.
    long long FirstCountingNs();
    // A counting sample got no credit in time and was not sent.
    bool MissedCredit();

    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    // Before a counting sample goes downstream: false when no credit came in time.
    bool TakeCredit();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    CMediaType m_mtOffered;
    std::deque<BenchSample> m_kinds;
    std::deque<LONG> m_lengths;
    size_t m_cDelivered = 0;
    bool m_bStopping = false;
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
