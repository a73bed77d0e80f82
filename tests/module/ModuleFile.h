// The filter module as a host loads it: the file beside the test executable, and its exports.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

#include <string>

namespace dv_test {

class ModuleFile {
public:
    ModuleFile();
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    bool Loaded() const { return m_hModule != nullptr; }
    // The full path the loader loaded the module from, as registration names it.
    std::wstring Path() const;

    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT CanUnloadNow() const;

private:
    using ServerEntry = HRESULT(STDAPICALLTYPE*)();
    using ClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

    HMODULE m_hModule;
    ServerEntry m_pfnRegister = nullptr;
    ServerEntry m_pfnUnregister = nullptr;
    ServerEntry m_pfnCanUnloadNow = nullptr;
    ClassObjectEntry m_pfnGetClassObject = nullptr;
};

// The module's file name beside the test executable.
std::wstring ModulePathBesideExecutable();

} // namespace dv_test
