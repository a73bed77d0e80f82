/*
 * Enters test filter classes in the registry as in-process servers, so that COM can load them from
 * the test module. An object registers the push source and the renderer for its lifetime. Register
 * and Unregister do the same for one class and can be called without an object.
 */
#include "tests/runtime/RuntimeTestClasses.h"
#include "tests/filters/TestPushSource.h"
#include "tests/filters/TestRenderer.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A GUID in braces takes 38 characters and a null, so 40 are enough.
std::wstring ClassKey(REFCLSID clsid) {
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"CLSID\\") + text;
}

bool SetString(HKEY key, LPCWSTR name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

} // namespace

std::wstring RuntimeTestClasses::ModulePath() {
#ifdef _WIN32
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring own(path, length);
    return own.substr(0, own.find_last_of(L"\\/") + 1) + L"runtime_test_module.dll";
#else
    char path[4096];
    // readlink adds no terminating null, so the length bounds the string. If it fails, the path is
    // empty and the result is the bare module name.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string own(path, length > 0 ? static_cast<size_t>(length) : 0);
    own = own.substr(0, own.rfind('/') + 1) + "runtime_test_module.so";
    return std::wstring(own.begin(), own.end());
#endif
}

bool RuntimeTestClasses::Register(REFCLSID clsid, const std::wstring& server) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (ClassKey(clsid) + L"\\InprocServer32").c_str(), 0,
                        nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // A null name sets the key's default value, where COM looks for the module path.
    bool done = SetString(key, nullptr, server) && SetString(key, L"ThreadingModel", L"Both");
    RegCloseKey(key);
    return done;
}

void RuntimeTestClasses::Unregister(REFCLSID clsid) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str());
}

RuntimeTestClasses::RuntimeTestClasses()
    : m_bRegistered(Register(CLSID_TestPushSource, ModulePath()) &&
                    Register(CLSID_TestRenderer, ModulePath())) {}

// Removes both classes even if registering stopped after the first.
RuntimeTestClasses::~RuntimeTestClasses() {
    Unregister(CLSID_TestPushSource);
    Unregister(CLSID_TestRenderer);
}
