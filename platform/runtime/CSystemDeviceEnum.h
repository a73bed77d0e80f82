// CLSID_SystemDeviceEnum: lists the filter instances registered in a category.
#pragma once

#include "platform/directshow.h"
#include "platform/runtime/CRuntimeObject.h"

// Keeps no state of its own: each CreateClassEnumerator call reads the registry again, so a filter
// registered since the last call appears in the next enumerator.
class CSystemDeviceEnum : public CRuntimeObject<ICreateDevEnum> {
public:
    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass,
                                                    IEnumMoniker** ppEnumMoniker,
                                                    DWORD dwFlags) override;

protected:
    void* FindInterface(REFIID riid) override;
};
