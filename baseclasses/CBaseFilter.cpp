/*
 * Moves a filter between stopped, paused and running and passes each change on to its connected
 * pins. Starting from stopped always goes through Pause, which activates the pins, before Run
 * reaches them; Stop deactivates them. The state changes, the clock, the name and the graph
 * pointers are written under m_pLock, which the pins share. Run calls Pause while it holds that
 * lock, so the lock must allow re-entry. A derived filter supplies the pins through GetPinCount
 * and GetPin.
 */
#include "baseclasses/CBaseFilter.h"

#include "baseclasses/CBasePin.h"
#include "baseclasses/CEnumPins.h"

#include <cstring>
#include <cwchar>
#include <new>

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_State(State_Stopped), m_pClock(nullptr), m_tStart(0), m_clsid(clsid),
      m_pLock(pLock), m_pName(nullptr), m_pGraph(nullptr), m_pSink(nullptr) {}

// Nothing here can fail, so the HRESULT is left untouched.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

CBaseFilter::~CBaseFilter() {
    // The graph and sink pointers are not released, since no reference was taken on them.
    CoTaskMemFree(m_pName);
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// This cannot wait for ~CBaseFilter: by then the derived part is gone, and Stop could no longer
// reach its GetPinCount and GetPin.
void CBaseFilter::FinalRelease() {
    if (!IsStopped()) {
        Stop();
    }
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

// A failure does not end the loop: if the second of three connected pins fails, the third still
// takes its step and the second's code is returned. Success codes other than S_OK are dropped.
HRESULT CBaseFilter::ForEachConnectedPin(HRESULT (CBasePin::*step)()) {
    HRESULT hrFirst = S_OK;
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin != nullptr && pPin->IsConnected()) {
            const HRESULT hr = (pPin->*step)();
            if (FAILED(hr) && SUCCEEDED(hrFirst)) {
                hrFirst = hr;
            }
        }
    }
    return hrFirst;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        hr = ForEachConnectedPin(&CBasePin::Inactive);
    }
    // The filter counts as stopped even when a pin reported a failure, which the caller learns
    // from hr alone.
    m_State = State_Stopped;
    return hr;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        // A pin that cannot start leaves the filter stopped.
        const HRESULT hr = ForEachConnectedPin(&CBasePin::Active);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Coming from running, only the state changes; the pins get no call.
    m_State = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Stored before the state is looked at, so a Run on a running filter still updates the offset,
    // though its pins are not called again.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (m_State != State_Running) {
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin != nullptr && pPin->IsConnected()) {
                const HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) {
                    // The state stays paused, so a later Run calls every connected pin again,
                    // including those that had already started.
                    return hr;
                }
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The time-out is ignored; the current state is reported at once.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD, FILTER_STATE* pState) {
    CheckPointer(pState, E_POINTER);
    *pState = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock gains its reference before the old one loses its own: when both are the same
    // object, the reverse order could destroy it.
    if (pClock != nullptr) {
        pClock->AddRef();
    }
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    return S_OK;
}

// Without a clock the result is S_OK with a null pointer, so callers must test the pointer as
// well. A clock returned carries a reference for the caller.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock != nullptr) {
        m_pClock->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}

// A pin's name serves as its Id, compared exactly and with case; of two pins with equal names the
// lower-numbered one is found.
HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin != nullptr && std::wcscmp(pPin->Name(), Id) == 0) {
            return GetInterface(static_cast<IPin*>(pPin), reinterpret_cast<void**>(ppPin));
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CAutoLock lock(m_pLock);
    pInfo->achName[0] = L'\0';
    if (m_pName != nullptr) {
        std::wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
        // wcsncpy writes no terminator when the name fills the space. With MAX_FILTER_NAME at 128,
        // a name of 200 characters is cut to 127 and the terminator goes to index 127.
        pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    }
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != nullptr) {
        // The caller gets a reference to release, although the filter itself holds none.
        m_pGraph->AddRef();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    WCHAR* pNewName = nullptr;
    if (pName != nullptr) {
        // The terminator is included: a name of 3 characters needs (3 + 1) * 2 = 8 bytes.
        const size_t bytes = (std::wcslen(pName) + 1) * sizeof(WCHAR);
        pNewName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (pNewName == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(pNewName, pName, bytes);
    }
    // The old name is freed only once the copy exists, so running out of memory leaves the name,
    // graph and sink as they were.
    CoTaskMemFree(m_pName);
    m_pName = pNewName;
    m_pGraph = pGraph;
    m_pSink = nullptr;
    // A null graph means leaving: the sink stays cleared and NotifyEvent answers E_NOTIMPL from
    // then on.
    if (pGraph != nullptr) {
        // Keep the sink without a reference, as the graph itself: a reference would keep the
        // graph alive through its own filter.
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(
                pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
            m_pSink = pSink;
            pSink->Release();
        }
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // Reading the pointer once makes the null test and the call use the same value, since no lock
    // is taken here.
    IMediaEventSink* pSink = m_pSink;
    if (pSink == nullptr) {
        return E_NOTIMPL;
    }
    if (EventCode == EC_COMPLETE) {
        // The graph counts the renderers that completed by this parameter.
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    }
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

BOOL CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped() {
    // Read without the lock, so the answer can be out of date at once unless the caller holds
    // m_pLock.
    return m_State == State_Stopped;
}
