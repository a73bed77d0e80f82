// The properties of one filter instance: its registry values, read as VARIANTs.
#pragma once

#include "platform/com.h"
#include "platform/runtime/CRuntimeObject.h"

#include <string>

class CPropertyBag : public CRuntimeObject<IPropertyBag> {
public:
    static HRESULT Create(const std::wstring& path, IPropertyBag** ppBag);

    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar,
                                   IErrorLog* pErrorLog) override;
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

protected:
    void* FindInterface(REFIID riid) override;

private:
    std::wstring m_strPath;
};
