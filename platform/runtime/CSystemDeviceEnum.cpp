/*
 * Turns the Instance subkeys of a category's CLSID key into an enumerator of device monikers, one
 * per subkey, in the order Children returned them. A category without instances gives S_FALSE and
 * a null enumerator, while one moniker that cannot be created fails the whole call.
 */
#include "platform/runtime/CSystemDeviceEnum.h"
#include "platform/runtime/CDeviceMoniker.h"
#include "platform/runtime/CEnumItems.h"
#include "platform/runtime/CRegKey.h"

void* CSystemDeviceEnum::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_ICreateDevEnum) ? static_cast<ICreateDevEnum*>(this) : nullptr;
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID clsidDeviceClass,
                                                 IEnumMoniker** ppEnumMoniker, DWORD) {
    if (ppEnumMoniker == nullptr) {
        return E_POINTER;
    }
    *ppEnumMoniker = nullptr;
    const std::wstring instances =
        L"CLSID\\" + CRegKey::GuidString(clsidDeviceClass) + L"\\Instance";
    CRegKey key;
    std::vector<std::wstring> names;
    if (FAILED(key.Open(instances)) || FAILED(key.Children(names)) || names.empty()) {
        return S_FALSE; // an empty or unknown category
    }
    std::vector<IMoniker*> monikers;
    HRESULT hr = S_OK;
    for (const auto& name : names) {
        IMoniker* moniker = nullptr;
        hr = CDeviceMoniker::Create(instances + L"\\" + name, &moniker);
        if (FAILED(hr)) {
            break;
        }
        monikers.push_back(moniker);
    }
    if (SUCCEEDED(hr)) {
        hr = CEnumMoniker::Create(monikers, 0, ppEnumMoniker);
    }
    // Runs on success and failure alike, so when creation stops at the third name the two monikers
    // already made are released too.
    for (IMoniker* moniker : monikers) {
        moniker->Release();
    }
    return hr;
}
