/*
 * Walks a pin's media types by index and hands the caller a separate copy of each. The position is
 * only meaningful for the type version recorded with it, so Next, Skip and Clone compare that
 * version with the pin's current one before doing anything else with the list. Reset records the
 * current version and goes back to position 0. The reference on the pin, held from construction to
 * destruction, keeps these calls possible.
 */
#include "baseclasses/CEnumMediaTypes.h"

#include "baseclasses/CBasePin.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <new>

// A clone takes the source's version, not the pin's current one, so a copied position is not
// paired with a newer list.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_cRef(1), m_pPin(pPin),
      m_Position(pEnumMediaTypes != nullptr ? pEnumMediaTypes->m_Position : 0),
      m_Version(pEnumMediaTypes != nullptr ? pEnumMediaTypes->m_Version
                                           : pPin->GetMediaTypeVersion()) {
    m_pPin->AddRef();
}

BOOL CEnumMediaTypes::AreWeOutOfSync() {
    return m_pPin->GetMediaTypeVersion() != m_Version;
}

CEnumMediaTypes::~CEnumMediaTypes() {
    m_pPin->Release();
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::Release() {
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                                ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    // Without pcFetched the caller cannot learn of a partial result, so it may be omitted only for
    // a single type, where the return code is enough.
    if (pcFetched == nullptr && cMediaTypes != 1) {
        return E_INVALIDARG;
    }
    if (pcFetched != nullptr) {
        *pcFetched = 0;
    }
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG fetched = 0;
    HRESULT hr = S_OK;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        // The list ends at the first position the pin does not answer with S_OK.
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) {
            break;
        }
        AM_MEDIA_TYPE* pCopy = CreateMediaType(&mt);
        if (pCopy == nullptr) {
            hr = E_OUTOFMEMORY;
            break;
        }
        ppMediaTypes[fetched++] = pCopy;
        ++m_Position;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    // Running out of memory after some copies were made gives S_FALSE, so the caller keeps those
    // copies and must free them; the error itself is returned only when there are none. A request
    // for 3 with 2 types left also gives 2 and S_FALSE.
    if (FAILED(hr) && fetched == 0) {
        return hr;
    }
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (AreWeOutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // The length of the list is not known in advance, so each position is probed. From position 1
    // of 3 types, Skip(5) stops at 3 and returns S_FALSE.
    while (cMediaTypes > 0) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) {
            return S_FALSE;
        }
        ++m_Position;
        --cMediaTypes;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}
