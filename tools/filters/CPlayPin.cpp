// The player's output pin: buffers of the audio source, stamped and delivered downstream.
#include "tools/filters/CPlayPin.h"

#include <numeric>

namespace {

// About a tenth of a second per buffer: short enough to follow the clock closely, long enough
// that the card's channel, a few packets deep, does not run dry between them.
constexpr LONG kBuffersPerSecond = 10;
constexpr LONG kBufferCount = 3;

} // namespace

CPlayPin::CPlayPin(HRESULT* phr, CSource* pFilter, CAudioSource* pAudio, bool bLoop,
                   LONGLONG llFrameLimit)
    : CSourceStream(NAME("vacard player pin"), phr, pFilter, L"Out"), m_pAudio(pAudio),
      m_bLoop(bLoop), m_llFrameLimit(llFrameLimit) {
    m_meter.SetFormat(pAudio->Format());
}

HRESULT CPlayPin::GetMediaType(CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    return m_pAudio->Format().ToMediaType(pmt);
}

LONG CPlayPin::BufferBytes() const {
    // The frames of a buffer share no factor with the rate. The period of a whole-hertz tone
    // divides the rate, so a buffer lost on the way always breaks the tone's phase, which the
    // tone check sees; a tenth of a second would often be whole periods.
    const CWaveFormat& format = m_pAudio->Format();
    const LONGLONG llRate = format.Rate();
    LONGLONG llFrames = (llRate + kBuffersPerSecond - 1) / kBuffersPerSecond;
    while (std::gcd(llRate, llFrames) != 1) {
        ++llFrames;
    }
    return static_cast<LONG>(llFrames * format.BlockAlign());
}

HRESULT CPlayPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = wanted.cBuffers > kBufferCount ? wanted.cBuffers : kBufferCount;
    wanted.cbBuffer = wanted.cbBuffer > BufferBytes() ? wanted.cbBuffer : BufferBytes();
    wanted.cbAlign = wanted.cbAlign > 1 ? wanted.cbAlign : 1;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < BufferBytes() ? E_FAIL : S_OK;
}

HRESULT CPlayPin::OnThreadCreate() {
    m_llFrames = 0;
    return m_pAudio->Rewind();
}

HRESULT CPlayPin::ReadFrames(BYTE* pBuffer, LONG cb, LONG* pcbRead) {
    LONG cbDone = 0;
    bool bRewound = false;
    while (cbDone < cb) {
        LONG cbGot = 0;
        const HRESULT hr = m_pAudio->Read(pBuffer + cbDone, cb - cbDone, &cbGot);
        if (FAILED(hr)) {
            return hr;
        }
        if (cbGot > 0) {
            cbDone += cbGot;
            bRewound = false;
            continue;
        }
        // The end: start over, unless starting over gave nothing either.
        if (!m_bLoop || bRewound) {
            break;
        }
        if (FAILED(m_pAudio->Rewind())) {
            return E_FAIL;
        }
        bRewound = true;
    }
    *pcbRead = cbDone;
    return S_OK;
}

HRESULT CPlayPin::FillBuffer(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    const CWaveFormat& format = m_pAudio->Format();
    BYTE* pData = nullptr;
    HRESULT hr = pSample->GetPointer(&pData);
    if (FAILED(hr)) {
        return hr;
    }
    LONG cb = pSample->GetSize() < BufferBytes() ? pSample->GetSize() : BufferBytes();
    const LONGLONG llDone = m_llFrames;
    if (m_llFrameLimit >= 0) {
        const LONGLONG llLeft = (m_llFrameLimit - llDone) * format.BlockAlign();
        cb = llLeft < cb ? static_cast<LONG>(llLeft) : cb;
    }
    cb -= cb % format.BlockAlign();
    LONG cbRead = 0;
    if (cb > 0) {
        hr = ReadFrames(pData, cb, &cbRead);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (cbRead == 0) {
        return S_FALSE;
    }
    const LONGLONG llFrames = llDone + cbRead / format.BlockAlign();
    REFERENCE_TIME rtStart = format.FramesToTime(llDone);
    REFERENCE_TIME rtStop = format.FramesToTime(llFrames);
    pSample->SetTime(&rtStart, &rtStop);
    pSample->SetActualDataLength(cbRead);
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(llDone == 0);
    m_meter.Measure(pData, static_cast<size_t>(cbRead));
    m_llFrames = llFrames;
    return S_OK;
}
