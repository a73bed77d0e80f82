// IEnumPins over a filter's pins; it holds a reference to the filter while it lives.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

class CBaseFilter;

class CEnumPins : public IEnumPins {
public:
    // pEnumPins, when given, is cloned: same filter and position. The count starts at 1.
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();
    CEnumPins(const CEnumPins&) = delete;
    CEnumPins& operator=(const CEnumPins&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) override;

private:
    volatile LONG m_cRef;
    CBaseFilter* m_pFilter;
    int m_Position;
    int m_PinCount; // the filter's pins when the enumeration began; a change puts it out of sync
};
