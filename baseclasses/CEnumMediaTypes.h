// IEnumMediaTypes over a pin's positional GetMediaType; it holds a reference to the pin. Once the
// pin's list has changed (its type version moved on), Next, Skip and Clone answer
// VFW_E_ENUM_OUT_OF_SYNC until Reset starts again on the new list.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes {
public:
    // pEnumMediaTypes, when given, is cloned: same pin, position and version. The count starts
    // at 1.
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();
    CEnumMediaTypes(const CEnumMediaTypes&) = delete;
    CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Each type is a CreateMediaType copy that the caller frees with DeleteMediaType.
    HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) override;

private:
    BOOL AreWeOutOfSync();

    volatile LONG m_cRef;
    CBasePin* m_pPin;
    int m_Position;
    LONG m_Version; // the pin's type version the positions refer to
};
