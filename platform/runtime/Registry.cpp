// The Reg* calls over the registry file. Every change is read-modify-write of the whole file
// under the writers' lock; reads take a snapshot of the file as it is.
#include "platform/linux/registry.h"
#include "platform/runtime/CRegistryFile.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <set>

// An open handle holds only a path, no tree data. Each call looks the path up in a newly loaded
// tree, so a handle stays valid, and must still be closed, after its key is deleted.
struct HKEY__ {
    std::wstring m_strPath;
};

namespace {

// Applies to each component, not to the whole path: 255 characters pass, 256 give
// ERROR_INVALID_PARAMETER.
constexpr size_t kMaxKeyNameLength = 255;

// Held only to touch the set or copy a path out of a handle, never while the registry file is
// loaded or saved.
std::mutex g_handlesLock;
// Handles given out and not yet closed. Membership is tested before a handle is dereferenced, so a
// stale or made-up one gives ERROR_INVALID_HANDLE instead of a wild read.
std::set<HKEY> g_handles;

// HKEY_CLASSES_ROOT is the tree's root. The other two predefined keys keep theirs in the same
// tree, under a top-level name that begins with a control character, which no key of
// HKEY_CLASSES_ROOT is given; enumerating HKEY_CLASSES_ROOT leaves them out.
constexpr wchar_t kHiveMark = L'\x01';
const std::wstring kCurrentUserPath = std::wstring(1, kHiveMark) + L"HKEY_CURRENT_USER";
const std::wstring kLocalMachinePath = std::wstring(1, kHiveMark) + L"HKEY_LOCAL_MACHINE";

bool IsPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

bool IsHiveRoot(const std::wstring& path) {
    return path.empty() || path == kCurrentUserPath || path == kLocalMachinePath;
}

bool IsHiveName(const std::wstring& name) {
    return !name.empty() && name[0] == kHiveMark;
}

// A predefined key's root always exists.
bool KeyExists(const CRegistryTree& tree, const std::wstring& path) {
    return IsHiveRoot(path) || tree.Exists(path);
}

// Predefined keys are constants, not pointers to HKEY__, so they must be sorted out before the
// lookup that ends in a dereference.
LONG PathOf(HKEY key, std::wstring& path) {
    if (key == HKEY_CLASSES_ROOT) {
        path.clear();
        return ERROR_SUCCESS;
    }
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        path = key == HKEY_CURRENT_USER ? kCurrentUserPath : kLocalMachinePath;
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(g_handlesLock);
    if (g_handles.count(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    // Copied while the lock is held, because RegCloseKey deletes the object as soon as it has
    // taken the handle out of the set.
    path = key->m_strPath;
    return ERROR_SUCCESS;
}

// Appends a subkey path to a key's path; empty components are ignored as separators' noise.
LONG Resolve(HKEY key, LPCWSTR subKey, std::wstring& path) {
    LONG result = PathOf(key, path);
    if (result != ERROR_SUCCESS || subKey == nullptr) {
        return result;
    }
    std::wstring rest(subKey);
    size_t start = 0;
    // With A\B (size 3) the first pass takes A at 0 to 1 and sets start to 2; the next find fails,
    // min turns npos into 3, B is taken, and start becomes 4, which ends the loop.
    while (start <= rest.size()) {
        size_t end = std::min(rest.find(L'\\', start), rest.size());
        if (end - start > kMaxKeyNameLength) {
            return ERROR_INVALID_PARAMETER;
        }
        if (end > start) {
            path = CRegistryTree::Join(path, rest.substr(start, end - start));
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

HKEY NewHandle(const std::wstring& path) {
    HKEY key = new HKEY__{path};
    std::lock_guard<std::mutex> guard(g_handlesLock);
    g_handles.insert(key);
    return key;
}

// Names match without regard to case. The sizes are compared first because std::equal reads b for
// the full length of a.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) ==
                      std::towlower(static_cast<wint_t>(y));
           });
}

// Folds case just as SameName does, so order and equality agree. A prefix comes first, and the
// empty name of the default value sorts before every other.
bool NameBefore(const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
        });
}

// NULL and an empty string both mean the default value. The pointer goes into m_values and is good
// only until that vector is changed or the tree goes away.
CRegistryValue* FindValue(CRegistryKey& key, LPCWSTR name) {
    std::wstring wanted(name != nullptr ? name : L"");
    for (auto& value : key.m_values) {
        if (SameName(value.m_strName, wanted)) {
            return &value;
        }
    }
    return nullptr;
}

// Runs one change of the tree under the writers' lock and writes the file when it changed.
template <class Change> LONG Mutate(Change change) {
    // Declared before the load and held until Save returns; otherwise two writers could load the
    // same tree and the later save would undo the earlier change.
    CRegistryFile::CWriteLock lock;
    if (lock.Result() != ERROR_SUCCESS) {
        return lock.Result();
    }
    CRegistryTree tree;
    LONG result = CRegistryFile::Load(tree);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    bool changed = false;
    result = change(tree, changed);
    // An error from the change discards the loaded tree, so the file stays as it was even if the
    // tree was already altered.
    if (result != ERROR_SUCCESS || !changed) {
        return result;
    }
    return CRegistryFile::Save(tree);
}

// The key behind an open handle must still exist; for a handle whose key was deleted this
// gives ERROR_KEY_DELETED as the system does.
LONG LoadKey(CRegistryTree& tree, const std::wstring& path) {
    LONG result = CRegistryFile::Load(tree);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    return KeyExists(tree, path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The tree as it is now and the path of the open key behind the handle.
LONG LoadKeyOf(HKEY key, CRegistryTree& tree, std::wstring& path) {
    const LONG result = PathOf(key, path);
    return result == ERROR_SUCCESS ? LoadKey(tree, path) : result;
}

LONG CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD chars) {
    if (buffer == nullptr || chars == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // On input the count includes the terminator, on output it does not: a four-letter name needs
    // at least 5 and reports 4. When the buffer is too small, the count is left as it came.
    if (name.size() + 1 > *chars) {
        return ERROR_MORE_DATA;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Null data is a size query and succeeds. With a buffer of 2 bytes for a 4-byte value nothing is
// copied, the count becomes 4 and the result is ERROR_MORE_DATA.
LONG CopyData(const CRegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD bytes) {
    if (data != nullptr && bytes == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (type != nullptr) {
        *type = value.m_dwType;
    }
    if (bytes == nullptr) {
        return ERROR_SUCCESS;
    }
    auto size = static_cast<DWORD>(value.m_data.size());
    bool fits = data == nullptr || *bytes >= size;
    // An empty vector may give a null data pointer, which memcpy must not be passed even for zero
    // bytes.
    if (data != nullptr && fits && size != 0) {
        std::memcpy(data, value.m_data.data(), size);
    }
    *bytes = size;
    return fits ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

} // namespace

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr || lpSubKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring parent;
    std::wstring path;
    LONG result = PathOf(hKey, parent);
    if (result == ERROR_SUCCESS) {
        result = Resolve(hKey, lpSubKey, path);
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }
    bool created = false;
    result = Mutate([&](CRegistryTree& tree, bool& changed) {
        // The parent is checked under the writers' lock. Without this, creating a subkey through a
        // handle whose key was deleted would put a path below a key that is gone.
        if (!KeyExists(tree, parent)) {
            return static_cast<LONG>(ERROR_KEY_DELETED);
        }
        created = changed = tree.Create(path);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
    // The handle is made only once the file is saved, so a failed call leaves nothing for the
    // caller to close.
    if (result != ERROR_SUCCESS) {
        return result;
    }
    *phkResult = NewHandle(path);
    if (lpdwDisposition != nullptr) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

// A null or empty subkey gives a second handle to the same key, predefined keys included, and that
// handle needs its own RegCloseKey.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (phkResult == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring path;
    LONG result = Resolve(hKey, lpSubKey, path);
    CRegistryTree tree;
    if (result == ERROR_SUCCESS) {
        result = CRegistryFile::Load(tree);
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (!KeyExists(tree, path)) {
        return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(path);
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    if (lpData == nullptr && cbData != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring path;
    LONG result = PathOf(hKey, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (IsHiveRoot(path)) {
        return ERROR_ACCESS_DENIED; // the roots themselves hold no values here
    }
    return Mutate([&](CRegistryTree& tree, bool& changed) {
        // Looked up inside the change, not before it, since the key may have been deleted before
        // the lock was obtained.
        CRegistryKey* key = tree.Find(path);
        if (key == nullptr) {
            return static_cast<LONG>(ERROR_KEY_DELETED);
        }
        CRegistryValue* value = FindValue(*key, lpValueName);
        if (value == nullptr) {
            std::wstring name(lpValueName != nullptr ? lpValueName : L"");
            // Values are kept in name order, the order in which the system enumerates them.
            auto at = std::find_if(
                key->m_values.begin(), key->m_values.end(),
                [&](const CRegistryValue& v) { return NameBefore(name, v.m_strName); });
            // The new value goes before the first name that sorts after it: Level lands between
            // Gain and Pan. The pointer is taken from insert's result because inserting can move
            // the whole vector.
            value = &*key->m_values.insert(at, {name, dwType, {}});
        }
        value->m_dwType = dwType;
        value->m_data.assign(lpData, lpData + cbData);
        changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    std::wstring path;
    CRegistryTree tree;
    LONG result = LoadKeyOf(hKey, tree, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    CRegistryKey* key = tree.Find(path);
    // The roots count as existing even without an entry in the tree, so Find may give null here;
    // that reads as a missing value.
    CRegistryValue* value = key != nullptr ? FindValue(*key, lpValueName) : nullptr;
    if (value == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    return CopyData(*value, lpType, lpData, lpcbData);
}

// Each call loads the file again, so an index holds only while the key's children stay the same. A
// caller that deletes as it enumerates will find later names moved down.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, _FILETIME*) {
    std::wstring path;
    CRegistryTree tree;
    LONG result = LoadKeyOf(hKey, tree, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    std::vector<std::wstring> names = tree.Children(path);
    // Hive names stand only at the top level. They are removed before the index is applied, so
    // callers see consecutive indexes without gaps.
    if (path.empty()) {
        names.erase(std::remove_if(names.begin(), names.end(), IsHiveName), names.end());
    }
    if (dwIndex >= names.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    result = CopyName(names[dwIndex], lpName, lpcchName);
    if (result == ERROR_SUCCESS && lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
        lpClass[0] = L'\0'; // keys here have no class
        *lpcchClass = 0;
    }
    return result;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    std::wstring path;
    CRegistryTree tree;
    LONG result = LoadKeyOf(hKey, tree, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    CRegistryKey* key = tree.Find(path);
    if (key == nullptr || dwIndex >= key->m_values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const CRegistryValue& value = key->m_values[dwIndex];
    result = CopyName(value.m_strName, lpValueName, lpcchValueName);
    // The name is copied first: if it does not fit, type and data are left untouched, but if only
    // the data does not fit, the name has already been written.
    return result == ERROR_SUCCESS ? CopyData(value, lpType, lpData, lpcbData) : result;
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    std::wstring path;
    LONG result = Resolve(hKey, lpSubKey, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    // Tests the resolved path, so a null or empty subkey on a predefined key is refused as well.
    if (IsHiveRoot(path)) {
        return ERROR_ACCESS_DENIED; // never a whole hive
    }
    return Mutate([&](CRegistryTree& tree, bool& changed) {
        CRegistryKey* key = tree.Find(path);
        if (key == nullptr) {
            // With a null subkey the missing key is the handle's own, hence the different error.
            return static_cast<LONG>(lpSubKey != nullptr ? ERROR_FILE_NOT_FOUND
                                                         : ERROR_KEY_DELETED);
        }
        if (lpSubKey == nullptr) {
            key->m_values.clear(); // a NULL subkey empties the key but keeps it
            tree.DeleteChildren(path);
        } else {
            tree.DeleteTree(path);
        }
        changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (lpSubKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring path;
    LONG result = Resolve(hKey, lpSubKey, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (IsHiveRoot(path)) {
        return ERROR_ACCESS_DENIED;
    }
    return Mutate([&](CRegistryTree& tree, bool& changed) {
        if (!tree.Exists(path)) {
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        }
        // Checked under the same lock as the deletion, so no other writer can add a child in
        // between.
        if (tree.HasChildren(path)) {
            return static_cast<LONG>(ERROR_ACCESS_DENIED); // only a leaf key can be deleted
        }
        tree.DeleteTree(path);
        changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    std::wstring path;
    LONG result = PathOf(hKey, path);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    return Mutate([&](CRegistryTree& tree, bool& changed) {
        if (!tree.Exists(path)) {
            return static_cast<LONG>(ERROR_KEY_DELETED);
        }
        CRegistryKey* key = tree.Find(path);
        CRegistryValue* value = key != nullptr ? FindValue(*key, lpValueName) : nullptr;
        if (value == nullptr) {
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        }
        // FindValue gives a pointer into the vector; subtracting data() turns it into an index, 2
        // for the third value, from which erase gets its iterator.
        key->m_values.erase(key->m_values.begin() + (value - key->m_values.data()));
        changed = true;
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegCloseKey(HKEY hKey) {
    if (IsPredefined(hKey)) {
        return ERROR_SUCCESS;
    }
    {
        std::lock_guard<std::mutex> guard(g_handlesLock);
        // The erase decides who owns the deletion: if two threads close one handle together, one
        // gets 1 and deletes it, the other gets 0 and an error.
        if (g_handles.erase(hKey) == 0) {
            return ERROR_INVALID_HANDLE;
        }
    }
    delete hKey;
    return ERROR_SUCCESS;
}
