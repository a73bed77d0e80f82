/*
 * Records what a DirectShow graph delivers so that a test on another thread can wait for it and
 * inspect it. The streaming thread enters at Receive, which notes the arrival time, and the base
 * class passes the sample on to DoRenderSample, which stores a copy. The stored samples, byte
 * count, offered rates and end-of-stream count are shared under m_mutex, and each change to them
 * signals m_changed, on which the WaitFor calls sleep.
 */
#include "tests/source/CaptureRenderer.h"

#include "baseclasses/MediaTypeFunctions.h"

#include <chrono>

namespace {

// {8E1F3B52-6C4A-4D8E-9B1F-2A7C5D3E9F01}
const GUID CLSID_CaptureRenderer = {
    0x8e1f3b52, 0x6c4a, 0x4d8e, {0x9b, 0x1f, 0x2a, 0x7c, 0x5d, 0x3e, 0x9f, 0x01}};

// Gives 0 when the format block cannot hold a WAVEFORMATEX, so a captured rate of 0 also covers a
// carried type too short to read.
DWORD RateOf(const AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat < sizeof(WAVEFORMATEX) || mt.pbFormat == nullptr) {
        return 0;
    }
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec;
}

} // namespace

CCaptureRenderer::CCaptureRenderer(HRESULT* phr)
    : CBaseRenderer(CLSID_CaptureRenderer, NAME("capture renderer"), nullptr, phr) {}

HRESULT CCaptureRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (*pmt->Type() != MEDIATYPE_Audio || *pmt->FormatType() != FORMAT_WaveFormatEx ||
        pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Read before our lock: the pin calls SetMediaType under its own.
    const bool bConnected = m_pInputPin != nullptr && m_pInputPin->IsConnected();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bConnected) {
        // Noted before the refusal below, so WaitForOffer also sees formats that are turned down.
        m_offeredRates.push_back(RateOf(*pmt));
        m_changed.notify_all();
        if (m_bRefuseOthers && *pmt != m_mtConnected) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    return S_OK;
}

HRESULT CCaptureRenderer::SetMediaType(const CMediaType* pmt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mtConnected.Set(*pmt);
}

HRESULT CCaptureRenderer::Receive(IMediaSample* pSample) {
    REFERENCE_TIME rtClock = 0;
    m_rtArrival = -1;
    if (m_pClock != nullptr && SUCCEEDED(m_pClock->GetTime(&rtClock))) {
        m_rtArrival = rtClock - m_tStart;
    }
    DWORD dwHoldMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clearing m_dwHoldMs makes the hold a single one: the next sample finds 0 and passes at
        // once.
        if (m_dwHoldMs != 0 && m_samples.size() == m_nHoldAt) {
            dwHoldMs = m_dwHoldMs;
            m_dwHoldMs = 0;
        }
    }
    // Slept outside the lock, so tests can still read and wait meanwhile; the arrival time was
    // taken before and leaves the hold out.
    Sleep(dwHoldMs);
    return CBaseRenderer::Receive(pSample);
}

bool CCaptureRenderer::WaitForStreamTime(REFERENCE_TIME rt, DWORD dwMs) {
    const DWORD dwStart = GetTickCount();
    REFERENCE_TIME rtClock = 0;
    // A graph without a clock counts as not there yet, so the call then runs into its time limit.
    while (m_pClock == nullptr || FAILED(m_pClock->GetTime(&rtClock)) || rtClock - m_tStart < rt) {
        if (GetTickCount() - dwStart > dwMs) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

// With 3 samples stored, HoldUp(2, 50) sets m_nHoldAt to 5: two more pass, and the Receive that
// finds 5 stored sleeps 50 ms. A second call replaces a hold still pending.
void CCaptureRenderer::HoldUp(size_t nth, DWORD dwMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nHoldAt = m_samples.size() + nth;
    m_dwHoldMs = dwMs;
}

HRESULT CCaptureRenderer::DoRenderSample(IMediaSample* pSample) {
    CapturedSample captured{};
    captured.dwTick = GetTickCount();
    captured.rtArrival = m_rtArrival;
    captured.hrTime = pSample->GetTime(&captured.rtStart, &captured.rtStop);
    BYTE* pData = nullptr;
    const LONG cb = pSample->GetActualDataLength();
    if (SUCCEEDED(pSample->GetPointer(&pData)) && cb > 0) {
        // Copied because the allocator reuses the buffer once the sample is released.
        captured.data.assign(pData, pData + cb);
    }
    captured.bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
    AM_MEDIA_TYPE* pmt = nullptr;
    // S_OK means the sample carries a type, which the caller then owns and must free.
    if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr) {
        captured.dwCarriedRate = RateOf(*pmt);
        DeleteMediaType(pmt);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cbSamples += captured.data.size();
    m_samples.push_back(std::move(captured));
    m_changed.notify_all();
    return S_OK;
}

HRESULT CCaptureRenderer::EndOfStream() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_iEndsOfStream;
        m_changed.notify_all();
    }
    return CBaseRenderer::EndOfStream();
}

// The condition is tested under the lock before any sleep and after each wake-up, so something
// that happened before the call counts, and the result is the condition's last value.
template <typename Done> bool CCaptureRenderer::WaitFor(DWORD dwMs, Done done) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwMs), done);
}

bool CCaptureRenderer::WaitForSamples(size_t count, DWORD dwMs) {
    return WaitFor(dwMs, [&] { return m_samples.size() >= count; });
}

bool CCaptureRenderer::WaitForBytes(size_t cb, DWORD dwMs) {
    return WaitFor(dwMs, [&] { return m_cbSamples >= cb; });
}

bool CCaptureRenderer::WaitForEndOfStream(DWORD dwMs) {
    return WaitFor(dwMs, [&] { return m_iEndsOfStream > 0; });
}

bool CCaptureRenderer::WaitForOffer(DWORD dwRate, DWORD dwMs) {
    return WaitFor(dwMs, [&] {
        for (DWORD rate : m_offeredRates) {
            if (rate == dwRate) {
                return true;
            }
        }
        return false;
    });
}

std::vector<CapturedSample> CCaptureRenderer::Samples() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

int CCaptureRenderer::EndsOfStream() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iEndsOfStream;
}
