/*
 * Takes the samples that reach the end of the capture graph and turns them into one line of
 * figures. On the streaming thread, Receive notes the arrival and the base class then calls
 * DoRenderSample, which sorts probes from stamped and counting samples and files what it measures
 * under m_mutex. Another thread blocks in WaitForAll and then reads the figures through Result,
 * which takes the same mutex because samples may still be coming.
 */
#include "bench/filters/CBenchRenderer.h"

#include "bench/filters/CountingPattern.h"
#include "bench/support/BenchClock.h"
#include "bench/support/StreamPace.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// {5B2E7D93-1A4C-4F86-B0D2-8C3E6F1A7B49}
const GUID CLSID_BenchRenderer = {
    0x5b2e7d93, 0x1a4c, 0x4f86, {0xb0, 0xd2, 0x8c, 0x3e, 0x6f, 0x1a, 0x7b, 0x49}};

// A counting word is a frame of the position run's stream.
static_assert(dv_bench::STREAM_FRAME_BYTES == 4, "one counting word a frame");

// Multiplies before dividing to keep the fraction: at 48 kHz frame 480 is due at 10000000 ns. A
// 32-bit frame number times 10^9 still fits in 64 bits.
long long FrameDueNs(unsigned long long ullFrame) {
    return static_cast<long long>(ullFrame * 1000000000ULL / dv_bench::STREAM_RATE);
}

// "min p50 max" or "p50 p99 max" of values, which it sorts.
std::string Spread(std::vector<long long>& values, bool bFromMin) {
    // Still three fields, so that the player's scan of the position line finds all its numbers
    // even when no sample had a time.
    if (values.empty()) {
        return "0 0 0";
    }
    std::sort(values.begin(), values.end());
    return std::to_string(bFromMin ? values.front() : dv_bench::PercentileOf(values, 50)) + " " +
           std::to_string(dv_bench::PercentileOf(values, bFromMin ? 50 : 99)) + " " +
           std::to_string(values.back());
}

} // namespace

CBenchRenderer::CBenchRenderer(BenchRun run, long long llExpected, HANDLE hCredits,
                               LONG cbPerCredit, HRESULT* phr)
    : CBaseRenderer(CLSID_BenchRenderer, NAME("bench renderer"), nullptr, phr), m_run(run),
      m_llExpected(llExpected), m_hCredits(hCredits), m_cbPerCredit(cbPerCredit) {
    // Room for every expected delay now, so that storing them does not reallocate while delays are
    // being measured.
    if (run == BenchRun::Latency) {
        m_delays.reserve(static_cast<size_t>(llExpected));
    }
}

HRESULT CBenchRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return *pmt->Type() == MEDIATYPE_Audio && *pmt->FormatType() == FORMAT_WaveFormatEx
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// The time is read before the base class runs, since DoRenderSample is called from within its
// Receive and needs m_llArrival.
HRESULT CBenchRenderer::Receive(IMediaSample* pSample) {
    m_llArrival = dv_bench::NowNs();
    REFERENCE_TIME rtNow = 0;
    m_bArrivalTimed =
        m_run == BenchRun::Position && m_pClock != nullptr && SUCCEEDED(m_pClock->GetTime(&rtNow));
    // Means something only when m_bArrivalTimed is set; otherwise rtNow is still 0.
    m_rtArrivalStream = rtNow - m_tStart;
    return CBaseRenderer::Receive(pSample);
}

// S_OK tells the base class to draw at once instead of waiting on the clock for the start time, so
// a clocked graph does not hold samples back either.
HRESULT CBenchRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    return S_OK;
}

HRESULT CBenchRenderer::DoRenderSample(IMediaSample* pSample) {
    BYTE* pData = nullptr;
    const LONG cb = pSample->GetActualDataLength();
    if (FAILED(pSample->GetPointer(&pData)) || cb <= 0) {
        return S_OK;
    }
    // Probes are neither counted nor checked, so however many come, the pattern still starts at
    // word 0. "ready" goes out once only: the player takes the next line it reads as the result.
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
        TakeCounting(pSample, pData, cb);
    }
    return S_OK;
}

