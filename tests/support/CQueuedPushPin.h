// A push pin that delivers what a queue holds, for tests and benchmarks that stand upstream of a
// filter: its user pushes items, the streaming thread takes them one by one, has the concrete pin
// fill a sample from each (FillFrom) and send it (Send), and counts the delivery (OnDelivered
// sees what the send returned). It offers the one type its user chose before connecting and
// sizes its allocator for the largest sample the user sends.
//
// The rules it keeps: the queue, the offered type, the delivery count and whatever a concrete
// pin keeps beside them (through Lock) are guarded by one mutex, which is never held across a
// call downstream; every wait is bounded: the streaming thread ends the stream (S_FALSE) when the
// pin goes inactive or the queue stays empty past the idle limit, and a wait for deliveries has
// its own time-out.
#pragma once

#include "baseclasses/CMediaType.h"
#include "baseclasses/CSource.h"
#include "baseclasses/CSourceStream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

template <typename Item> class CQueuedPushPin : public CSourceStream {
public:
    // The one type the pin offers; set before connecting.
    void Offer(const CMediaType& mt);
    void Push(const Item& item, int nCount = 1);
    // Waits until n samples have been delivered (their Send has returned).
    bool WaitForDelivered(size_t n, DWORD dwMs);

    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT FillBuffer(IMediaSample* pSample) final;
    HRESULT Deliver(IMediaSample* pSample) final;
    HRESULT Active() final;
    HRESULT Inactive() final;

protected:
    // cbBuffer: the smallest buffer the allocator must give; dwIdleLimitMs: how long the queue
    // may stay empty before the stream ends, so that a user who forgot to end it does not keep
    // the streaming thread for ever.
    CQueuedPushPin(LPCTSTR pObjectName, HRESULT* phr, CSource* pFilter, LONG cbBuffer,
                   DWORD dwIdleLimitMs)
        : CSourceStream(pObjectName, phr, pFilter, L"Out"), m_cbBuffer(cbBuffer),
          m_dwIdleLimitMs(dwIdleLimitMs) {}

    // Fills pSample from the item taken off the queue; on the streaming thread.
    virtual HRESULT FillFrom(const Item& item, IMediaSample* pSample) = 0;
    // Sends a filled sample downstream; on the streaming thread, without the lock.
    virtual HRESULT Send(IMediaSample* pSample) { return CSourceStream::Deliver(pSample); }
    // After each send, under the lock: what the streaming loop is answered (S_OK streams on,
    // S_FALSE or a failure ends the stream).
    virtual HRESULT OnDelivered(HRESULT hrSent) { return hrSent; }

    bool IsOffered(const CMediaType& mt);
    LONG BufferBytes() const { return m_cbBuffer; }
    // The pin's lock, for what a concrete pin keeps beside the queue.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }

private:
    // Waits for the next item; false when the pin stops or the queue stayed empty too long.
    bool TakeNext(Item* pItem);

    const LONG m_cbBuffer;
    const DWORD m_dwIdleLimitMs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CMediaType m_mtOffered;
    std::deque<Item> m_queue;
    size_t m_cDelivered = 0;
    bool m_bStopping = false;
};

template <typename Item> void CQueuedPushPin<Item>::Offer(const CMediaType& mt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mtOffered = mt;
}

template <typename Item> void CQueuedPushPin<Item>::Push(const Item& item, int nCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < nCount; ++i) {
        m_queue.push_back(item);
    }
    m_changed.notify_all();
}

template <typename Item> bool CQueuedPushPin<Item>::WaitForDelivered(size_t n, DWORD dwMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(dwMs),
                              [&] { return m_cDelivered >= n; });
}

template <typename Item> bool CQueuedPushPin<Item>::IsOffered(const CMediaType& mt) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return mt == m_mtOffered;
}

template <typename Item>
HRESULT CQueuedPushPin<Item>::GetMediaType(int iPosition, CMediaType* pmt) {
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

template <typename Item>
HRESULT CQueuedPushPin<Item>::DecideBufferSize(IMemAllocator* pAlloc,
                                               ALLOCATOR_PROPERTIES* pRequest) {
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 2);
    wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, m_cbBuffer);
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < m_cbBuffer ? E_FAIL : S_OK;
}

template <typename Item> bool CQueuedPushPin<Item>::TakeNext(Item* pItem) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(m_dwIdleLimitMs),
                            [&] { return m_bStopping || !m_queue.empty(); }) ||
        m_bStopping) {
        return false;
    }
    *pItem = m_queue.front();
    m_queue.pop_front();
    return true;
}

template <typename Item> HRESULT CQueuedPushPin<Item>::FillBuffer(IMediaSample* pSample) {
    Item next{};
    if (!TakeNext(&next)) {
        return S_FALSE;
    }
    return FillFrom(next, pSample);
}

template <typename Item> HRESULT CQueuedPushPin<Item>::Deliver(IMediaSample* pSample) {
    const HRESULT hrSent = Send(pSample);
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cDelivered;
    m_changed.notify_all();
    return OnDelivered(hrSent);
}

template <typename Item> HRESULT CQueuedPushPin<Item>::Active() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = false;
    }
    return CSourceStream::Active();
}

template <typename Item> HRESULT CQueuedPushPin<Item>::Inactive() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_changed.notify_all();
    }
    return CSourceStream::Inactive();
}
