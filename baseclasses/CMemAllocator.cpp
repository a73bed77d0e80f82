/*
 * Carves one heap block into equally spaced, aligned buffers and wraps each in a CMediaSample.
 * SetProperties rounds the request so that prefix plus buffer is a multiple of the alignment;
 * Alloc relies on this, since it aligns just the first buffer and then steps by that sum. Free
 * deletes the samples before the block they point into.
 */
#include "baseclasses/CMemAllocator.h"

#include <climits>
#include <new>

namespace {

constexpr LONG kAllocationGranularity = 65536;

// A power of two has a single set bit: 16 & 15 is 0, while 24 & 23 is 16. Refusing 0 also keeps
// the divisions by the alignment defined.
bool IsValidAlignment(LONG cbAlign) {
    return cbAlign > 0 && cbAlign <= kAllocationGranularity && (cbAlign & (cbAlign - 1)) == 0;
}

} // namespace

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr), m_pBuffer(nullptr) {}

CMemAllocator::~CMemAllocator() {
    CAutoLock lock(&m_csLock);
    // Called here because the base destructor can no longer reach this override.
    Free();
}

CUnknown* WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    return new (std::nothrow) CMemAllocator(NAME("memory allocator"), pUnk, phr);
}

HRESULT STDMETHODCALLTYPE CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                       ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    if (!IsValidAlignment(pRequest->cbAlign)) {
        return VFW_E_BADALIGN;
    }
    if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    // With buffer 1000, prefix 16 and alignment 256, 1271 / 256 gives 4 units, 1024 bytes in all,
    // so the buffer becomes 1008. The sums are 64-bit so that they cannot overflow before the
    // LONG_MAX test.
    LONGLONG llUnits = (LONGLONG{pRequest->cbBuffer} + pRequest->cbPrefix + pRequest->cbAlign - 1) /
                       pRequest->cbAlign;
    LONGLONG llBuffer = llUnits * pRequest->cbAlign - pRequest->cbPrefix;
    if (llBuffer + pRequest->cbPrefix > LONG_MAX) {
        return E_INVALIDARG;
    }
    ALLOCATOR_PROPERTIES rounded = *pRequest;
    rounded.cbBuffer = static_cast<LONG>(llBuffer);
    return CBaseAllocator::SetProperties(&rounded, pActual);
}

HRESULT CMemAllocator::Alloc() {
    const size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    const size_t align = static_cast<size_t>(m_lAlignment);
    m_pBuffer = new (std::nothrow) BYTE[stride * static_cast<size_t>(m_lCount) + align - 1];
    if (m_pBuffer == nullptr) {
        return E_OUTOFMEMORY;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_pBuffer);
    // A base 8 bytes past a 16-byte boundary moves on by 8; for an aligned base the outer % turns
    // a step of 16 into 0. The align - 1 spare bytes cover the move.
    BYTE* pNext = m_pBuffer + ((align - base % align) % align);
    for (LONG i = 0; i < m_lCount; ++i, pNext += stride) {
        HRESULT hr = S_OK;
        auto* pSample = new (std::nothrow)
            CMediaSample(NAME("memory sample"), this, &hr, pNext + m_lPrefix, m_lSize);
        if (pSample == nullptr) {
            return E_OUTOFMEMORY;
        }
        AddNewSample(pSample);
    }
    return S_OK;
}

void CMemAllocator::Free() {
    DeleteFreeSamples();
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
}

HRESULT WINAPI CreateMemoryAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    HRESULT hr = S_OK;
    auto* pAllocator = new (std::nothrow) CMemAllocator(NAME("memory allocator"), nullptr, &hr);
    if (pAllocator == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The temporary reference keeps the object alive through the query; dropping it deletes the
    // allocator if construction or the query failed.
    pAllocator->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) {
        hr = pAllocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                     reinterpret_cast<void**>(ppAllocator));
    }
    pAllocator->NonDelegatingRelease();
    return hr;
}
