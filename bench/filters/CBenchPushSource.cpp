#include "bench/filters/CBenchPushSource.h"

#include "bench/filters/CountingPattern.h"
#include "bench/support/BenchClock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// {3C8E5A41-9D27-4B6F-8E13-7A2D4C9B1E05}
const GUID CLSID_BenchPushSource = {
    0x3c8e5a41, 0x9d27, 0x4b6f, {0x8e, 0x13, 0x7a, 0x2d, 0x4c, 0x9b, 0x1e, 0x05}};

// One second of 44.1 kHz 16-bit stereo, the largest sample the benchmarks send.
constexpr LONG BUFFER_BYTES = 176400;
// A queue the benchmark forgot to end, or a capture side that stopped crediting, must not keep
// the streaming thread for ever.
constexpr auto IDLE_LIMIT = std::chrono::seconds(60);
constexpr DWORD CREDIT_LIMIT_MS = 20000;

} // namespace

CBenchPushPin::CBenchPushPin(HRESULT* phr, CSource* pFilter)
    : CSourceStream(NAME("bench push pin"), phr, pFilter, L"Out") {}

void CBenchPushPin::Offer(const CMediaType& mt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mtOffered = mt;
}

void CBenchPushPin::Push(BenchSample kind, LONG lLength, int nCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < nCount; ++i) {
        m_kinds.push_back(kind);
        m_lengths.push_back(lLength);
    }
    m_changed.notify_all();
}

bool CBenchPushPin::WaitForDelivered(size_t n, DWORD dwMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                              [&] { return m_cDelivered >= n; });
}

long long CBenchPushPin::FirstCountingNs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_llFirstCounting;
}

bool CBenchPushPin::MissedCredit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bMissedCredit;
}

HRESULT CBenchPushPin::GetMediaType(int iPosition, CMediaType* pmt) {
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

HRESULT CBenchPushPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    std::lock_guard<std::mutex> lock(m_mutex);
    return *pmt == m_mtOffered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBenchPushPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 2);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, BUFFER_BYTES);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < BUFFER_BYTES ? E_FAIL : S_OK;
}

HRESULT CBenchPushPin::FillBuffer(IMediaSample* pSample) {
    LONG lLength = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, IDLE_LIMIT,
                                [&] { return m_bStopping || !m_kinds.empty(); }) ||
            m_bStopping) {
            return S_FALSE;
        }
        m_filled = m_kinds.front();
        lLength = std::min(m_lengths.front(), BUFFER_BYTES);
        m_kinds.pop_front();
        m_lengths.pop_front();
    }
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    switch (m_filled) {
    case BenchSample::Probe:
        lLength = PROBE_BYTES;
        std::memset(pData, 0xFF, PROBE_BYTES);
        break;
    case BenchSample::Stamped:
        // The stamp goes in at the last moment, in Deliver.
        lLength = std::max<LONG>(lLength, sizeof(long long));
        std::memset(pData, 0, static_cast<size_t>(lLength));
        break;
    case BenchSample::Counting:
        FillCounting(pData, lLength, &m_ulNextWord);
        break;
    }
    pSample->SetActualDataLength(lLength);
    pSample->SetTime(nullptr, nullptr);
    return S_OK;
}

bool CBenchPushPin::TakeCredit() {
    if (m_hCredits != nullptr &&
        WaitForSingleObject(m_hCredits, CREDIT_LIMIT_MS) != WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bMissedCredit = true;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_llFirstCounting == 0) {
        m_llFirstCounting = dv_bench::NowNs();
    }
    return true;
}

HRESULT CBenchPushPin::Deliver(IMediaSample* pSample) {
    HRESULT hr = S_OK;
    if (m_filled == BenchSample::Counting && !TakeCredit()) {
        hr = S_FALSE;
    } else {
        if (m_filled == BenchSample::Stamped) {
            BYTE* pData = nullptr;
            pSample->GetPointer(&pData);
            const long long llStamp = dv_bench::NowNs();
            std::memcpy(pData, &llStamp, sizeof llStamp);
        }
        hr = CSourceStream::Deliver(pSample);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cDelivered;
    m_changed.notify_all();
    return hr;
}

HRESULT CBenchPushPin::Active() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = false;
    }
    return CSourceStream::Active();
}

HRESULT CBenchPushPin::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_changed.notify_all();
    }
    return CSourceStream::Inactive();
}

CBenchPushSource::CBenchPushSource(HRESULT* phr)
    : CSource(NAME("bench push source"), nullptr, CLSID_BenchPushSource, phr),
      m_pPin(new CBenchPushPin(phr, this)) {}
