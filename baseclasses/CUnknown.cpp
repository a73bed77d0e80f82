/*
 * Keeps a module-wide count of live objects and a reference count for each CUnknown, which starts
 * at 0 and deletes the object when a release brings it back there.
 */
#include "baseclasses/CUnknown.h"

volatile LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject(LPCTSTR /*pName*/) {
    InterlockedIncrement(&m_cObjects);
}

CBaseObject::~CBaseObject() {
    InterlockedDecrement(&m_cObjects);
}

LONG CBaseObject::ObjectsActive() {
    // Exchanging 0 for 0 never changes the count; it only gives an atomic read of it.
    return InterlockedCompareExchange(&m_cObjects, 0, 0);
}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_cRef(0), m_InnerUnknown(this),
      m_pUnknown(pUnk != nullptr ? pUnk : &m_InnerUnknown) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (IsEqualGUID(riid, IID_IUnknown)) {
        // Hands out the inner IUnknown, so an outer object's references are counted here and not
        // sent back to itself.
        return GetInterface(&m_InnerUnknown, ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        // A reference taken and dropped again from here on must not delete twice.
        m_cRef = 1;
        FinalRelease();
        delete this;
        return 0;
    }
    return static_cast<ULONG>(lRef);
}

HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
