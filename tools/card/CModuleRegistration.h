// Registering the card the way regsvr32 does: load its module and call its DllRegisterServer or
// DllUnregisterServer; and what the registry then says about the card's classes.
#pragma once

#include "platform/com.h"

#include <string>

class CModuleRegistration {
public:
    // The module next to the running program.
    static std::wstring DefaultModulePath();

    // Loads the module at path and calls the entry point: its result, or why it could not be
    // called. Once the module loaded, its full path is given back and *pbCalled tells whether
    // the entry point ran. A failure comes with what went wrong in words.
    static HRESULT Call(const std::wstring& path, bool bRegister, std::wstring* pFullPath,
                        bool* pbCalled, std::wstring* pProblem);

    // The module a class is registered with (its InprocServer32), empty when it is not.
    static std::wstring RegisteredServer(REFCLSID clsid);

    // The product version of a module's version block, as "a.b.c.d"; empty when it has none
    // (the native build's modules carry none).
    static std::wstring FileVersion(const std::wstring& path);
};
