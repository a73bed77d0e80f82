// The reference counting and interface lookup every runtime object shares. A runtime object
// starts with one reference, which its creator hands on or releases.
#pragma once

#include "platform/com.h"

#include <atomic>
#include <new>

template <class First, class... Rest> class CRuntimeObject : public First, public Rest... {
public:
    CRuntimeObject() = default;
    CRuntimeObject(const CRuntimeObject&) = delete;
    CRuntimeObject& operator=(const CRuntimeObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(static_cast<First*>(this))
                                              : FindInterface(riid);
        if (*ppv == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG remaining = --m_cRef;
        if (remaining == 0) {
            m_cRef = 1; // a destructor that hands out this object again must not delete it twice
            delete this;
        }
        return remaining;
    }

    // Hands the object's first reference to *ppv as the interface asked for.
    HRESULT GiveAway(REFIID riid, void** ppv) {
        HRESULT hr = QueryInterface(riid, ppv);
        Release();
        return hr;
    }

protected:
    virtual ~CRuntimeObject() = default;
    // The interface pointer for riid (other than IUnknown), or null.
    virtual void* FindInterface(REFIID riid) = 0;

private:
    std::atomic<ULONG> m_cRef{1};
};

// Creates a runtime object of class T for CoCreateInstance; runtime objects are not aggregated.
template <class T> HRESULT CreateRuntimeObject(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (pUnkOuter != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    T* object = new (std::nothrow) T();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    return object->GiveAway(riid, ppv);
}
