// CLSID_FilterMapper2: enters filters into, and removes them from, a filter category. A
// registered filter is the key CLSID\{category}\Instance\{instance} holding "FriendlyName",
// "CLSID" and "FilterData"; without a category the default DirectShow filter category is used.
#pragma once

#include "platform/directshow.h"
#include "platform/runtime/CRuntimeObject.h"

#include <string>

class CFilterMapper : public CRuntimeObject<IFilterMapper2> {
public:
    HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                             LPCWSTR Description) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                               REFCLSID Filter) override;
    HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                             IMoniker** ppMoniker, const CLSID* pclsidCategory,
                                             LPCOLESTR szInstance, const REGFILTER2* prf2) override;
    HRESULT STDMETHODCALLTYPE
    EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit,
                        BOOL bInputNeeded, DWORD cInputTypes, const GUID* pInputTypes,
                        const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn, BOOL bRender,
                        BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
                        const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) override;

    // The key of a filter's instance in a category, relative to HKEY_CLASSES_ROOT.
    static std::wstring InstancePath(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                     REFCLSID filter);

protected:
    void* FindInterface(REFIID riid) override;
};
