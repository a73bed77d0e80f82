/*
 * Turns a class id into a class object: GetClassObject reads the module path from the registry,
 * gets a handle through Load and calls the module's own entry point. GetClassObject and FreeUnused
 * share the map of loaded modules, and both take m_lock before touching it.
 */
#include "platform/runtime/CInprocServers.h"
#include "platform/runtime/CRegKey.h"
#include "platform/win32.h"

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowEntry = HRESULT (*)();

// The loader hands out exports as FARPROC; void (*)() is the conversion between function
// types that says so.
template <class Entry> Entry ExportOf(HMODULE module, LPCSTR name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

CInprocServers& CInprocServers::Instance() {
    static CInprocServers servers;
    return servers;
}

// The caller must hold m_lock. The mutex is not recursive, so Load cannot take it again itself.
HRESULT CInprocServers::Load(const std::wstring& path, HMODULE* module) {
    auto known = m_modules.find(path);
    if (known != m_modules.end()) {
        *module = known->second;
        return S_OK;
    }
    *module = LoadLibraryW(path.c_str());
    if (*module == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    // Only a successful load is remembered, so a path that failed is tried again on the next
    // request.
    m_modules[path] = *module;
    return S_OK;
}

HRESULT CInprocServers::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    CRegKey key;
    std::wstring path;
    if (FAILED(key.Open(L"CLSID\\" + CRegKey::GuidString(rclsid) + L"\\InprocServer32")) ||
        FAILED(key.QueryString(nullptr, path)) || path.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    // Declared outside the locked block because the call comes after it: a server that asks for
    // another class object from its entry point would otherwise block on m_lock.
    GetClassObjectEntry entry = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        HMODULE module = nullptr;
        HRESULT hr = Load(path, &module);
        if (FAILED(hr)) {
            return hr;
        }
        entry = ExportOf<GetClassObjectEntry>(module, "DllGetClassObject");
    }
    if (entry == nullptr) {
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    return entry(rclsid, riid, ppv);
}

void CInprocServers::FreeUnused() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_modules.begin(); it != m_modules.end();) {
        auto canUnload = ExportOf<CanUnloadNowEntry>(it->second, "DllCanUnloadNow");
        // A module without DllCanUnloadNow stays loaded, as it cannot say it is unused.
        if (canUnload != nullptr && canUnload() == S_OK) {
            FreeLibrary(it->second);
            // Dropping the entry makes a later request load the module again instead of using a
            // freed handle.
            it = m_modules.erase(it);
        } else {
            ++it;
        }
    }
}
