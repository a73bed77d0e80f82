/*
 * Walks a filter's pins by index and hands out each one with a reference that the caller must
 * release. Next, Skip and Clone first compare the filter's pin count with the recorded one and
 * answer VFW_E_ENUM_OUT_OF_SYNC if they differ. Reset records the new count and returns to
 * position 0, which makes the enumerator usable again. A clone inherits both the position and the
 * recorded count.
 */
#include "baseclasses/CEnumPins.h"

#include "baseclasses/CBaseFilter.h"
#include "baseclasses/CBasePin.h"

#include <new>

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_cRef(1), m_pFilter(pFilter), m_Position(pEnumPins != nullptr ? pEnumPins->m_Position : 0),
      m_PinCount(pEnumPins != nullptr ? pEnumPins->m_PinCount : pFilter->GetPinCount()) {
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() {
    m_pFilter->Release();
}

HRESULT STDMETHODCALLTYPE CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumPins::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CEnumPins::Release() {
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched == nullptr && cPins != 1) {
        return E_INVALIDARG;
    }
    if (pcFetched != nullptr) {
        *pcFetched = 0;
    }
    if (m_pFilter->GetPinCount() != m_PinCount) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_PinCount) {
        // The position moves on even when no pin comes back, so an empty position is passed over
        // without using up the request and the loop still ends.
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        if (pPin == nullptr) {
            continue;
        }
        ppPins[fetched] = pPin;
        pPin->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr) {
        *pcFetched = fetched;
    }
    // With 3 pins and the position at 2, a request for 2 yields one pin and S_FALSE; array entries
    // past the fetched count are left unwritten.
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG cPins) {
    if (m_pFilter->GetPinCount() != m_PinCount) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    const ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    // Comparing before adding keeps the position within the pin count and the later cast within
    // int range. With 3 pins and the position at 1, left is 2: Skip(2) reaches 3 with S_OK, while
    // Skip(5) also stops at 3 but returns S_FALSE.
    if (cPins > left) {
        m_Position = m_PinCount;
        return S_FALSE;
    }
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset() {
    m_Position = 0;
    m_PinCount = m_pFilter->GetPinCount();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (m_pFilter->GetPinCount() != m_PinCount) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}
