// Listing the audio capture devices through the system device enumerator, the card's own marked.
#include "tools/filters/CDeviceList.h"

#include "tools/card/CardIdentity.h"

namespace {

// Lists the capture devices of one category and picks out the card's. Enumerate walks the
// category's monikers and reads each entry's name and class from its property bag through
// ReadString; FindCard then searches that list, and Bind turns an entry's moniker into a filter.
// COM must be initialised on the calling thread before Enumerate.
std::wstring ReadString(IPropertyBag* pBag, LPCOLESTR pszName) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    std::wstring text;
    if (SUCCEEDED(pBag->Read(pszName, &value, nullptr)) && value.vt == VT_BSTR &&
        value.bstrVal != nullptr) {
        text = value.bstrVal;
    }
    // The string was copied into text above, so the variant's own BSTR can be released here,
    // whether or not the read succeeded.
    VariantClear(&value);
    return text;
}

} // namespace

HRESULT CDeviceList::Enumerate(REFCLSID category) {
    // Clearing first means that a failed call leaves an empty list, not the devices of an earlier
    // one.
    m_devices.clear();
    CComPointer<ICreateDevEnum> pDevices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, pDevices.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    CComPointer<IEnumMoniker> pMonikers;
    hr = pDevices->CreateClassEnumerator(category, pMonikers.Receive(), 0);
    if (hr != S_OK) {
        // S_FALSE: the category is empty or does not exist.
        return FAILED(hr) ? hr : S_OK;
    }
    CComPointer<IMoniker> pMoniker;
    while (pMonikers->Next(1, pMoniker.Receive(), nullptr) == S_OK) {
        // The entry starts with no name and GUID_NULL, and is listed even when its property bag
        // cannot be opened.
        Device device{std::wstring(), GUID_NULL, pMoniker};
        CComPointer<IPropertyBag> pBag;
        if (SUCCEEDED(
                pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, pBag.ReceiveVoid()))) {
            device.name = ReadString(pBag.Get(), L"FriendlyName");
            const std::wstring clsid = ReadString(pBag.Get(), L"CLSID");
            if (clsid.empty() || FAILED(CLSIDFromString(clsid.c_str(), &device.clsid))) {
                device.clsid = GUID_NULL;
            }
        }
        m_devices.push_back(device);
    }
    return S_OK;
}

// Both must match: another device may carry the same friendly name, and the class tells them
// apart.
bool CDeviceList::IsCard(const Device& device) {
    return device.name == CARD_NAME && device.clsid == CLSID_CardSource;
}

// The pointer leads into m_devices, so it is good only until the next Enumerate or the end of the
// list object.
const CDeviceList::Device* CDeviceList::FindCard() const {
    for (const Device& device : m_devices) {
        if (IsCard(device)) {
            return &device;
        }
    }
    return nullptr;
}

HRESULT CDeviceList::Bind(const Device& device, CComPointer<IBaseFilter>* ppFilter) {
    return device.pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                         ppFilter->ReceiveVoid());
}
