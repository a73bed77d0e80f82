/*
 * Defines the template table and its count, the two globals through which the base classes' module
 * support finds the classes to serve. Its creation functions yield an object, nothing, nothing
 * with a failure code, or an object with a failure code. The object's destructor and the init
 * routine only move global counters, which lets tests observe destruction and load notices from
 * outside.
 */
#include "TestModule.h"

#include <new>

namespace testmodule {

int g_cDestroyed = 0;
int g_iInitBalance = 0;

const WCHAR kPersistName[] = L"Dravenholt Base Classes Test Object";

const AMOVIESETUP_FILTER kPersistSetup = {&CLSID_Persist, kPersistName, MERIT_DO_NOT_USE, 0,
                                          nullptr};

namespace {

class CPersistObject : public CUnknown, public IPersist {
public:
    explicit CPersistObject(LPUNKNOWN pUnk) : CUnknown(NAME("test persist object"), pUnk) {}
    ~CPersistObject() override { ++g_cDestroyed; }

    // IPersist brings a second set of IUnknown methods; the macro implements them by forwarding to
    // the owner, which is the outer object under aggregation.
    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IPersist)) {
            return GetInterface(static_cast<IPersist*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsID) override {
        CheckPointer(pClsID, E_POINTER);
        *pClsID = CLSID_Persist;
        return S_OK;
    }
};

CUnknown* WINAPI CreatePersist(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CPersistObject(pUnk);
}

CUnknown* WINAPI CreateNull(LPUNKNOWN, HRESULT*) {
    return nullptr;
}

CUnknown* WINAPI CreateNullWithFailure(LPUNKNOWN, HRESULT* phr) {
    *phr = E_ACCESSDENIED;
    return nullptr;
}

// The object is real despite the failure code, so the caller still has to destroy it; g_cDestroyed
// shows whether that happened.
CUnknown* WINAPI CreateFailed(LPUNKNOWN pUnk, HRESULT* phr) {
    *phr = E_ABORT;
    return new (std::nothrow) CPersistObject(pUnk);
}

void WINAPI CountInit(BOOL bLoading, const CLSID*) {
    g_iInitBalance += bLoading ? 1 : -1;
}

} // namespace

} // namespace testmodule

using namespace testmodule;

// CountInit stands in the first and third entries, so one load notice to the whole table adds 2.
CFactoryTemplate g_Templates[] = {
    {kPersistName, &CLSID_Persist, CreatePersist, CountInit, &kPersistSetup},
    {L"null object", &CLSID_NullObject, CreateNull, nullptr, nullptr},
    {L"null with failure", &CLSID_NullWithFailure, CreateNullWithFailure, CountInit, nullptr},
    {L"failed object", &CLSID_FailedObject, CreateFailed, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
