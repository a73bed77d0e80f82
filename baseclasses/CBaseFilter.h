// The filter root: IBaseFilter with its states, the graph it belongs to, its reference clock and
// the events it sends to the graph. A concrete filter supplies its pins.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/CCritSec.h"
#include "baseclasses/CUnknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // pLock is the filter's state lock; the pins share it.
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* pState) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // The pins, numbered from 0; GetPin answers NULL outside 0..GetPinCount()-1.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Sends an event to the graph's IMediaEventSink; E_NOTIMPL when the filter is in no graph
    // (or the graph takes no events). EC_COMPLETE carries the filter as its second parameter.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    BOOL IsActive();
    BOOL IsStopped();
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }

protected:
    // A filter released while not stopped is stopped first, while all of it still exists: its
    // pins' threads work on the derived filter and pins until they end.
    void FinalRelease() override;

    FILTER_STATE m_State;
    IReferenceClock* m_pClock; // holds a reference
    REFERENCE_TIME m_tStart;   // the stream time offset given to Run
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName; // the name given by JoinFilterGraph, in task memory
    // The graph and its event sink are held without a reference: the graph owns the filter.
    IFilterGraph* m_pGraph;
    IMediaEventSink* m_pSink;

private:
    // Calls an activation step on every connected pin; the first failure is returned.
    HRESULT ForEachConnectedPin(HRESULT (CBasePin::*step)());

    friend class CBasePin;
};
