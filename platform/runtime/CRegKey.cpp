/*
 * Wraps the Win32 registry calls around one handle, m_hKey, and turns the error codes they return
 * into HRESULTs. Create or Open has to succeed before the reads and writes have a key to work on,
 * and either may be called again on the same object. The typed reads go through Query, which
 * checks the stored type and fetches the raw bytes for them to convert.
 */
#include "platform/runtime/CRegKey.h"

#include <cstring>

HRESULT CRegKey::Create(const std::wstring& path) {
    // Without this, the new handle would overwrite the one already held and leak it.
    Close();
    return HRESULT_FROM_WIN32(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                              &m_hKey, nullptr));
}

HRESULT CRegKey::Open(const std::wstring& path) {
    Close();
    return HRESULT_FROM_WIN32(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &m_hKey));
}

void CRegKey::Close() {
    if (m_hKey != nullptr) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

HRESULT CRegKey::SetString(LPCWSTR name, const std::wstring& value) {
    // The size is in bytes and takes in the terminator: "ab" is stored as 3 * sizeof(WCHAR) bytes.
    return HRESULT_FROM_WIN32(
        RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))));
}

HRESULT CRegKey::SetBinary(LPCWSTR name, const std::vector<BYTE>& value) {
    return HRESULT_FROM_WIN32(RegSetValueExW(m_hKey, name, 0, REG_BINARY, value.data(),
                                             static_cast<DWORD>(value.size())));
}

HRESULT CRegKey::Query(LPCWSTR name, DWORD expectedType, std::vector<BYTE>& data) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG result = RegQueryValueExW(m_hKey, name, nullptr, &type, nullptr, &size);
    // The first call asks only for type and size, so a value of another type is refused before its
    // data is read. CPropertyBag::Read relies on this failure to go on from a string to a number.
    if (result == ERROR_SUCCESS && type != expectedType) {
        return E_UNEXPECTED;
    }
    if (result == ERROR_SUCCESS) {
        data.resize(size);
        result = RegQueryValueExW(m_hKey, name, nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    return HRESULT_FROM_WIN32(result);
}

HRESULT CRegKey::QueryString(LPCWSTR name, std::wstring& value) const {
    std::vector<BYTE> data;
    HRESULT hr = Query(name, REG_SZ, data);
    if (SUCCEEDED(hr)) {
        // Rounds down to whole characters, so an odd trailing byte is dropped.
        value.assign(data.size() / sizeof(WCHAR), L'\0');
        std::memcpy(&value[0], data.data(), value.size() * sizeof(WCHAR));
        value.resize(std::wcslen(value.c_str())); // the stored terminator, if any, goes
    }
    return hr;
}

HRESULT CRegKey::QueryDword(LPCWSTR name, DWORD& value) const {
    std::vector<BYTE> data;
    HRESULT hr = Query(name, REG_DWORD, data);
    if (SUCCEEDED(hr) && data.size() != sizeof value) {
        return E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        std::memcpy(&value, data.data(), sizeof value);
    }
    return hr;
}

HRESULT CRegKey::Children(std::vector<std::wstring>& names) const {
    names.clear();
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // The call takes the buffer size here and leaves the name's length in its place, so it
        // must be set again for each subkey.
        DWORD chars = 256;
        LONG result =
            RegEnumKeyExW(m_hKey, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            return S_OK;
        }
        if (result != ERROR_SUCCESS) {
            return HRESULT_FROM_WIN32(result);
        }
        names.emplace_back(name, chars);
    }
}

std::wstring CRegKey::GuidString(REFGUID guid) {
    // A GUID in braces is 38 characters, 39 with the terminator.
    WCHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}
