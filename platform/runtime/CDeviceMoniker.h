// The moniker of one filter instance in a category: binds to the filter (created from the
// instance's "CLSID") and to a property bag over the instance's values.
#pragma once

#include "platform/directshow.h"
#include "platform/runtime/CRuntimeObject.h"

#include <string>

// Holds nothing but a path, so creating one does not touch the registry: a missing key or value
// shows only when the moniker is bound. Create is the way to get a usable object, because it is
// what sets the path.
class CDeviceMoniker : public CRuntimeObject<IMoniker> {
public:
    // path: the instance key, relative to HKEY_CLASSES_ROOT.
    static HRESULT Create(const std::wstring& path, IMoniker** ppMoniker);

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    // Answers S_FALSE, meaning unchanged, while the other persistence methods answer E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* pStm) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* pcbSize) override;
    // Ignores pbc and requires pmkToLeft to be null. The object is created in-process and asked
    // directly for riidResult.
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                           void** ppvResult) override;
    // Accepts IID_IPropertyBag only, again with a null pmkToLeft.
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid,
                                            void** ppvObj) override;
    HRESULT STDMETHODCALLTYPE Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft,
                                     IMoniker** ppmkReduced) override;
    HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric,
                                          IMoniker** ppmkComposite) override;
    // Succeeds with a null enumerator.
    HRESULT STDMETHODCALLTYPE Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) override;
    // Answers S_OK or S_FALSE for a non-null moniker; SUCCEEDED holds for both, so compare with
    // S_OK.
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* pmkOtherMoniker) override;
    HRESULT STDMETHODCALLTYPE Hash(DWORD* pdwHash) override;
    HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft,
                                        IMoniker* pmkNewlyRunning) override;
    HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft,
                                                  _FILETIME* pFileTime) override;
    HRESULT STDMETHODCALLTYPE Inverse(IMoniker** ppmk) override;
    HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) override;
    HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) override;
    // Needs neither pbc nor pmkToLeft, and IsEqual passes null for both. The returned string
    // belongs to the caller.
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft,
                                             LPOLESTR* ppszDisplayName) override;
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft,
                                               LPOLESTR pszDisplayName, ULONG* pchEaten,
                                               IMoniker** ppmkOut) override;
    HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD* pdwMksys) override;

protected:
    void* FindInterface(REFIID riid) override;

private:
    // GetDisplayName relies on the shape CLSID\{category}\Instance\name, while both binding
    // methods use the path as it is.
    std::wstring m_strPath;
};
