// The registry's keys and values in memory, and their text form in the registry file.
#pragma once

#include "platform/linux/registry.h"

#include <map>
#include <string>
#include <vector>

struct CRegistryValue {
    std::wstring m_strName;
    DWORD m_dwType = REG_NONE;
    std::vector<BYTE> m_data;
};

struct CRegistryKey {
    std::wstring m_strPath;               // as first created; lookups ignore case
    std::vector<CRegistryValue> m_values; // in name order, without regard to case
};

class CRegistryTree {
public:
    // Paths are relative to HKEY_CLASSES_ROOT, components joined by '\'; "" is the root.
    static std::wstring Join(const std::wstring& parent, const std::wstring& child);

    bool Exists(const std::wstring& path) const;
    CRegistryKey* Find(const std::wstring& path);
    // Creates the key and every missing ancestor; returns whether the key was new.
    bool Create(const std::wstring& path);
    // Removes the key with all its subkeys (never the root itself).
    void DeleteTree(const std::wstring& path);
    // Removes every subkey of the key, keeping the key and its values.
    void DeleteChildren(const std::wstring& path);
    bool HasChildren(const std::wstring& path) const;
    // Names of the direct subkeys, sorted without regard to case.
    std::vector<std::wstring> Children(const std::wstring& path) const;

    std::string Serialize() const;
    // Returns false for anything that is not a complete registry file.
    bool Parse(const std::string& text);

private:
    static std::wstring Fold(const std::wstring& path);
    std::map<std::wstring, CRegistryKey> m_keys; // by folded path; the root is implicit
};
