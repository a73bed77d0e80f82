#include "bench/filters/CBenchPushSource.h"

#include "bench/filters/CountingPattern.h"
#include "bench/support/BenchClock.h"
#include "bench/support/StreamPace.h"

#include <algorithm>
#include <cstring>

namespace {

// {3C8E5A41-9D27-4B6F-8E13-7A2D4C9B1E05}
const GUID CLSID_BenchPushSource = {
    0x3c8e5a41, 0x9d27, 0x4b6f, {0x8e, 0x13, 0x7a, 0x2d, 0x4c, 0x9b, 0x1e, 0x05}};

// One second of the position run's 48 kHz 16-bit stereo, the largest sample the benchmarks send
// (the throughput run's second of 44.1 kHz is smaller).
constexpr LONG BUFFER_BYTES =
    static_cast<LONG>(dv_bench::STREAM_RATE) * dv_bench::STREAM_FRAME_BYTES;
// A queue the benchmark forgot to end, or a capture side that stopped crediting, must not keep
// the streaming thread for ever.
constexpr DWORD IDLE_LIMIT_MS = 60000;
constexpr DWORD CREDIT_LIMIT_MS = 20000;
// How far ahead of the stream time the first timed sample starts, as a player's first buffer
// does: far enough that it is not already late when the sink gets it.
constexpr REFERENCE_TIME TIMED_LEAD = 50 * 10000;
constexpr REFERENCE_TIME TIMED_BYTES_PER_SECOND =
    dv_bench::STREAM_RATE * dv_bench::STREAM_FRAME_BYTES;
constexpr REFERENCE_TIME REFERENCE_TIME_PER_SECOND = 10000000;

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

long long CBenchPushPin::TimedOriginNs() {
    const auto lock = Lock();
    return m_llTimedOrigin;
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
    case BenchSample::Timed:
        FillCounting(pData, lLength, &m_ulNextWord);
        break;
    }
    pSample->SetActualDataLength(lLength);
    if (m_filled != BenchSample::Timed) {
        pSample->SetTime(nullptr, nullptr);
        return S_OK;
    }
    return SetNextTimes(pSample, lLength) ? S_OK : E_UNEXPECTED;
}

bool CBenchPushPin::SetNextTimes(IMediaSample* pSample, LONG cb) {
    auto* pSource = static_cast<CBenchPushSource*>(m_pFilter);
    if (m_rtNextTimed < 0) {
        long long llOrigin = 0;
        if (!pSource->StreamTimeNow(&m_rtNextTimed) ||
            !pSource->StreamTimeToNs(m_rtNextTimed += TIMED_LEAD, &llOrigin)) {
            m_rtNextTimed = -1;
            return false;
        }
        const auto lock = Lock();
        m_llTimedOrigin = llOrigin;
    }
    REFERENCE_TIME rtStart = m_rtNextTimed;
    m_rtNextTimed += cb * REFERENCE_TIME_PER_SECOND / TIMED_BYTES_PER_SECOND;
    return SUCCEEDED(pSample->SetTime(&rtStart, &m_rtNextTimed));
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

bool CBenchPushSource::StreamTimeNow(REFERENCE_TIME* prt) {
    REFERENCE_TIME rtNow = 0;
    if (m_pClock == nullptr || FAILED(m_pClock->GetTime(&rtNow))) {
        return false;
    }
    *prt = rtNow - m_tStart;
    return true;
}

bool CBenchPushSource::StreamTimeToNs(REFERENCE_TIME rtStream, long long* pllNs) {
    if (m_pClock == nullptr) {
        return false;
    }
    *pllNs = (m_tStart + rtStream) * 100 + dv_bench::ClockOffsetNs(m_pClock);
    return true;
}
