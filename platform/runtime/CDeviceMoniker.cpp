/*
 * Turns the registry key of a registered filter instance into an IMoniker. The key path given to
 * Create is the only state: BindToObject reads the key's CLSID value and creates that object,
 * BindToStorage opens a property bag on the same path, and GetDisplayName rewrites the path as
 * text. IsEqual builds on GetDisplayName, so two monikers are equal when their display names are.
 * No method changes the path after Create.
 */
#include "platform/runtime/CDeviceMoniker.h"
#include "platform/runtime/CPropertyBag.h"
#include "platform/runtime/CRegKey.h"

#include <cstring>

namespace {

constexpr DWORD kMonikerNone = 0; // MKSYS_NONE: not one of the system's own moniker kinds

} // namespace

HRESULT CDeviceMoniker::Create(const std::wstring& path, IMoniker** ppMoniker) {
    if (ppMoniker == nullptr) {
        return E_POINTER;
    }
    *ppMoniker = nullptr;
    auto* moniker = new (std::nothrow) CDeviceMoniker();
    if (moniker == nullptr) {
        return E_OUTOFMEMORY;
    }
    moniker->m_strPath = path;
    *ppMoniker = moniker;
    return S_OK;
}

void* CDeviceMoniker::FindInterface(REFIID riid) {
    // IMoniker derives from IPersistStream and that from IPersist, so one pointer serves all three
    // requests.
    if (IsEqualIID(riid, IID_IMoniker) || IsEqualIID(riid, IID_IPersistStream) ||
        IsEqualIID(riid, IID_IPersist)) {
        return static_cast<IMoniker*>(this);
    }
    return nullptr;
}

HRESULT CDeviceMoniker::BindToObject(IBindCtx*, IMoniker* pmkToLeft, REFIID riidResult,
                                     void** ppvResult) {
    if (ppvResult == nullptr) {
        return E_POINTER;
    }
    *ppvResult = nullptr;
    // This moniker is complete in itself and cannot be bound relative to another one.
    if (pmkToLeft != nullptr) {
        return E_INVALIDARG;
    }
    CRegKey key;
    std::wstring text;
    CLSID clsid;
    HRESULT hr = key.Open(m_strPath);
    // Each step runs only if the one before succeeded, so the caller gets the first failure: a key
    // that does not open, a missing CLSID value, text that is no CLSID, or a refused creation.
    // Until CoCreateInstance is reached, the result stays null.
    if (SUCCEEDED(hr)) {
        hr = key.QueryString(L"CLSID", text);
    }
    if (SUCCEEDED(hr)) {
        hr = CLSIDFromString(text.c_str(), &clsid);
    }
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
    }
    return hr;
}

HRESULT CDeviceMoniker::BindToStorage(IBindCtx*, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) {
    if (ppvObj == nullptr) {
        return E_POINTER;
    }
    *ppvObj = nullptr;
    if (pmkToLeft != nullptr) {
        return E_INVALIDARG;
    }
    // The property bag is the only storage offered; streams and other storage interfaces get
    // E_NOINTERFACE.
    if (!IsEqualIID(riid, IID_IPropertyBag)) {
        return E_NOINTERFACE;
    }
    return CPropertyBag::Create(m_strPath, reinterpret_cast<IPropertyBag**>(ppvObj));
}

// "@device:sw:{category}\instance", the form the system gives software filters.
HRESULT CDeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) {
    if (ppszDisplayName == nullptr) {
        return E_POINTER;
    }
    // Expects a path of the form CLSID\{category}\Instance\name. The first six characters are
    // dropped and the Instance part becomes a single backslash, so CLSID\{C}\Instance\X gives
    // @device:sw:{C}\X.
    std::wstring name = m_strPath.substr(std::wcslen(L"CLSID\\"));
    size_t instance = name.find(L"\\Instance\\");
    name = L"@device:sw:" + name.substr(0, instance) + L"\\" +
           name.substr(instance + std::wcslen(L"\\Instance\\"));
    // The caller frees the text with CoTaskMemFree, as COM requires for returned strings; the
    // extra character is the terminator.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (text == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
    *ppszDisplayName = text;
    return S_OK;
}

// Compares display names, so it also works with a moniker of another class. Case counts, and a
// name that cannot be had makes the answer S_FALSE rather than an error.
HRESULT CDeviceMoniker::IsEqual(IMoniker* pmkOtherMoniker) {
    if (pmkOtherMoniker == nullptr) {
        return E_INVALIDARG;
    }
    LPOLESTR mine = nullptr;
    LPOLESTR theirs = nullptr;
    HRESULT hr = GetDisplayName(nullptr, nullptr, &mine);
    if (SUCCEEDED(hr)) {
        hr = pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &theirs);
    }
    bool same = SUCCEEDED(hr) && std::wcscmp(mine, theirs) == 0;
    // CoTaskMemFree accepts null, so this also covers the case where one or both names were never
    // made.
    CoTaskMemFree(mine);
    CoTaskMemFree(theirs);
    return same ? S_OK : S_FALSE;
}

HRESULT CDeviceMoniker::IsSystemMoniker(DWORD* pdwMksys) {
    if (pdwMksys == nullptr) {
        return E_POINTER;
    }
    *pdwMksys = kMonikerNone;
    // S_FALSE is the COM answer for "not a system moniker", not a failure; SUCCEEDED is true for
    // it.
    return S_FALSE;
}

// The rest of IMoniker (persistence, composition, running objects) is not used with device
// monikers.
HRESULT CDeviceMoniker::GetClassID(CLSID*) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::IsDirty() {
    // The path is fixed at creation, so there is never an unsaved change to report.
    return S_FALSE;
}
HRESULT CDeviceMoniker::Load(IStream*) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::Save(IStream*, BOOL) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::GetSizeMax(ULARGE_INTEGER*) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::ComposeWith(IMoniker*, BOOL, IMoniker**) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::Enum(BOOL, IEnumMoniker** ppenumMoniker) {
    if (ppenumMoniker == nullptr) {
        return E_POINTER;
    }
    *ppenumMoniker = nullptr; // not a composite: nothing to enumerate
    // S_OK with a null enumerator is a valid answer in COM, so callers must test the pointer and
    // not just the result.
    return S_OK;
}
HRESULT CDeviceMoniker::Hash(DWORD*) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::IsRunning(IBindCtx*, IMoniker*, IMoniker*) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::GetTimeOfLastChange(IBindCtx*, IMoniker*, _FILETIME*) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::Inverse(IMoniker**) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::CommonPrefixWith(IMoniker*, IMoniker**) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::RelativePathTo(IMoniker*, IMoniker**) {
    return E_NOTIMPL;
}
HRESULT CDeviceMoniker::ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) {
    return E_NOTIMPL;
}
