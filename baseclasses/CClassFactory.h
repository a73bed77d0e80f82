// The class factory for one entry of the module's template table.
#pragma once

#include "baseclasses/CFactoryTemplate.h"

class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Aggregation is accepted for IID_IUnknown only (else E_NOINTERFACE). A NULL object gives the
    // creation's failure, or E_OUTOFMEMORY; an object whose creation failed is deleted.
    HRESULT STDMETHODCALLTYPE CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    // Counts locks for DllCanUnloadNow; unlocking an unlocked module gives E_UNEXPECTED.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

    static BOOL IsLocked();

private:
    ~CClassFactory() override = default;

    const CFactoryTemplate* const m_pTemplate;
    volatile LONG m_cRef;
    static volatile LONG m_cLocked;
};
