// A small COM object for the runtime tests: IUnknown and IPersist, with a reference count the
// tests can read and a count of live objects, so that every test can show it leaks nothing.
#pragma once

#include "platform/com.h"

#include <atomic>

class TestObject : public IPersist {
public:
    static std::atomic<int> s_live;

    explicit TestObject(REFCLSID clsid) : m_clsid(clsid) { ++s_live; }
    virtual ~TestObject() { --s_live; }

    ULONG References() const { return m_cRef; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IPersist) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IPersist*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG remaining = --m_cRef;
        if (remaining == 0)
            delete this;
        return remaining;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
        if (pClassID == nullptr)
            return E_POINTER;
        *pClassID = m_clsid;
        return S_OK;
    }

private:
    const CLSID m_clsid;
    std::atomic<ULONG> m_cRef{1};
};

inline std::atomic<int> TestObject::s_live{0};
