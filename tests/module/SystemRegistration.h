// What the system holds of a registered module: its class keys, the filter mapper's entries in
// the filter categories, and those entries as the system device enumerator lists them.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include <string>
#include <vector>

namespace dv_test {

// The braced string form of a GUID.
std::wstring GuidString(REFGUID guid);
// "CLSID\{...}", the class's key under HKEY_CLASSES_ROOT.
std::wstring ClassKey(REFCLSID clsid);

// view: 0 for the calling program's own view of HKEY_CLASSES_ROOT, or KEY_WOW64_64KEY or
// KEY_WOW64_32KEY for the one that programs of that bitness see.
bool RegistryKeyExists(const std::wstring& key, REGSAM view = 0);
// False when the key or the value is missing or is no string.
bool ReadRegistryString(const std::wstring& key, LPCWSTR name, std::wstring* value,
                        REGSAM view = 0);

// The "FilterData" the filter mapper stored for an entry of a category; empty when none.
std::vector<BYTE> RegisteredFilterData(REFCLSID category, const std::wstring& instance);
// The "FilterData" the filter mapper stores for this record, learnt by entering it in a
// category of the tests' own and removing it again; empty when the mapper refused it.
std::vector<BYTE> FilterDataOf(const REGFILTER2& record);

// The entries of one category as the system device enumerator lists them when constructed.
class DeviceCategory {
public:
    explicit DeviceCategory(REFCLSID category);
    ~DeviceCategory();
    DeviceCategory(const DeviceCategory&) = delete;
    DeviceCategory& operator=(const DeviceCategory&) = delete;

    // How many entries carry this friendly name and class identifier.
    int Count(const std::wstring& name, REFCLSID clsid) const;
    // Creates the filter of the first entry of this name through its moniker.
    HRESULT Bind(const std::wstring& name, IBaseFilter** ppFilter) const;

private:
    struct Entry {
        std::wstring name;
        std::wstring clsid;
        IMoniker* pMoniker;
    };
    std::vector<Entry> m_entries;
};

} // namespace dv_test
