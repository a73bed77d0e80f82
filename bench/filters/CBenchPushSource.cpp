/*
 * Turns queued items into samples in two steps on the streaming thread. FillFrom writes the bytes
 * and notes the item's kind in m_filled; Send then goes by that kind to wait for a credit or write
 * a stamp before the base class delivers the sample, so each Send must follow the FillFrom of the
 * same sample. What other threads ask about, the first counting time and a missed credit, is read
 * and written under Lock().
 */
#include "bench/filters/CBenchPushSource.h"

#include "bench/filters/CountingPattern.h"
#include "bench/support/BenchClock.h"

#include <algorithm>
#include <cstring>

namespace {

// {3C8E5A41-9D27-4B6F-8E13-7A2D4C9B1E05}
const GUID CLSID_BenchPushSource = {
    0x3c8e5a41, 0x9d27, 0x4b6f, {0x8e, 0x13, 0x7a, 0x2d, 0x4c, 0x9b, 0x1e, 0x05}};

// One second of 44.1 kHz 16-bit stereo, the largest sample the benchmarks send.
constexpr LONG BUFFER_BYTES = 176400;
// A queue the benchmark forgot to end, or a capture side that stopped crediting, must not keep
// the streaming thread for ever.
constexpr DWORD IDLE_LIMIT_MS = 60000;
constexpr DWORD CREDIT_LIMIT_MS = 20000;

} // namespace

CBenchPushPin::CBenchPushPin(HRESULT* phr, CSource* pFilter)
    : CQueuedPushPin(NAME("bench push pin"), phr, pFilter, BUFFER_BYTES, IDLE_LIMIT_MS) {}

long long CBenchPushPin::FirstCountingNs() {
    const auto lock = Lock();
    return m_llFirstCounting;
}

bool CBenchPushPin::MissedCredit() {
    const auto lock = Lock();
    return m_bMissedCredit;
}

HRESULT CBenchPushPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return IsOffered(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBenchPushPin::FillFrom(const BenchItem& item, IMediaSample* pSample) {
    m_filled = item.kind;
    LONG lLength = std::min(item.lLength, BUFFER_BYTES);
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    switch (m_filled) {
    case BenchSample::Probe:
        lLength = PROBE_BYTES;
        std::memset(pData, 0xFF, PROBE_BYTES);
        break;
    case BenchSample::Stamped:
        // The stamp goes in at the last moment, in Send.
        lLength = std::max<LONG>(lLength, sizeof(long long));
        std::memset(pData, 0, static_cast<size_t>(lLength));
        break;
    case BenchSample::Counting:
        // The count runs on across samples: after a first one of 1920 bytes (480 words), the next
        // starts at word 480.
        FillCounting(pData, lLength, &m_ulNextWord);
        break;
    }
    pSample->SetActualDataLength(lLength);
    pSample->SetTime(nullptr, nullptr);
    return S_OK;
}

bool CBenchPushPin::TakeCredit() {
    // The wait is made without the lock, so that FirstCountingNs and MissedCredit are not held up
    // for as long as it lasts.
    if (m_hCredits != nullptr &&
        WaitForSingleObject(m_hCredits, CREDIT_LIMIT_MS) != WAIT_OBJECT_0) {
        const auto lock = Lock();
        m_bMissedCredit = true;
        return false;
    }
    const auto lock = Lock();
    // Taken once, after the first credit, so the wait for it is not part of the measured time; 0
    // means not yet set.
    if (m_llFirstCounting == 0) {
        m_llFirstCounting = dv_bench::NowNs();
    }
    return true;
}

HRESULT CBenchPushPin::Send(IMediaSample* pSample) {
    if (m_filled == BenchSample::Counting && !TakeCredit()) {
        // The sample is dropped, but FillFrom has already moved m_ulNextWord past its words.
        return S_FALSE;
    }
    if (m_filled == BenchSample::Stamped) {
        BYTE* pData = nullptr;
        pSample->GetPointer(&pData);
        const long long llStamp = dv_bench::NowNs();
        std::memcpy(pData, &llStamp, sizeof llStamp);
    }
    return CQueuedPushPin::Send(pSample);
}

CBenchPushSource::CBenchPushSource(HRESULT* phr)
    : CSource(NAME("bench push source"), nullptr, CLSID_BenchPushSource, phr),
      m_pPin(new CBenchPushPin(phr, this)) {}
