// The memory allocator: all buffers in one block of ordinary memory, each buffer's start (its
// prefix included) aligned as asked.
#pragma once

#include "baseclasses/CBaseAllocator.h"

class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    // The creation function for a factory template.
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // As the base, and VFW_E_BADALIGN unless cbAlign is a power of two no larger than the
    // system's allocation granularity (64 KiB). The buffer size is rounded up so that buffer
    // and prefix together fill whole alignment units; pActual gets what was set.
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                            ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    BYTE* m_pBuffer; // the block holding every buffer
};

// A new memory allocator with one reference, in *ppAllocator.
HRESULT WINAPI CreateMemoryAllocator(IMemAllocator** ppAllocator);
