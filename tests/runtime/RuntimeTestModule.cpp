// An in-process server for the runtime tests: serves the test push source and the test renderer
// through DllGetClassObject, and answers DllCanUnloadNow from its live objects.
#include "tests/filters/TestPushSource.h"
#include "tests/filters/TestRenderer.h"

#include <atomic>
#include <new>

namespace {

// Calls of LockServer(TRUE) less those of LockServer(FALSE); while this is not 0, DllCanUnloadNow
// answers S_FALSE.
std::atomic<LONG> g_lLocks{0};

class CTestModuleFactory : public IClassFactory {
public:
    explicit CTestModuleFactory(REFCLSID clsid) : m_clsid(clsid) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because m_cRef is gone once the object has deleted
        // itself.
        ULONG remaining = --m_cRef;
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (pUnkOuter != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        HRESULT hr = S_OK;
        CUnknown* object = nullptr;
        // DllGetClassObject makes factories for two class ids only, so whatever is not the push
        // source is the renderer.
        if (IsEqualCLSID(m_clsid, CLSID_TestPushSource)) {
            object = new (std::nothrow) CTestPushSource(&hr);
        } else {
            object = new (std::nothrow) CTestRenderer(&hr);
        }
        if (object == nullptr) {
            return E_OUTOFMEMORY;
        }
        // A CUnknown starts with a count of 0. This reference keeps the object alive while it is
        // queried, and the release below deletes it when construction reported a failure or the
        // interface was refused. After a success the caller's reference remains.
        object->NonDelegatingAddRef();
        if (SUCCEEDED(hr)) {
            hr = object->NonDelegatingQueryInterface(riid, ppv);
        }
        object->NonDelegatingRelease();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        g_lLocks += fLock ? 1 : -1;
        return S_OK;
    }

private:
    virtual ~CTestModuleFactory() = default;
    // A copy, so the factory does not rely on the caller's CLSID staying alive.
    const CLSID m_clsid;
    // Starts at 1 for the creator, which must release it.
    std::atomic<ULONG> m_cRef{1};
};

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_TestPushSource) && !IsEqualCLSID(rclsid, CLSID_TestRenderer)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) CTestModuleFactory(rclsid);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = factory->QueryInterface(riid, ppv);
    // Gives up the creator's reference. After a successful query the count goes 1, 2, 1 and the
    // caller owns the factory; after a refused interface it drops to 0 and the factory deletes
    // itself.
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow() {
    return CBaseObject::ObjectsActive() == 0 && g_lLocks == 0 ? S_OK : S_FALSE;
}
