/*
 * Reads back what a registration left, in three ways: keys and values under HKEY_CLASSES_ROOT, the
 * raw FilterData of a category entry, and the entries the system device enumerator lists.
 * FilterDataOf enters a sample record and reads it through RegisteredFilterData, so a caller can
 * compare expected and actual bytes. FilterDataOf and DeviceCategory need COM initialised on the
 * calling thread, and a DeviceCategory must be destroyed before COM is closed there. Failed
 * lookups come back as false, an empty result or a count of zero.
 */
#include "tests/module/SystemRegistration.h"

namespace dv_test {

namespace {

// {6F3D2B1A-94C7-4E58-B2A0-7C1E5D9F3A64}: no filter of the system is ever entered here.
const GUID CATEGORY_ModuleTestReference = {
    0x6f3d2b1a, 0x94c7, 0x4e58, {0xb2, 0xa0, 0x7c, 0x1e, 0x5d, 0x9f, 0x3a, 0x64}};
// {6F3D2B1B-94C7-4E58-B2A0-7C1E5D9F3A64}: the class the reference entries are made for.
const GUID CLSID_ModuleTestReference = {
    0x6f3d2b1b, 0x94c7, 0x4e58, {0xb2, 0xa0, 0x7c, 0x1e, 0x5d, 0x9f, 0x3a, 0x64}};

// A property that is missing or is no string gives an empty text. The characters are copied out
// before VariantClear frees the BSTR.
std::wstring ReadBagString(IPropertyBag* pBag, LPCOLESTR name) {
    VARIANT var;
    VariantInit(&var);
    std::wstring text;
    if (SUCCEEDED(pBag->Read(name, &var, nullptr)) && var.vt == VT_BSTR) {
        text = var.bstrVal;
    }
    VariantClear(&var);
    return text;
}

} // namespace

std::wstring GuidString(REFGUID guid) {
    // The braced form has 32 digits, 4 hyphens and 2 braces; with the terminator that is 39
    // characters.
    WCHAR sz[40] = {};
    StringFromGUID2(guid, sz, 40);
    return sz;
}

std::wstring ClassKey(REFCLSID clsid) {
    return L"CLSID\\" + GuidString(clsid);
}

bool RegistryKeyExists(const std::wstring& key, REGSAM view) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(hKey);
    return true;
}

bool ReadRegistryString(const std::wstring& key, LPCWSTR name, std::wstring* value, REGSAM view) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &hKey) != ERROR_SUCCESS) {
        return false;
    }
    WCHAR buffer[MAX_PATH + 1] = {};
    // A registry string may be stored without its terminator, so the last element is held back and
    // stays zero: of 522 bytes, 520 are offered. A longer value makes the query fail, and the
    // function returns false.
    DWORD cb = sizeof(buffer) - sizeof(WCHAR);
    DWORD type = 0;
    // A null name reads the key's default value.
    const LONG result =
        RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &cb);
    RegCloseKey(hKey);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    *value = buffer;
    return true;
}

std::vector<BYTE> RegisteredFilterData(REFCLSID category, const std::wstring& instance) {
    const std::wstring key = ClassKey(category) + L"\\Instance\\" + instance;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        return {};
    }
    // Entries of up to 4096 bytes fit; a larger one makes the query fail and comes back as empty.
    std::vector<BYTE> data(4096);
    DWORD cb = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG result = RegQueryValueExW(hKey, L"FilterData", nullptr, &type, data.data(), &cb);
    RegCloseKey(hKey);
    // Cuts the buffer to the size actually stored, or to nothing when the query failed or the
    // value is not binary.
    data.resize(result == ERROR_SUCCESS && type == REG_BINARY ? cb : 0);
    return data;
}

std::vector<BYTE> FilterDataOf(const REGFILTER2& record) {
    IFilterMapper2* pMapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&pMapper)))) {
        return {};
    }
    std::vector<BYTE> data;
    // The sample has another class and name than the entry it is compared with, so the comparison
    // rests on FilterData depending on the record alone.
    if (SUCCEEDED(pMapper->RegisterFilter(CLSID_ModuleTestReference, L"Reference", nullptr,
                                          &CATEGORY_ModuleTestReference, L"Reference", &record))) {
        data = RegisteredFilterData(CATEGORY_ModuleTestReference, L"Reference");
        // Category, instance and class must be those given to RegisterFilter for the mapper to
        // find the sample again.
        pMapper->UnregisterFilter(&CATEGORY_ModuleTestReference, L"Reference",
                                  CLSID_ModuleTestReference);
    }
    pMapper->Release();
    // The category key itself is the tests' own as well.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(CATEGORY_ModuleTestReference).c_str());
    return data;
}

DeviceCategory::DeviceCategory(REFCLSID category) {
    ICreateDevEnum* pDevEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void**>(&pDevEnum)))) {
        return;
    }
    IEnumMoniker* pEnum = nullptr;
    // S_FALSE: the category is empty, and there is no enumerator.
    if (pDevEnum->CreateClassEnumerator(category, &pEnum, 0) == S_OK) {
        IMoniker* pMoniker = nullptr;
        while (pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
            IPropertyBag* pBag = nullptr;
            // The entry takes over the reference that Next returned, so the moniker is not
            // released in this loop. If its properties cannot be opened, it is still kept, with
            // empty name and class.
            Entry entry = {{}, {}, pMoniker};
            if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                  reinterpret_cast<void**>(&pBag)))) {
                entry.name = ReadBagString(pBag, L"FriendlyName");
                entry.clsid = ReadBagString(pBag, L"CLSID");
                pBag->Release();
            }
            m_entries.push_back(entry);
        }
        pEnum->Release();
    }
    pDevEnum->Release();
}

DeviceCategory::~DeviceCategory() {
    // Gives back the one reference held per entry. A copied object would release it a second time,
    // which is why copying is deleted.
    for (const Entry& entry : m_entries) {
        entry.pMoniker->Release();
    }
}

int DeviceCategory::Count(const std::wstring& name, REFCLSID clsid) const {
    int count = 0;
    for (const Entry& entry : m_entries) {
        // Both comparisons are exact, so the class text must have the same spelling and case that
        // GuidString produces.
        if (entry.name == name && entry.clsid == GuidString(clsid)) {
            ++count;
        }
    }
    return count;
}

// On success the caller owns the filter and has to release it. When no entry has the name,
// *ppFilter is left untouched.
HRESULT DeviceCategory::Bind(const std::wstring& name, IBaseFilter** ppFilter) const {
    for (const Entry& entry : m_entries) {
        if (entry.name == name) {
            return entry.pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                reinterpret_cast<void**>(ppFilter));
        }
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

} // namespace dv_test
