// Class objects for CoGetClassObject and CoCreateInstance. The runtime's own classes come from
// the table that the runtime fills with RegisterRuntimeClass, every other class from the
// registry's in-process servers, which the runtime resolves.
#include "Apartment.h"
#include "platform/linux/comclasses.h"
#include "platform/linux/runtime.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

struct RuntimeClass {
    CLSID clsid;
    RuntimeClassObjectGetter getClassObject;
};

class RuntimeClassTable {
public:
    static RuntimeClassTable& Instance() {
        static RuntimeClassTable table;
        return table;
    }

    HRESULT Add(REFCLSID rclsid, RuntimeClassObjectGetter getClassObject) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Find(rclsid) != m_classes.end())
            return CO_E_OBJISREG;
        m_classes.push_back({rclsid, getClassObject});
        return S_OK;
    }

    HRESULT Remove(REFCLSID rclsid) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = Find(rclsid);
        if (it == m_classes.end())
            return CO_E_OBJNOTREG;
        m_classes.erase(it);
        return S_OK;
    }

    RuntimeClassObjectGetter Lookup(REFCLSID rclsid) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = Find(rclsid);
        return it == m_classes.end() ? nullptr : it->getClassObject;
    }

private:
    std::vector<RuntimeClass>::iterator Find(REFCLSID rclsid) {
        auto it = m_classes.begin();
        while (it != m_classes.end() && it->clsid != rclsid)
            ++it;
        return it;
    }

    std::mutex m_mutex;
    std::vector<RuntimeClass> m_classes;
};

} // namespace

HRESULT RegisterRuntimeClass(REFCLSID rclsid, RuntimeClassObjectGetter getClassObject) {
    if (getClassObject == nullptr)
        return E_INVALIDARG;
    try {
        return RuntimeClassTable::Instance().Add(rclsid, getClassObject);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterRuntimeClass(REFCLSID rclsid) {
    return RuntimeClassTable::Instance().Remove(rclsid);
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid,
                         LPVOID* ppv) {
    if (ppv == nullptr)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!IsComUsableOnThisThread())
        return CO_E_NOTINITIALIZED;
    // Every class here is served in process; other contexts have no server to ask.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    if (const RuntimeClassObjectGetter getClassObject =
            RuntimeClassTable::Instance().Lookup(rclsid))
        return getClassObject(riid, ppv);
    // The one place where classes registered under CLSID\{...}\InprocServer32 are resolved.
    // Calling the runtime from here also links its object file, whose registrations fill the
    // table above, into every program that creates objects.
    return GetInprocServerClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // Whether and how the class may be aggregated is for its factory to say.
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}
