// The in-process servers of classes registered under CLSID\{...}\InprocServer32: each module
// is loaded once per process and asked for class objects through its DllGetClassObject; modules
// whose DllCanUnloadNow agrees are unloaded by FreeUnused.
#pragma once

#include "platform/com.h"
#include "platform/win32.h"

#include <map>
#include <mutex>
#include <string>

class CInprocServers {
public:
    static CInprocServers& Instance();

    // REGDB_E_CLASSNOTREG for a class with no InprocServer32 path; a module that cannot be
    // loaded gives HRESULT_FROM_WIN32 of the loader's error (ERROR_MOD_NOT_FOUND for a missing
    // file), one without DllGetClassObject HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND).
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    void FreeUnused();

private:
    CInprocServers() = default;
    HRESULT Load(const std::wstring& path, HMODULE* module);

    std::mutex m_lock;
    std::map<std::wstring, HMODULE> m_modules; // by registered path
};
