// CLSID_FilterGraph: holds the filters of one graph, connects their pins directly, moves them
// through their states (renderers first), hands them the graph clock and passes their events
// to the application.
#pragma once

#include "platform/directshow.h"
#include "platform/runtime/CGraphEvents.h"
#include "platform/runtime/CRuntimeObject.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Presents one filter graph through five COM interfaces, so building, control, clock and events
// act on the same object. The filter list, the state, the clock and the m_events queue are shared
// by those views. Events enter through IMediaEventSink and are read back through IMediaEventEx. A
// run's timing rests on m_rtStart and m_rtPausedAt, which tie the clock's time to stream time
// across a pause.
class CFilterGraph : public CRuntimeObject<IFilterGraph2, IMediaControl, IMediaEventEx,
                                           IMediaEventSink, IMediaFilter> {
public:
    CFilterGraph();

    // IFilterGraph
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn,
                                            const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) override;
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) override;
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;
    // IFilterGraph2
    HRESULT STDMETHODCALLTYPE AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                                        LPCWSTR lpcwstrFilterName,
                                                        IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;
    // IDispatch, for IMediaControl and IMediaEventEx
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     tagDISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     tagEXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    // IMediaControl (Pause and Stop serve IMediaFilter as well)
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE StopWhenReady() override;
    // IMediaEvent, IMediaEventEx
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override;
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                       LONG msTimeout) override;
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) override;
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1,
                                              LONG_PTR lParam2) override;
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg,
                                              LONG_PTR lInstanceData) override;
    HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG lNoNotifyFlags) override;
    HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* lplNoNotifyFlags) override;
    // IMediaEventSink
    HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1,
                                     LONG_PTR EventParam2) override;
    // IPersist, IMediaFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    // Overloads the Run of IMediaControl without replacing it. The two fill different vtable
    // slots, so the class stays abstract unless both are defined. The GetState pair, which differs
    // in its parameter types, follows the same rule.
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;

protected:
    // Being protected, it rules out a plain delete or a stack instance by outside code; an
    // instance ends through its reference count.
    ~CFilterGraph() override;
    // The result loses its type, so this must be cast to the exact interface asked for before it
    // becomes void*. Each base has its own vtable pointer, and a pointer to the wrong one would
    // call the wrong methods.
    void* FindInterface(REFIID riid) override;

private:
    // Copying or erasing an Entry copies or drops the bare pointer and leaves the filter's
    // reference count alone. AddRef and Release therefore have to be called explicitly wherever an
    // entry is added or removed.
    struct Entry {
        IBaseFilter* m_pFilter;
        std::wstring m_strName;
    };

    bool Contains(IBaseFilter* filter) const;
    std::wstring UniqueName(LPCWSTR requested) const;
    // The filters, those furthest downstream first.
    std::vector<IBaseFilter*> StateOrder() const;
    // CGraphEvents::StartRun takes such a count. If it is too high, the merged EC_COMPLETE never
    // reaches the application; if it is too low, it arrives while a renderer is still playing.
    size_t CountRenderers() const;
    void UseDefaultClock();
    HRESULT PauseLocked();
    HRESULT RunLocked(REFERENCE_TIME tStart);
    HRESULT StopLocked();
    REFERENCE_TIME ClockTime() const;
    void RemoveLocked(size_t index);

    // Recursion helps only the thread that already owns the lock; a filter's worker thread
    // entering meanwhile still waits. Being mutable, it can also be taken in const methods.
    mutable std::recursive_mutex m_lock; // filters may call back into the graph on this thread
    std::vector<Entry> m_filters;        // each held with a reference
    // Null alone is ambiguous: either no clock has been picked yet or the application asked for
    // none. m_bClockChosen tells the two apart.
    IReferenceClock* m_pClock = nullptr;
    bool m_bClockChosen = false; // SetSyncSource was called, possibly with no clock
    std::atomic<int> m_state{State_Stopped};
    // Stream time is clock time minus this value, in 100 ns units. With a start of 50,000,000 and
    // a clock at 80,000,000, stream time is 30,000,000, or 3 s. To go on from there when the clock
    // reads 100,000,000, the start has to become 70,000,000.
    REFERENCE_TIME m_rtStart = 0;    // clock time at which stream time 0 fell in this run
    REFERENCE_TIME m_rtPausedAt = 0; // stream time when the running graph was paused
    bool m_bHasRun = false;          // the graph ran since it was last stopped
    // Has its own mutex, and its waits can last forever. A thread that held m_lock during such a
    // wait would block every other thread needing the graph.
    CGraphEvents m_events;
};
