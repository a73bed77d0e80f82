#include "platform/runtime/CInprocServers.h"
#include "platform/runtime/CRegKey.h"
#include "platform/win32.h"

#include <dlfcn.h>

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowEntry = HRESULT (*)();

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t ch : text) {
        auto c = static_cast<std::uint32_t>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

CInprocServers& CInprocServers::Instance() {
    static CInprocServers servers;
    return servers;
}

HRESULT CInprocServers::Load(const std::string& path, void** module) {
    auto known = m_modules.find(path);
    if (known != m_modules.end()) {
        *module = known->second;
        return S_OK;
    }
    *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (*module == nullptr) {
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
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
    GetClassObjectEntry entry = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        void* module = nullptr;
        HRESULT hr = Load(Narrow(path), &module);
        if (FAILED(hr)) {
            return hr;
        }
        entry = reinterpret_cast<GetClassObjectEntry>(dlsym(module, "DllGetClassObject"));
    }
    if (entry == nullptr) {
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    return entry(rclsid, riid, ppv);
}

void CInprocServers::FreeUnused() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_modules.begin(); it != m_modules.end();) {
        auto canUnload = reinterpret_cast<CanUnloadNowEntry>(dlsym(it->second, "DllCanUnloadNow"));
        // A module without DllCanUnloadNow stays loaded, as it cannot say it is unused.
        if (canUnload != nullptr && canUnload() == S_OK) {
            dlclose(it->second);
            it = m_modules.erase(it);
        } else {
            ++it;
        }
    }
}
