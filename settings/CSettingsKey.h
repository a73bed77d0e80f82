// The card's settings key, "Software\Dravenholt\Virtual Audio Card", under HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE: its string and binary values, read and written one at a time.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

#include <string>
#include <vector>

class CSettingsKey {
public:
    static const WCHAR KEY_PATH[];

    explicit CSettingsKey(HKEY hRoot) : m_hRoot(hRoot) {}

    // FALSE when the key or the value is missing or is not of that type.
    BOOL ReadString(LPCWSTR pszName, std::wstring* pValue) const;
    BOOL ReadBinary(LPCWSTR pszName, std::vector<BYTE>* pValue) const;
    // The key is made when it is missing. HRESULT_FROM_WIN32 of the registry's error.
    HRESULT WriteString(LPCWSTR pszName, const std::wstring& value) const;
    HRESULT WriteBinary(LPCWSTR pszName, const std::vector<BYTE>& value) const;
    // S_OK also when there was no such value.
    HRESULT Delete(LPCWSTR pszName) const;

private:
    BOOL Read(LPCWSTR pszName, DWORD dwType, std::vector<BYTE>* pData) const;
    HRESULT Write(LPCWSTR pszName, DWORD dwType, const BYTE* pData, DWORD cbData) const;

    HKEY m_hRoot;
};
