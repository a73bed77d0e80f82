/*
 * Copies and frees media types under one ownership rule: a cbFormat other than 0 means that the
 * structure owns its format block, and a pUnk that is set carries a reference.
 */
#include "baseclasses/MediaTypeFunctions.h"

#include <cstring>

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == nullptr) {
        return nullptr;
    }
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr) {
        return nullptr;
    }
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // A failed copy holds no block and no reference, so only the structure itself is left to
        // free.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) {
        return;
    }
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
    // The size says whether the type owns a block: a pointer beside a size of 0 is not ours.
    if (mt.cbFormat != 0) {
        CoTaskMemFree(mt.pbFormat);
        // Clearing the fields makes a second call on the same structure do nothing.
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (pmtTarget == nullptr || pmtSource == nullptr) {
        return E_POINTER;
    }
    *pmtTarget = *pmtSource;
    // The assignment above also copied the source's pointers; they are cleared before any return,
    // so the target never shares a block it would later free.
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = nullptr;
    pmtTarget->pUnk = nullptr;
    if (pmtSource->cbFormat != 0) {
        if (pmtSource->pbFormat == nullptr) {
            return E_INVALIDARG;
        }
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
        pmtTarget->cbFormat = pmtSource->cbFormat;
    }
    if (pmtSource->pUnk != nullptr) {
        pmtTarget->pUnk = pmtSource->pUnk;
        pmtTarget->pUnk->AddRef();
    }
    return S_OK;
}
