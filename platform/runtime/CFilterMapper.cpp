/*
 * Keeps filter registrations as registry keys under HKEY_CLASSES_ROOT and holds no state of its
 * own between calls. Registering and unregistering both find the key through InstancePath, so a
 * filter is removed only when given the same category, instance and class id it was entered with.
 */
#include "platform/runtime/CFilterMapper.h"
#include "platform/runtime/CDeviceMoniker.h"
#include "platform/runtime/CFilterData.h"
#include "platform/runtime/CRegKey.h"

void* CFilterMapper::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IFilterMapper2) ? static_cast<IFilterMapper2*>(this) : nullptr;
}

std::wstring CFilterMapper::InstancePath(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                         REFCLSID filter) {
    const CLSID& category =
        pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
    // An empty instance name counts as none. Without one, the filter's own GUID ends the path,
    // giving CLSID\{category}\Instance\{filter}; distinct names let one filter have several
    // entries in a category.
    std::wstring instance = szInstance != nullptr && szInstance[0] != L'\0'
                                ? std::wstring(szInstance)
                                : CRegKey::GuidString(filter);
    return L"CLSID\\" + CRegKey::GuidString(category) + L"\\Instance\\" + instance;
}

HRESULT CFilterMapper::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                      const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                      const REGFILTER2* prf2) {
    if (Name == nullptr || prf2 == nullptr) {
        return E_POINTER;
    }
    // The pointer is read as well as written, so the caller must set it to null before the call.
    if (ppMoniker != nullptr && *ppMoniker != nullptr) {
        return E_NOTIMPL; // registering through a caller's moniker is not offered
    }
    std::vector<BYTE> filterData;
    // Encoding comes before any registry change, so a description that can't be encoded leaves an
    // existing entry untouched.
    HRESULT hr = CFilterData::Encode(*prf2, filterData);
    if (FAILED(hr)) {
        return hr;
    }
    const std::wstring path = InstancePath(pclsidCategory, szInstance, clsidFilter);
    // Registering again replaces the earlier entry whole.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    CRegKey key;
    hr = key.Create(path);
    if (SUCCEEDED(hr)) {
        hr = key.SetString(L"FriendlyName", Name);
    }
    if (SUCCEEDED(hr)) {
        hr = key.SetString(L"CLSID", CRegKey::GuidString(clsidFilter));
    }
    if (SUCCEEDED(hr)) {
        hr = key.SetBinary(L"FilterData", filterData);
    }
    // Made last, so a moniker is handed out only for an entry whose three values were all written.
    if (SUCCEEDED(hr) && ppMoniker != nullptr) {
        hr = CDeviceMoniker::Create(path, ppMoniker);
    }
    return hr;
}

HRESULT CFilterMapper::UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                        REFCLSID Filter) {
    const std::wstring path = InstancePath(pclsidCategory, szInstance, Filter);
    // Success (0) maps to S_OK. A key that doesn't exist gives error 2, returned as 0x80070002, so
    // removing an entry twice reports failure.
    return HRESULT_FROM_WIN32(RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()));
}

HRESULT CFilterMapper::CreateCategory(REFCLSID, DWORD, LPCWSTR) {
    return E_NOTIMPL;
}

HRESULT CFilterMapper::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD,
                                           const GUID*, const REGPINMEDIUM*, const CLSID*, BOOL,
                                           BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                           const CLSID*) {
    if (ppEnum != nullptr) {
        *ppEnum = nullptr;
    }
    return E_NOTIMPL; // the system never searches filters by their pins
}
