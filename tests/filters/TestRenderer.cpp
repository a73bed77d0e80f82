/*
 * Accepts PCM audio and logs each rendered sample's times and first byte instead of playing it.
 * Rendering may happen on a streaming thread while the test thread queries, so one mutex guards
 * the log and the first-sample counter.
 */
#include "TestRenderer.h"

#include <chrono>

CTestRenderer::CTestRenderer(HRESULT* phr)
    : CBaseRenderer(CLSID_TestRenderer, NAME("test renderer"), nullptr, phr) {}

HRESULT CTestRenderer::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // The rate is not checked.
    if (*pmt->Type() != MEDIATYPE_Audio || *pmt->Subtype() != MEDIASUBTYPE_PCM ||
        *pmt->FormatType() != FORMAT_WaveFormatEx || pmt->FormatLength() < sizeof(WAVEFORMATEX)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CTestRenderer::SetMediaType(const CMediaType*) {
    // Lets a test refuse a type that CheckMediaType has passed.
    return m_hrSetMediaType;
}

HRESULT CTestRenderer::DoRenderSample(IMediaSample* pSample) {
    // Times of -1 remain if GetTime supplies none.
    RenderedSample rendered{-1, -1, 0};
    pSample->GetTime(&rendered.rtStart, &rendered.rtStop);
    BYTE* pData = nullptr;
    if (SUCCEEDED(pSample->GetPointer(&pData)) && pSample->GetActualDataLength() > 0) {
        rendered.firstByte = pData[0];
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.push_back(rendered);
    m_rendered.notify_all();
    return S_OK;
}

void CTestRenderer::OnReceiveFirstSample(IMediaSample*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_iFirstSamples;
}

bool CTestRenderer::WaitForRendered(size_t count, DWORD dwMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The log is never cleared, so count is a total over all runs; a later run must add what was
    // there before.
    return m_rendered.wait_for(lock, std::chrono::milliseconds(dwMs),
                               [&] { return m_samples.size() >= count; });
}

std::vector<RenderedSample> CTestRenderer::Rendered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

int CTestRenderer::FirstSamplesSeen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iFirstSamples;
}
