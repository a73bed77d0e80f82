/*
 * Serves class requests, the unload answer and registration from one table, g_Templates. Process
 * attach stores the module handle, which registration later turns into the server path it writes
 * to the registry. A class request looks up its entry and gives the caller a new factory built on
 * it. Registering writes the class keys before the filter records, and unregistering removes them
 * in the opposite order.
 */
#include "baseclasses/DllEntryPoint.h"

#include "baseclasses/CClassFactory.h"

#include <cwchar>
#include <iterator>
#include <new>

HINSTANCE g_hInst = nullptr;

namespace {

// The file registration names as the classes' server. Without the handle DllMain hands over,
// the system would give the host program's path, so registration fails instead.
HRESULT GetModulePath(WCHAR (&szPath)[MAX_PATH]) {
    if (g_hInst == nullptr) {
        return E_UNEXPECTED;
    }
    DWORD cch = GetModuleFileNameW(g_hInst, szPath, MAX_PATH);
    if (cch == 0) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    // A path that does not fit is cut and the call returns the buffer size, so with 260 characters
    // of room the longest path accepted has 259.
    if (cch >= MAX_PATH) {
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

const HRESULT kFilterNotRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Runs within the module's DllMain, under the loader lock: an init routine must not load libraries
// or wait for another thread. Entries without a routine are passed over.
void CallInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& entry = g_Templates[i];
        if (entry.m_lpfnInit != nullptr) {
            entry.m_lpfnInit(bLoading, entry.m_ClsID);
        }
    }
}

// The first matching entry wins. The result points into the table itself, so the caller must not
// free it.
const CFactoryTemplate* FindTemplate(REFCLSID rClsID) {
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(rClsID)) {
            return &g_Templates[i];
        }
    }
    return nullptr;
}

// "CLSID\{...}" for the class identifier.
void ClassKeyName(REFCLSID clsid, WCHAR (&szKey)[48]) {
    const WCHAR szPrefix[] = L"CLSID\\";
    // The prefix is 6 characters without its terminator, so the identifier starts at szKey[6] and
    // has 42 places left; StringFromGUID2 needs 39, counting its terminator.
    const int cchPrefix = static_cast<int>(std::size(szPrefix)) - 1;
    std::wcscpy(szKey, szPrefix);
    StringFromGUID2(clsid, szKey + cchPrefix, static_cast<int>(std::size(szKey)) - cchPrefix);
}

HRESULT SetStringValue(HKEY hKey, LPCWSTR szName, LPCWSTR szValue) {
    // The registry wants the size of a string in bytes with its terminator: "Both" takes 5 *
    // sizeof(WCHAR).
    DWORD cb = static_cast<DWORD>((lstrlenW(szValue) + 1) * sizeof(WCHAR));
    LONG lResult =
        RegSetValueExW(hKey, szName, 0, REG_SZ, reinterpret_cast<const BYTE*>(szValue), cb);
    // ERROR_SUCCESS is 0 and converts to S_OK, so callers can test the result with SUCCEEDED.
    return HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
}

HRESULT CreateKey(HKEY hParent, LPCWSTR szName, HKEY* phKey) {
    LONG lResult = RegCreateKeyExW(hParent, szName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, phKey, nullptr);
    return HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
}

// HKCR\CLSID\{clsid} = name; its InprocServer32 = the module path, ThreadingModel "Both".
HRESULT RegisterClassKey(const CFactoryTemplate& entry, LPCWSTR szModulePath) {
    WCHAR szKey[48];
    ClassKeyName(*entry.m_ClsID, szKey);
    HKEY hClassKey = nullptr;
    HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, szKey, &hClassKey);
    if (FAILED(hr)) {
        return hr;
    }
    // A null value name sets the key's default value.
    hr = SetStringValue(hClassKey, nullptr, entry.m_Name);
    HKEY hServerKey = nullptr;
    if (SUCCEEDED(hr)) {
        hr = CreateKey(hClassKey, L"InprocServer32", &hServerKey);
    }
    if (SUCCEEDED(hr)) {
        hr = SetStringValue(hServerKey, nullptr, szModulePath);
        if (SUCCEEDED(hr)) {
            hr = SetStringValue(hServerKey, L"ThreadingModel", L"Both");
        }
        RegCloseKey(hServerKey);
    }
    RegCloseKey(hClassKey);
    return hr;
}