void CBenchRenderer::TakeStamped(const BYTE* pData, LONG cb) {
    long long llStamp = 0;
    // A sample too short for a stamp copies nothing, leaves llStamp at 0 and is dropped below.
    std::memcpy(&llStamp, pData, cb >= 8 ? sizeof llStamp : 0);
    // A card set to play silence while idle fills the gaps between stamped samples with zeros:
    // no sample of the player's, so no delay to count.
    if (llStamp == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delays.push_back(m_llArrival - llStamp);
    CountTakenLocked(1);
}

void CBenchRenderer::TakeCounting(IMediaSample* pSample, const BYTE* pData, LONG cb) {
    // Kept because CheckCounting moves m_ulNextWord on. With one word a frame, it is also the
    // number of the sample's first frame.
    const ULONG ulFirstWord = m_ulNextWord;
    const bool bRight = CheckCounting(pData, cb, &m_ulNextWord);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once set it stays set: one bad sample spoils the verdict of the whole run.
        m_bDamaged |= !bRight;
        m_llBytes += cb;
        m_llLastArrival = m_llArrival;
        if (m_run == BenchRun::Position) {
            KeepPositionLocked(pSample, ulFirstWord, cb);
        }
        CountTakenLocked(cb);
    }
    if (m_hCredits == nullptr || m_cbPerCredit <= 0) {
        return;
    }
    // The remainder carries over between samples: at 1000 bytes a credit, two samples of 600 give
    // one credit and leave 200.
    for (m_llUncredited += cb; m_llUncredited >= m_cbPerCredit; m_llUncredited -= m_cbPerCredit) {
        ReleaseSemaphore(m_hCredits, 1, nullptr);
    }
}

// For 1920 bytes from word 480 on, at 48 kHz, the first frame (480) was due at 10000000 ns and the
// last (959) at 19979166 ns; each is taken from the same arrival.
void CBenchRenderer::KeepPositionLocked(IMediaSample* pSample, ULONG ulFirstFrame, LONG cb) {
    const unsigned long long ullFrames =
        static_cast<unsigned long long>(cb) / dv_bench::STREAM_FRAME_BYTES;
    m_firstFrames.push_back(m_llArrival - FrameDueNs(ulFirstFrame));
    m_lastFrames.push_back(m_llArrival - FrameDueNs(ulFirstFrame + ullFrames - 1));
    m_lengths.push_back(FrameDueNs(ullFrames));
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    // Samples without a time are left out, so m_ahead can be shorter than the other lists.
    if (m_bArrivalTimed && SUCCEEDED(pSample->GetTime(&rtStart, &rtStop))) {
        // From units of 100 ns to ns.
        m_ahead.push_back((rtStart - m_rtArrivalStream) * 100);
    }
}

void CBenchRenderer::CountTakenLocked(long long llTaken) {
    // The main thread waits for the last sample only: waking it for each one would add a
    // wake-up per sample to what the benchmark measures.
    const bool bHadAll = HasAllLocked();
    // Counts in the unit of m_llExpected: 1 for a stamped sample, bytes for counting ones.
    m_llTaken += llTaken;
    if (!bHadAll && HasAllLocked()) {
        m_changed.notify_all();
    }
}

// The condition is tested before any waiting, so samples that all came earlier return true at
// once. After a time-out, Result still gives what has come so far.
bool CBenchRenderer::WaitForAll(DWORD dwMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                              [&] { return HasAllLocked(); });
}

std::string CBenchRenderer::Result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_run == BenchRun::Latency) {
        return m_delays.empty() ? std::string("none") : dv_bench::Percentiles(m_delays);
    }
    const std::string verdict = m_bDamaged ? " damaged" : " right";
    if (m_run == BenchRun::Position) {
        // The player reads these twelve numbers and the verdict by position, so their order must
        // match its scan.
        return Spread(m_firstFrames, false) + " " + Spread(m_lastFrames, false) + " " +
               Spread(m_ahead, true) + " " + Spread(m_lengths, true) + verdict;
    }
    return std::to_string(m_llBytes) + " " + std::to_string(m_llLastArrival) + verdict;
}
