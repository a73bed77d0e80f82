// Loading the card's module and calling its registration entry points as regsvr32 does.
#include "tools/card/CModuleRegistration.h"

#include "tools/card/CardIdentity.h"
#include "tools/console/ResultText.h"

#include <vector>

namespace {

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

// A null hModule means the running program. The buffer holds the longest path Windows allows; a
// result equal to its size means the path was cut, and gives an empty string as a failure does.
std::wstring ModulePath(HMODULE hModule) {
    std::wstring path(32768, L'\0');
    const DWORD cch = GetModuleFileNameW(hModule, &path[0], static_cast<DWORD>(path.size()));
    path.resize(cch < path.size() ? cch : 0);
    return path;
}

std::wstring LoadFailure(const std::wstring& path, DWORD dwError) {
    const HRESULT hr = HRESULT_FROM_WIN32(dwError);
    std::wstring text = L"cannot load " + path + L": " + DescribeResult(hr);
    if (dwError == ERROR_MOD_NOT_FOUND || dwError == ERROR_FILE_NOT_FOUND) {
        text += L". Build the card first, or give the module's path after the command";
    }
    return text;
}

} // namespace

std::wstring CModuleRegistration::DefaultModulePath() {
    const std::wstring self = ModulePath(nullptr);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + CARD_MODULE_FILE;
}

// Loads the module, calls one entry point and unloads it. pbCalled tells a failure of the entry
// point itself from one that came before it; pFullPath is set only once the module has loaded,
// pProblem only on failure.
HRESULT CModuleRegistration::Call(const std::wstring& path, bool bRegister, std::wstring* pFullPath,
                                  bool* pbCalled, std::wstring* pProblem) {
    *pbCalled = false;
    HMODULE hModule = LoadLibraryW(path.c_str());
    if (hModule == nullptr) {
        // Read at once, since building the message may change the last error.
        const DWORD dwError = GetLastError();
        *pProblem = LoadFailure(path, dwError);
        return dwError != 0 ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
    }
    *pFullPath = ModulePath(hModule);
    const char* pszEntry = bRegister ? "DllRegisterServer" : "DllUnregisterServer";
    const auto pEntry =
        reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(hModule, pszEntry)));
    HRESULT hr;
    if (pEntry == nullptr) {
        hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        *pProblem = *pFullPath + L" is not the card's module: it has no " +
                    std::wstring(pszEntry, pszEntry + std::char_traits<char>::length(pszEntry));
    } else {
        hr = pEntry();
        *pbCalled = true;
        if (FAILED(hr)) {
            *pProblem = std::wstring(bRegister ? L"registration" : L"unregistration") +
                        L" failed: " + DescribeResult(hr);
            if (hr == E_ACCESSDENIED) {
                *pProblem += L". Run it from an administrator command prompt";
            }
        }
    }
    // Reached with or without an entry point, and only after the call, as the code behind pEntry
    // goes with the module.
    FreeLibrary(hModule);
    return hr;
}

std::wstring CModuleRegistration::RegisteredServer(REFCLSID clsid) {
    // A GUID in braces takes 38 characters and the terminator, so 40 is enough.
    WCHAR szClsid[40];
    StringFromGUID2(clsid, szClsid, 40);
    const std::wstring key = std::wstring(L"CLSID\\") + szClsid + L"\\InprocServer32";
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        return std::wstring();
    }
    WCHAR szPath[1024] = {};
    // Leaves the last character out of the size: registry strings may come without a terminator,
    // and the zeroed buffer then supplies it. A path over 1023 characters fails the query and
    // reads as not registered.
    DWORD cbPath = sizeof szPath - sizeof szPath[0];
    DWORD dwType = 0;
    const LONG lResult =
        RegQueryValueExW(hKey, nullptr, nullptr, &dwType, reinterpret_cast<BYTE*>(szPath), &cbPath);
    RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS && dwType == REG_SZ ? std::wstring(szPath) : std::wstring();
}

#ifdef _WIN32
std::wstring CModuleRegistration::FileVersion(const std::wstring& path) {
    DWORD dwHandle = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path.c_str(), &dwHandle));
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cb = 0;
    // The order matters: an empty block means no version data, and pFixed points into the block
    // only after the last query succeeds.
    if (block.empty() ||
        !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&pFixed), &cb) ||
        cb < sizeof *pFixed) {
        return std::wstring();
    }
    // This is the product version, four 16-bit parts from two DWORDs: 0x00010002 and 0x00030004
    // give 1.2.3.4.
    return std::to_wstring(HIWORD(pFixed->dwProductVersionMS)) + L"." +
           std::to_wstring(LOWORD(pFixed->dwProductVersionMS)) + L"." +
           std::to_wstring(HIWORD(pFixed->dwProductVersionLS)) + L"." +
           std::to_wstring(LOWORD(pFixed->dwProductVersionLS));
}
#else
std::wstring CModuleRegistration::FileVersion(const std::wstring&) {
    return std::wstring();
}
#endif