HRESULT UnregisterClassKey(const CFactoryTemplate& entry) {
    WCHAR szKey[48];
    ClassKeyName(*entry.m_ClsID, szKey);
    // The key has an InprocServer32 subkey, so the whole tree is deleted; a plain key deletion
    // refuses a key with subkeys.
    LONG lResult = RegDeleteTreeW(HKEY_CLASSES_ROOT, szKey);
    // A key that is already gone is what unregistration wants.
    if (lResult == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    return HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
}

// Removes the filter from the default category; a filter that was not there counts as removed.
HRESULT UnregisterFilter(IFilterMapper2* pMapper, const CFactoryTemplate& entry) {
    HRESULT hr = pMapper->UnregisterFilter(nullptr, nullptr, *entry.m_ClsID);
    return hr == kFilterNotRegistered ? S_OK : hr;
}

// Enters the filter in the default category again, with a version 1 record of its setup.
HRESULT RegisterFilter(IFilterMapper2* pMapper, const CFactoryTemplate& entry) {
    const AMOVIESETUP_FILTER* pSetup = entry.m_pAMovieSetup_Filter;
    // The result is not looked at: whether or not an earlier record was removed, the outcome is
    // that of the registration below.
    UnregisterFilter(pMapper, entry);
    REGFILTER2 rf2 = {};
    rf2.dwVersion = 1;
    rf2.dwMerit = pSetup->dwMerit;
    rf2.cPins = pSetup->nPins;
    rf2.rgPins = pSetup->lpPin;
    // The three nulls ask for no moniker back, the default category and no separate instance name.
    return pMapper->RegisterFilter(*entry.m_ClsID, entry.m_Name, nullptr, nullptr, nullptr, &rf2);
}

HRESULT CreateFilterMapper(IFilterMapper2** ppMapper) {
    return CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                            reinterpret_cast<void**>(ppMapper));
}

HRESULT RegisterAll() {
    WCHAR szModulePath[MAX_PATH];
    HRESULT hr = GetModulePath(szModulePath);
    // A failed path lookup ends this loop before its first pass, so no key is written without a
    // server path.
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
        hr = RegisterClassKey(g_Templates[i], szModulePath);
    }
    if (FAILED(hr)) {
        return hr;
    }
    IFilterMapper2* pMapper = nullptr;
    hr = CreateFilterMapper(&pMapper);
    if (FAILED(hr)) {
        return hr;
    }
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
        // An entry without a setup record is a plain COM class and gets only its class keys.
        if (g_Templates[i].m_pAMovieSetup_Filter != nullptr) {
            hr = RegisterFilter(pMapper, g_Templates[i]);
        }
    }
    pMapper->Release();
    return hr;
}

// Goes as far as it can, so that a partial failure leaves as little behind as possible.
HRESULT UnregisterAll() {
    IFilterMapper2* pMapper = nullptr;
    HRESULT hrFirst = CreateFilterMapper(&pMapper);
    if (SUCCEEDED(hrFirst)) {
        for (int i = 0; i < g_cTemplates; ++i) {
            if (g_Templates[i].m_pAMovieSetup_Filter == nullptr) {
                continue;
            }
            HRESULT hr = UnregisterFilter(pMapper, g_Templates[i]);
            // Only the first failure is kept: with results A, S_OK, B, where A and B are failures,
            // A is returned. Without a mapper this loop is skipped, but the class keys below are
            // still removed.
            if (FAILED(hr) && SUCCEEDED(hrFirst)) {
                hrFirst = hr;
            }
        }
        pMapper->Release();
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        HRESULT hr = UnregisterClassKey(g_Templates[i]);
        if (FAILED(hr) && SUCCEEDED(hrFirst)) {
            hrFirst = hr;
        }
    }
    return hrFirst;
}

} // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pv*/) {
    if (ulReason == DLL_PROCESS_ATTACH) {
        // The module has no use for thread attach and detach calls.
        DisableThreadLibraryCalls(hInstance);
        // Stored before the init routines run, so that they can already use g_hInst.
        g_hInst = hInstance;
        CallInitRoutines(TRUE);
    } else if (ulReason == DLL_PROCESS_DETACH) {
        CallInitRoutines(FALSE);
    }
    return TRUE;
}

HRESULT WINAPI AMovieDllRegisterServer2(BOOL bRegister) {
    return bRegister ? RegisterAll() : UnregisterAll();
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // Tested before the lookup, so an unsupported interface gives E_NOINTERFACE even for a class
    // the table does not hold.
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    const CFactoryTemplate* pTemplate = FindTemplate(rClsID);
    if (pTemplate == nullptr) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The non-throwing form turns a lack of memory into a null pointer, and so into an HRESULT,
    // since no exception may cross a COM call.
    auto* pFactory = new (std::nothrow) CClassFactory(pTemplate);
    if (pFactory == nullptr) {
        return E_OUTOFMEMORY;
    }
    // This reference belongs to the caller.
    pFactory->AddRef();
    *ppv = static_cast<IClassFactory*>(pFactory);
    return S_OK;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
    // The || binds before the ?:, so either a lock or one live object is enough for S_FALSE.
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0 ? S_FALSE : S_OK;
}
