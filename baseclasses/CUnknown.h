// The COM object root: a non-delegating IUnknown with aggregation, and the module's count of
// live objects that DllCanUnloadNow reads.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"

#include "baseclasses/BaseMacros.h"

// The inner IUnknown of an aggregatable object: it never forwards to the outer object.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts the objects of the module that are alive.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    static LONG ObjectsActive();

private:
    static volatile LONG m_cObjects;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // pUnk is the outer object when aggregated, NULL otherwise. The reference count starts at 0.
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override = default;

    // The IUnknown that the object's interfaces delegate to: the outer object, or the object's
    // own non-delegating IUnknown when it is not aggregated.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // Answers IID_IUnknown with the non-delegating IUnknown; E_NOINTERFACE for anything else.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0, after FinalRelease.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

protected:
    // Called once the last reference has gone, before any destructor runs: the place to end work
    // (a thread) that uses the parts of the derived classes, which their destructors tear down
    // first. References taken and dropped meanwhile do not delete the object.
    virtual void FinalRelease() {}

    volatile LONG m_cRef;

private:
    // A real IUnknown whose methods are the object's non-delegating ones; it is what an outer
    // object holds and what GetOwner gives when there is no outer object.
    class CInnerUnknown : public IUnknown {
    public:
        explicit CInnerUnknown(CUnknown* pObject) : m_pObject(pObject) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
            return m_pObject->NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return m_pObject->NonDelegatingAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return m_pObject->NonDelegatingRelease(); }

    private:
        CUnknown* m_pObject;
    };

    CInnerUnknown m_InnerUnknown;
    const LPUNKNOWN m_pUnknown;
};

// Stores pUnk in *ppv with a reference added; E_POINTER for a null ppv.
HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of an interface implemented by a CUnknown: all go to the owner.
#define DECLARE_IUNKNOWN                                                                           \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {                   \
        return GetOwner()->QueryInterface(riid, ppv);                                              \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override {                                                    \
        return GetOwner()->AddRef();                                                               \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE Release() override {                                                   \
        return GetOwner()->Release();                                                              \
    }
