/*
 * Reads and writes typed values under one fixed key below the root the object holds. Each
 * operation opens the key afresh with only the access it needs, and a local handle object closes
 * it on every return path. Reads report just success or failure, whereas writes and deletes return
 * the registry's error as an HRESULT.
 */
#include "settings/CSettingsKey.h"

#include <algorithm>
#include <cstring>

namespace {

// Closes the key it holds.
class CKeyHandle {
public:
    CKeyHandle() = default;
    ~CKeyHandle() {
        if (m_hKey != nullptr) {
            RegCloseKey(m_hKey);
        }
    }
    CKeyHandle(const CKeyHandle&) = delete;
    CKeyHandle& operator=(const CKeyHandle&) = delete;

    // For one open or create call on an empty handle; a second would overwrite the first key
    // without closing it.
    HKEY* Receive() { return &m_hKey; }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

} // namespace

const WCHAR CSettingsKey::KEY_PATH[] = L"Software\\Dravenholt\\Virtual Audio Card";

BOOL CSettingsKey::Read(LPCWSTR pszName, DWORD dwType, std::vector<BYTE>* pData) const {
    CKeyHandle key;
    if (RegOpenKeyExW(m_hRoot, KEY_PATH, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS) {
        return FALSE;
    }
    DWORD dwFound = REG_NONE;
    DWORD cbData = 0;
    if (RegQueryValueExW(key.Get(), pszName, nullptr, &dwFound, nullptr, &cbData) !=
            ERROR_SUCCESS ||
        dwFound != dwType) {
        return FALSE;
    }
    pData->assign(cbData, 0);
    // The value may change between the two queries, so type and size are checked again: one that
    // shrank from 34 to 20 bytes is refused rather than returned with zero padding. An empty value
    // passes nullptr, which only asks for the size. On failure *pData may already have been
    // resized.
    return RegQueryValueExW(key.Get(), pszName, nullptr, &dwFound,
                            pData->empty() ? nullptr : pData->data(), &cbData) == ERROR_SUCCESS &&
           dwFound == dwType && cbData == pData->size();
}

BOOL CSettingsKey::ReadString(LPCWSTR pszName, std::wstring* pValue) const {
    std::vector<BYTE> data;
    if (!Read(pszName, REG_SZ, &data)) {
        return FALSE;
    }
    // A trailing partial character is dropped by the division. Stored strings need not be
    // terminated; find then gives npos and min keeps the full length.
    std::wstring text(data.size() / sizeof(WCHAR), L'\0');
    if (!text.empty()) {
        std::memcpy(&text[0], data.data(), text.size() * sizeof(WCHAR));
    }
    // The stored terminator, and anything after one, is no part of the value.
    text.resize(std::min(text.size(), text.find(L'\0')));
    *pValue = text;
    return TRUE;
}

BOOL CSettingsKey::ReadBinary(LPCWSTR pszName, std::vector<BYTE>* pValue) const {
    return Read(pszName, REG_BINARY, pValue);
}

HRESULT CSettingsKey::Write(LPCWSTR pszName, DWORD dwType, const BYTE* pData, DWORD cbData) const {
    CKeyHandle key;
    LONG lResult = RegCreateKeyExW(m_hRoot, KEY_PATH, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, key.Receive(), nullptr);
    if (lResult == ERROR_SUCCESS) {
        lResult = RegSetValueExW(key.Get(), pszName, 0, dwType, pData, cbData);
    }
    return HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
}

HRESULT CSettingsKey::WriteString(LPCWSTR pszName, const std::wstring& value) const {
    // The size is in bytes and counts the terminator, so "wait" is stored as five characters.
    return Write(pszName, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

HRESULT CSettingsKey::WriteBinary(LPCWSTR pszName, const std::vector<BYTE>& value) const {
    return Write(pszName, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
}

HRESULT CSettingsKey::Delete(LPCWSTR pszName) const {
    CKeyHandle key;
    LONG lResult = RegOpenKeyExW(m_hRoot, KEY_PATH, 0, KEY_SET_VALUE, key.Receive());
    if (lResult == ERROR_SUCCESS) {
        lResult = RegDeleteValueW(key.Get(), pszName);
    }
    // Either the key or the value is absent, so there is nothing to delete; WriteIdleFormat relies
    // on this when no LastFormat was ever stored.
    if (lResult == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    return HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
}
