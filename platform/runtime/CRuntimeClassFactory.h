// The class object of one of the runtime's own classes.
#pragma once

#include "platform/runtime/CRuntimeObject.h"

// Each factory serves one class T, fixed at compile time, and holds no state beyond its reference
// count.
template <class T> class CRuntimeClassFactory : public CRuntimeObject<IClassFactory> {
public:
    static HRESULT GetClassObject(REFIID riid, void** ppv) {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        auto* factory = new (std::nothrow) CRuntimeClassFactory();
        // GiveAway adds the caller's reference and drops the creator's, so a factory asked for an
        // unsupported interface is deleted here and *ppv stays null.
        return factory == nullptr ? E_OUTOFMEMORY : factory->GiveAway(riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override {
        return CreateRuntimeObject<T>(pUnkOuter, riid, ppvObject);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; } // never unloaded

protected:
    void* FindInterface(REFIID riid) override {
        // IUnknown never gets here, as QueryInterface answers it first.
        return IsEqualIID(riid, IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
    }
};
