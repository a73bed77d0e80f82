#include "baseclasses/DllEntryPoint.h"

#include "RegisteringTestModule.h"
#include "TestModule.h"
#include "tests/support/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <string>

using namespace testmodule;

namespace {

#ifndef _WIN32
// Natively the registration goes into a registry file of this run's own.
const auto* const g_registry = ::testing::AddGlobalTestEnvironment(new TemporaryRegistry);
#endif

std::wstring ClassKey(REFCLSID clsid) {
    WCHAR sz[40] = {};
    StringFromGUID2(clsid, sz, 40);
    return std::wstring(L"CLSID\\") + sz;
}

// The string value; false when the key or the value is missing or not a string.
bool ReadString(const std::wstring& key, LPCWSTR name, std::wstring* pValue) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        return false;
    }
    WCHAR buffer[512] = {};
    DWORD cb = sizeof(buffer) - sizeof(WCHAR);
    DWORD type = 0;
    LONG result =
        RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &cb);
    RegCloseKey(hKey);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    *pValue = buffer;
    return true;
}

bool KeyExists(const std::wstring& key) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(hKey);
    return true;
}

// How many filters of the default DirectShow category carry this class identifier, and the
// friendly name of the last one, as the system device enumerator lists them.
int CountListedFilters(REFCLSID clsid, std::wstring* pFriendlyName) {
    ICreateDevEnum* pDevEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void**>(&pDevEnum)))) {
        ADD_FAILURE() << "no system device enumerator";
        return -1;
    }
    IEnumMoniker* pEnum = nullptr;
    HRESULT hr = pDevEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &pEnum, 0);
    pDevEnum->Release();
    if (hr != S_OK) {
        return 0;
    }
    WCHAR szWanted[40] = {};
    StringFromGUID2(clsid, szWanted, 40);
    int count = 0;
    IMoniker* pMoniker = nullptr;
    while (pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
        IPropertyBag* pBag = nullptr;
        if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                              reinterpret_cast<void**>(&pBag)))) {
            VARIANT var;
            VariantInit(&var);
            if (SUCCEEDED(pBag->Read(L"CLSID", &var, nullptr)) && var.vt == VT_BSTR &&
                std::wstring(var.bstrVal) == szWanted) {
                ++count;
                VariantClear(&var);
                if (SUCCEEDED(pBag->Read(L"FriendlyName", &var, nullptr)) && var.vt == VT_BSTR) {
                    *pFriendlyName = var.bstrVal;
                }
            }
            VariantClear(&var);
            pBag->Release();
        }
        pMoniker->Release();
    }
    pEnum->Release();
    return count;
}

using ServerEntry = HRESULT(STDAPICALLTYPE*)();

// void (*)() is the conversion between function types that says the export's type is known.
ServerEntry ServerExport(HMODULE hModule, LPCSTR name) {
    return reinterpret_cast<ServerEntry>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, name)));
}

std::wstring BesideExecutable(const char* name) {
    WCHAR self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, length);
    const std::string narrow = name;
    return path.substr(0, path.find_last_of(L"\\/") + 1) +
           std::wstring(narrow.begin(), narrow.end());
}

class AMovieDllRegisterServer2Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override {
        AMovieDllRegisterServer2(FALSE);
        CoUninitialize();
    }
};

} // namespace

// A module whose DllMain never handed its handle to DllEntryPoint cannot tell its own file: the
// executable's path must not be registered as the classes' server in its place.
TEST_F(AMovieDllRegisterServer2Test, WithoutTheModuleHandleNothingIsRegistered) {
    EXPECT_EQ(AMovieDllRegisterServer2(TRUE), E_UNEXPECTED);
    for (int i = 0; i < g_cTemplates; ++i) {
        EXPECT_FALSE(KeyExists(ClassKey(*g_Templates[i].m_ClsID))) << i;
    }
    std::wstring friendlyName;
    EXPECT_EQ(CountListedFilters(CLSID_Persist, &friendlyName), 0);
}

TEST_F(AMovieDllRegisterServer2Test, UnregisteringWhatIsNotRegisteredSucceeds) {
    ASSERT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_Persist)));
}

// A module the loader loaded learns its handle through DllMain: registration then names the
// module's own file for every class, enters the class with a setup record as a filter, and COM
// serves the class from the module.
TEST_F(AMovieDllRegisterServer2Test, ALoadedModuleRegistersItsOwnFile) {
    HMODULE hModule = LoadLibraryW(BesideExecutable(REGISTERING_TEST_MODULE).c_str());
    ASSERT_NE(hModule, nullptr) << GetLastError();
    const ServerEntry registerServer = ServerExport(hModule, "DllRegisterServer");
    const ServerEntry unregisterServer = ServerExport(hModule, "DllUnregisterServer");
    ASSERT_TRUE(registerServer && unregisterServer);
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(registerServer(), S_OK) << "registering twice repeats every step";

    WCHAR szModule[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(hModule, szModule, MAX_PATH), 0u);
    const struct {
        const GUID* clsid;
        const WCHAR* name;
    } classes[] = {{&CLSID_RegisteringTestObject, kRegisteringTestObjectName},
                   {&CLSID_RegisteringTestPlainObject, kRegisteringTestPlainObjectName}};
    for (const auto& c : classes) {
        const std::wstring key = ClassKey(*c.clsid);
        std::wstring value;
        ASSERT_TRUE(ReadString(key, nullptr, &value));
        EXPECT_EQ(value, c.name);
        ASSERT_TRUE(ReadString(key + L"\\InprocServer32", nullptr, &value));
        EXPECT_EQ(value, szModule);
        ASSERT_TRUE(ReadString(key + L"\\InprocServer32", L"ThreadingModel", &value));
        EXPECT_EQ(value, L"Both");
    }
    std::wstring friendlyName;
    EXPECT_EQ(CountListedFilters(CLSID_RegisteringTestObject, &friendlyName), 1)
        << "the filter with a setup record is listed once, also after a second registration";
    EXPECT_EQ(friendlyName, kRegisteringTestObjectName);
    EXPECT_EQ(CountListedFilters(CLSID_RegisteringTestPlainObject, &friendlyName), 0)
        << "an entry without a setup record is no filter";
    IUnknown* pUnk = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_RegisteringTestObject, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IUnknown, reinterpret_cast<void**>(&pUnk)),
              S_OK);
    if (pUnk != nullptr) {
        EXPECT_EQ(pUnk->Release(), 0u);
    }

    EXPECT_EQ(unregisterServer(), S_OK);
    for (const auto& c : classes) {
        EXPECT_FALSE(KeyExists(ClassKey(*c.clsid)));
    }
    EXPECT_EQ(CountListedFilters(CLSID_RegisteringTestObject, &friendlyName), 0);
    EXPECT_TRUE(FreeLibrary(hModule));
}
