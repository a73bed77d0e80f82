/*
 * Turns queued ScriptedSample records into media samples. On the streaming thread, FillFrom writes
 * a record's bytes and properties into the buffer, Send counts the sample and passes it on, and
 * OnDelivered stores the result. Tests follow along through Started and Results; a count above the
 * number of results means a delivery has not reported back yet.
 */
#include "tests/sink/ScriptedSource.h"

#include "tests/channel/PacketPattern.h"

namespace {

// A queue the test forgot to end must not keep the streaming thread for ever.
constexpr DWORD IDLE_LIMIT_MS = 30000;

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
    // Bytes per frame over all channels: 2 channels of 16 bits give 4, so 44100 Hz yields 176400
    // bytes a second.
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
    : CQueuedPushPin(NAME("scripted pin"), phr, pFilter, SCRIPTED_BUFFER_BYTES, IDLE_LIMIT_MS) {}

size_t CScriptedPin::Started() {
    const auto lock = Lock();
    return m_cStarted;
}

std::vector<HRESULT> CScriptedPin::Results() {
    const auto lock = Lock();
    return m_results;
}

HRESULT CScriptedPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return S_OK;
}

HRESULT CScriptedPin::FillFrom(const ScriptedSample& sample, IMediaSample* pSample) {
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    // The length must fit the buffer of SCRIPTED_BUFFER_BYTES; the loop has no bound of its own.
    for (LONG i = 0; i < sample.lLength; ++i) {
        pData[i] = PatternByte(sample.iSeed, static_cast<UINT>(i));
    }
    pSample->SetActualDataLength(sample.lLength);
    REFERENCE_TIME rtStart = sample.rtStart;
    REFERENCE_TIME rtStop = sample.rtStop;
    // Two null pointers leave the sample without times; a null stop alone gives StartOnly, and
    // rtStop is then ignored.
    if (sample.timing == SampleTiming::None) {
        pSample->SetTime(nullptr, nullptr);
    } else {
        pSample->SetTime(&rtStart, sample.timing == SampleTiming::StartAndStop ? &rtStop : nullptr);
    }
    pSample->SetSyncPoint(sample.bSyncPoint);
    pSample->SetDiscontinuity(sample.bDiscontinuity);
    pSample->SetPreroll(sample.bPreroll);
    if (sample.pCarried) {
        pSample->SetMediaType(const_cast<CMediaType*>(sample.pCarried.get()));
    }
    return S_OK;
}

HRESULT CScriptedPin::Send(IMediaSample* pSample) {
    {
        // Counting before the base Send lets Started include a delivery still blocked in the sink.
        // The lock is dropped first so that Started and Results stay callable meanwhile.
        const auto lock = Lock();
        ++m_cStarted;
    }
    return CQueuedPushPin::Send(pSample);
}

HRESULT CScriptedPin::OnDelivered(HRESULT hrSent) {
    m_results.push_back(hrSent);
    return S_OK;
}

CScriptedSource::CScriptedSource(HRESULT* phr)
    : CSource(NAME("scripted source"), nullptr, CLSID_ScriptedSource, phr),
      m_pPin(new CScriptedPin(phr, this)) {}
