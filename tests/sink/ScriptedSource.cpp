#include "tests/sink/ScriptedSource.h"

#include "tests/channel/PacketPattern.h"

#include <algorithm>
#include <chrono>

namespace {

// A queue the test forgot to end must not keep the streaming thread for ever.
constexpr auto IDLE_LIMIT = std::chrono::seconds(30);

} // namespace

CMediaType PcmType(DWORD nSamplesPerSec, WORD nChannels, WORD wBitsPerSample) {
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = nChannels;
    wfx.nSamplesPerSec = nSamplesPerSec;
    wfx.wBitsPerSample = wBitsPerSample;
    wfx.nBlockAlign = static_cast<WORD>(nChannels * wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = nSamplesPerSec * wfx.nBlockAlign;
    mt.SetSampleSize(wfx.nBlockAlign);
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
    return mt;
}

ScriptedSample Untimed(LONG lLength, int iSeed) {
    ScriptedSample sample;
    sample.lLength = lLength;
    sample.iSeed = iSeed;
    return sample;
}

CScriptedPin::CScriptedPin(HRESULT* phr, CSource* pFilter)
    : CSourceStream(NAME("scripted pin"), phr, pFilter, L"Out") {}

void CScriptedPin::Offer(const CMediaType& mt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mtOffered = mt;
}

void CScriptedPin::Push(const ScriptedSample& sample) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(sample);
    m_changed.notify_all();
}

bool CScriptedPin::WaitForDelivered(size_t n, DWORD dwMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                              [&] { return m_results.size() >= n; });
}

size_t CScriptedPin::Started() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cStarted;
}

std::vector<HRESULT> CScriptedPin::Results() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_results;
}

HRESULT CScriptedPin::GetMediaType(int iPosition, CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (iPosition > 0 || !m_mtOffered.IsValid()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return pmt->Set(m_mtOffered);
}

HRESULT CScriptedPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return S_OK;
}

HRESULT CScriptedPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 2);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, SCRIPTED_BUFFER_BYTES);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < SCRIPTED_BUFFER_BYTES ? E_FAIL : S_OK;
}

HRESULT CScriptedPin::FillBuffer(IMediaSample* pSample) {
    ScriptedSample next;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, IDLE_LIMIT,
                                [&] { return m_bStopping || !m_queue.empty(); }) ||
            m_bStopping) {
            return S_FALSE;
        }
        next = m_queue.front();
        m_queue.pop_front();
    }
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    for (LONG i = 0; i < next.lLength; ++i) {
        pData[i] = PatternByte(next.iSeed, static_cast<UINT>(i));
    }
    pSample->SetActualDataLength(next.lLength);
    REFERENCE_TIME rtStart = next.rtStart;
    REFERENCE_TIME rtStop = next.rtStop;
    if (next.timing == SampleTiming::None) {
        pSample->SetTime(nullptr, nullptr);
    } else {
        pSample->SetTime(&rtStart, next.timing == SampleTiming::StartAndStop ? &rtStop : nullptr);
    }
    pSample->SetSyncPoint(next.bSyncPoint);
    pSample->SetDiscontinuity(next.bDiscontinuity);
    pSample->SetPreroll(next.bPreroll);
    if (next.pCarried) {
        pSample->SetMediaType(const_cast<CMediaType*>(next.pCarried.get()));
    }
    return S_OK;
}

HRESULT CScriptedPin::Deliver(IMediaSample* pSample) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_cStarted;
    }
    const HRESULT hr = CSourceStream::Deliver(pSample);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results.push_back(hr);
    m_changed.notify_all();
    return S_OK;
}

HRESULT CScriptedPin::Active() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = false;
    }
    return CSourceStream::Active();
}

HRESULT CScriptedPin::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_changed.notify_all();
    }
    return CSourceStream::Inactive();
}

CScriptedSource::CScriptedSource(HRESULT* phr)
    : CSource(NAME("scripted source"), nullptr, CLSID_ScriptedSource, phr),
      m_pPin(new CScriptedPin(phr, this)) {}
