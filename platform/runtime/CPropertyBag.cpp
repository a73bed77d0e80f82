#include "platform/runtime/CPropertyBag.h"
#include "platform/runtime/CRegKey.h"

HRESULT CPropertyBag::Create(const std::wstring& path, IPropertyBag** ppBag) {
    *ppBag = nullptr;
    auto* bag = new (std::nothrow) CPropertyBag();
    if (bag == nullptr) {
        return E_OUTOFMEMORY;
    }
    bag->m_strPath = path;
    *ppBag = bag;
    return S_OK;
}

void* CPropertyBag::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IPropertyBag) ? static_cast<IPropertyBag*>(this) : nullptr;
}

// Strings are read as VT_BSTR and numbers as VT_I4; the caller may ask for the type it expects
// or leave the variant empty.
HRESULT CPropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) {
    if (pszPropName == nullptr || pVar == nullptr) {
        return E_POINTER;
    }
    CRegKey key;
    HRESULT hr = key.Open(m_strPath);
    if (FAILED(hr)) {
        return hr;
    }
    std::wstring text;
    DWORD number = 0;
    if (SUCCEEDED(key.QueryString(pszPropName, text))) {
        if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) {
            return E_INVALIDARG;
        }
        BSTR value = SysAllocString(text.c_str());
        if (value == nullptr) {
            return E_OUTOFMEMORY;
        }
        pVar->vt = VT_BSTR;
        pVar->bstrVal = value;
        return S_OK;
    }
    if (SUCCEEDED(key.QueryDword(pszPropName, number))) {
        if (pVar->vt != VT_EMPTY && pVar->vt != VT_I4) {
            return E_INVALIDARG;
        }
        pVar->vt = VT_I4;
        pVar->lVal = static_cast<LONG>(number);
        return S_OK;
    }
    return E_INVALIDARG; // no such property, or one of a kind not read here
}

HRESULT CPropertyBag::Write(LPCOLESTR, VARIANT*) {
    return E_ACCESSDENIED; // the bag of a registered filter is read-only here
}
