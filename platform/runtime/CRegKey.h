// An open registry key that closes itself, with the typed reads and writes the runtime needs.
// Results are HRESULTs so that the runtime objects can return them as they are.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

#include <string>
#include <vector>

class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    HRESULT Create(const std::wstring& path); // under HKEY_CLASSES_ROOT
    HRESULT Open(const std::wstring& path);
    void Close();

    HRESULT SetString(LPCWSTR name, const std::wstring& value);
    HRESULT SetBinary(LPCWSTR name, const std::vector<BYTE>& value);
    HRESULT QueryString(LPCWSTR name, std::wstring& value) const;
    HRESULT QueryDword(LPCWSTR name, DWORD& value) const;
    // Names of the direct subkeys.
    HRESULT Children(std::vector<std::wstring>& names) const;

    static std::wstring GuidString(REFGUID guid);

private:
    HRESULT Query(LPCWSTR name, DWORD expectedType, std::vector<BYTE>& data) const;
    HKEY m_hKey = nullptr;
};
