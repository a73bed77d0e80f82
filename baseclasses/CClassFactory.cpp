/*
 * Creates COM objects from one template entry and keeps a lock count for the module.
 * CreateInstance runs the entry's creation function, then asks the new object for the requested
 * interface. Each factory has its own reference count and deletes itself when that reaches zero,
 * while the lock count is static and shared by all factories.
 */
#include "baseclasses/CClassFactory.h"

volatile LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(NAME("class factory")), m_pTemplate(pTemplate), m_cRef(0) {}

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
        return GetInterface(static_cast<IClassFactory*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CClassFactory::Release() {
    LONG lRef = InterlockedDecrement(&m_cRef);
    if (lRef == 0) {
        delete this;
    }
    return static_cast<ULONG>(lRef);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid,
                                                        void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An outer object must be able to hold the inner object's own IUnknown.
    if (pUnkOuter != nullptr && !IsEqualGUID(riid, IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    HRESULT hr = S_OK;
    CUnknown* pObject = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (pObject == nullptr) {
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        delete pObject;
        return hr;
    }
    // This temporary reference keeps the object alive during the query and acts on its own count,
    // not on an outer object's. After a failed query the release destroys the object; after a
    // successful one the caller's reference remains.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        InterlockedIncrement(&m_cLocked);
        return S_OK;
    }
    for (;;) {
        LONG lLocks = InterlockedCompareExchange(&m_cLocked, 0, 0);
        if (lLocks <= 0) {
            return E_UNEXPECTED;
        }
        // Stores the new count only if it is still the one read. When two threads both read 1, one
        // stores 0 and the other loops, reads 0 and gets E_UNEXPECTED.
        if (InterlockedCompareExchange(&m_cLocked, lLocks - 1, lLocks) == lLocks) {
            return S_OK;
        }
    }
}

BOOL CClassFactory::IsLocked() {
    return InterlockedCompareExchange(&m_cLocked, 0, 0) > 0;
}
