/*
 * Measures and checks samples on the streaming thread while another thread waits for the outcome.
 * Receive notes the arrival time, and DoRenderSample then drops probes and hands the rest to the
 * latency or the counting path. Both paths update their totals and m_nTaken under m_mutex and wake
 * WaitForAll; Result reads the totals under the same mutex and is complete only once WaitForAll
 * has returned true.
 */
#include "bench/filters/CBenchRenderer.h"

#include "bench/filters/CountingPattern.h"
#include "bench/support/BenchClock.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstring>

namespace {

// {5B2E7D93-1A4C-4F86-B0D2-8C3E6F1A7B49}
const GUID CLSID_BenchRenderer = {
    0x5b2e7d93, 0x1a4c, 0x4f86, {0xb0, 0xd2, 0x8c, 0x3e, 0x6f, 0x1a, 0x7b, 0x49}};

} // namespace

CBenchRenderer::CBenchRenderer(BenchRun run, int nExpected, HANDLE hCredits, HRESULT* phr)
    : CBaseRenderer(CLSID_BenchRenderer, NAME("bench renderer"), nullptr, phr), m_run(run),
      m_nExpected(nExpected), m_hCredits(hCredits) {
    // Room for every expected delay up front, so that no reallocation falls into the measured run.
    m_delays.reserve(static_cast<size_t>(nExpected));
}

HRESULT CBenchRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return *pmt->Type() == MEDIATYPE_Audio && *pmt->FormatType() == FORMAT_WaveFormatEx
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBenchRenderer::Receive(IMediaSample* pSample) {
    // Read before the base class does its own work, which would otherwise count as delay.
    m_llArrival = dv_bench::NowNs();
    return CBaseRenderer::Receive(pSample);
}

HRESULT CBenchRenderer::DoRenderSample(IMediaSample* pSample) {
    BYTE* pData = nullptr;
    const LONG cb = pSample->GetActualDataLength();
    if (FAILED(pSample->GetPointer(&pData)) || cb <= 0) {
        return S_OK;
    }
    // Tested before the run's kind, because the player may send more probes before it reads
    // "ready"; in a counting run their bytes would pass for damage.
    if (IsProbe(pData, cb)) {
        if (!m_bSawProbe) {
            m_bSawProbe = true;
            dv_test::Report("ready");
        }
        return S_OK;
    }
    if (m_run == BenchRun::Latency) {
        TakeStamped(pData, cb);
    } else {
        TakeCounting(pData, cb);
    }
    return S_OK;
}

void CBenchRenderer::TakeStamped(const BYTE* pData, LONG cb) {
    long long llStamp = 0;
    // A sample too short for a stamp copies nothing, so llStamp stays 0 and the sample is skipped
    // below.
    std::memcpy(&llStamp, pData, cb >= 8 ? sizeof llStamp : 0);
    // A card set to play silence while idle fills the gaps between stamped samples with zeros:
    // no sample of the player's, so no delay to count.
    if (llStamp == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delays.push_back(m_llArrival - llStamp);
    ++m_nTaken;
    m_changed.notify_all();
}

void CBenchRenderer::TakeCounting(const BYTE* pData, LONG cb) {
    // Compared outside the lock, as only this thread uses m_ulNextWord. After a lost sample of
    // 1920 bytes the later words are all 480 ahead of the expected ones, and m_bDamaged, once set,
    // stays set.
    const bool bRight = CheckCounting(pData, cb, &m_ulNextWord);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDamaged |= !bRight;
        m_llBytes += cb;
        m_llLastArrival = m_llArrival;
        ++m_nTaken;
        m_changed.notify_all();
    }
    // Given back only after the check, so a packet still being checked counts as in flight.
    if (m_hCredits != nullptr) {
        ReleaseSemaphore(m_hCredits, 1, nullptr);
    }
}

bool CBenchRenderer::WaitForAll(DWORD dwMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once if the samples have already come, and false if the time runs out first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                              [&] { return m_nTaken >= m_nExpected; });
}

std::string CBenchRenderer::Result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_run == BenchRun::Latency) {
        return m_delays.empty() ? std::string("none") : dv_bench::Percentiles(m_delays);
    }
    // Ten undamaged packets of 176400 bytes give "1764000 <ns> right".
    return std::to_string(m_llBytes) + " " + std::to_string(m_llLastArrival) +
           (m_bDamaged ? " damaged" : " right");
}
