// Linux stand-in for the DirectShow declarations the system uses: the filter, pin, allocator,
// sample, clock, graph, mapper, device-enumeration and capture-control interfaces. Methods are
// listed in the Windows order, which is their virtual-table order.
#pragma once

#include "platform/linux/com.h"
#include "platform/linux/dshowerrors.h"
#include "platform/linux/dshowguids.h"
#include "platform/linux/dshowtypes.h"
#include "platform/linux/wave.h"

// Declares the contracts through which a media graph is built and run. A graph holds filters,
// joins their pins with an agreed media type and drives the filters between stopped, paused and
// running. While connecting, the pins also settle on an allocator; data then moves as samples
// taken from it and pushed downstream through IMemInputPin, while end of stream, flushes and
// segments travel along IPin. Several calls use S_FALSE as a meaningful answer, so SUCCEEDED alone
// can mislead. Interface pointers handed out carry a reference that the caller releases.
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IReferenceClock;
struct IMediaSample;
struct IMemAllocator;

// A filter passes through paused on its way between stopped and running, so code that prepares for
// streaming belongs in the step from stopped to paused.
struct IMediaFilter : public IPersist {
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    // tStart is the clock time at which stream time zero falls. With tStart 50,000,000, a sample
    // stamped 10,000,000 is due when the clock reads 60,000,000.
    virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) = 0;
    // A change of state may finish later, for instance when a renderer waits for its first sample.
    // The answer is then a success code other than S_OK, so compare with S_OK to know that the
    // state has been reached.
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    // A null clock is valid and means that samples are not timed against any clock.
    virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) = 0;
};

struct IBaseFilter : public IMediaFilter {
    virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    // The pGraph member comes back with a reference when it is not null; the caller must release
    // it or the graph leaks.
    virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // The filter keeps pGraph without adding a reference: the graph already holds the filter, and
    // a second reference would form a cycle that never frees. A null pGraph tells the filter that
    // it has left the graph, so the stored pointer must be dropped.
    virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

struct IPin : public IUnknown {
    // Called on the output pin, which picks a type and offers it to the other side through
    // ReceiveConnection. A null or partly specified pmt leaves the choice to the pins.
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector,
                                                        const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks only this end. Both pins of a connection need the call, which is why the graph has
    // its own Disconnect to be used on each of them.
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) = 0;
    // Fills the caller's structure with a copy, so the caller frees the format block and releases
    // pUnk afterwards.
    virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    // The pFilter member comes back with a reference when it is not null, and the caller releases
    // it.
    virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    // The string is allocated with the COM task allocator and freed by the caller. It is the
    // identifier that IBaseFilter::FindPin takes, which may differ from the pin's display name.
    virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) = 0;
    // A refusal can be S_FALSE, so test for S_OK and not with SUCCEEDED.
    virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // E_NOTIMPL is an ordinary answer here: it means that every input pin feeds every output pin.
    virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    // Belongs to the data flow: it must follow the last Receive in order and must not overtake
    // samples still queued.
    virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
    // Arrives outside the data flow, so that it can get past a blocked Receive. From here until
    // EndFlush the pin refuses samples, and queued data is thrown away.
    virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
    // Sample times that follow count from tStart of the segment, so this must arrive before the
    // samples it describes.
    virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                                 double dRate) = 0;
};

struct IEnumPins : public IUnknown {
    // S_OK means that all cPins were delivered and S_FALSE that fewer were, with the number in
    // pcFetched. pcFetched may be null only when one pin is asked for. If the filter's pins
    // change, the enumerator goes out of date and needs a Reset.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) = 0;
};

struct IEnumMediaTypes : public IUnknown {
    // Each returned type is a separate allocation: the caller frees its format block, releases its
    // pUnk and then frees the structure itself.
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                           ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) = 0;
};

struct IEnumFilters : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter,
                                           ULONG* pcFetched) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) = 0;
};

// The time never runs backwards, though it may return the same value twice. Only differences
// between readings carry meaning, as the starting point is arbitrary.
struct IReferenceClock : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) = 0;
    // Signals the event once, when the clock reaches baseTime + streamTime. The cookie is what
    // Unadvise needs to cancel the request.
    virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                                 HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) = 0;
    // Uses a semaphore instead of an event so that periods which pass while the waiter is busy are
    // counted and not merged into one.
    virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME startTime,
                                                     REFERENCE_TIME periodTime,
                                                     HSEMAPHORE hSemaphore,
                                                     DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

struct IMediaSample : public IUnknown {
    // The pointer belongs to the sample and is valid only while a reference to the sample is held.
    virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) = 0;
    // The capacity of the buffer. The number of valid bytes is GetActualDataLength, which can be
    // smaller, so readers must use that one.
    virtual LONG STDMETHODCALLTYPE GetSize() = 0;
    // Gives stream times, not clock times. A sample may have no times, which is a failure, or a
    // start without a stop, which is a success code other than S_OK.
    virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart,
                                              REFERENCE_TIME* pTimeEnd) = 0;
    // Null pointers clear the times and leave the sample unstamped.
    virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart,
                                              REFERENCE_TIME* pTimeEnd) = 0;
    // Answers S_OK for yes and S_FALSE for no, as do IsPreroll and IsDiscontinuity; SUCCEEDED
    // would take both as yes.
    virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG lLen) = 0;
    // S_FALSE with a null pointer means that the format is the same as before. Otherwise the
    // caller receives a copy to free, and must switch to the new format before reading this
    // sample.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

struct IMediaSample2 : public IMediaSample {
    // cbProperties limits how much of AM_SAMPLE2_PROPERTIES is copied, so a caller may ask for the
    // leading members only. The pointers in it still belong to the sample and must not be freed.
    virtual HRESULT STDMETHODCALLTYPE GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperties(DWORD cbProperties,
                                                    const BYTE* pbProperties) = 0;
};

struct IMemAllocator : public IUnknown {
    // Allowed only while the allocator is decommitted and no buffers are outstanding. pActual can
    // differ from pRequest, so size later work by pActual.
    virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                    ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
    // Makes waiting GetBuffer calls fail, which lets a streaming thread leave before its filter
    // stops. Memory still used by outstanding samples is freed once they come back.
    virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
    // Waits for a free sample unless AM_GBF_NOWAIT is given, and fails when the allocator is not
    // committed. The two times are optional hints and do not stamp the sample.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                                REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    // Called by a sample when its last reference goes; users of a sample call Release on it
    // instead.
    virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

struct IMemInputPin : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** ppAllocator) = 0;
    // The output pin has the last word on the allocator and reports its choice here. With
    // bReadOnly set, the receiver must not change the sample data in place.
    virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* pAllocator,
                                                      BOOL bReadOnly) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    // The sample is only lent for the call, so a pin that queues it must add a reference. S_FALSE
    // asks the sender to stop sending, which SUCCEEDED would miss.
    virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                                      LONG* nSamplesProcessed) = 0;
    // S_FALSE promises that Receive does not block; S_OK means it might, so a caller that cannot
    // wait needs a thread of its own.
    virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

struct IFilterGraph : public IUnknown {
    // The graph takes a reference on the filter and calls JoinFilterGraph on it. A name already in
    // use may be altered, which is reported by a success code other than S_OK.
    virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins and adds no filters between them, unlike
    // IGraphBuilder::Connect, which may insert others to convert the format.
    virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn,
                                                    const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : public IFilterGraph {
    virtual HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName,
                                                      LPCWSTR lpcwstrFilterName,
                                                      IBaseFilter** ppFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) = 0;
    // Meant for another thread while a connect or render call is busy. That call notices it by
    // polling ShouldOperationContinue, which answers S_FALSE after an abort.
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
    virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

struct IFilterGraph2 : public IGraphBuilder {
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                                                LPCWSTR lpcwstrFilterName,
                                                                IBaseFilter** ppFilter) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};

struct IMediaControl : public IDispatch {
    // Applies to the whole graph and takes no start time; the graph picks one and passes it to
    // each filter's IMediaFilter::Run. S_FALSE means that some filters are still changing state.
    virtual HRESULT STDMETHODCALLTYPE Run() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopWhenReady() = 0;
};

struct IMediaEvent : public IDispatch {
    // The handle stays the property of the graph, so the caller must not close it.
    virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) = 0;
    // Every successful call must be paired with FreeEventParams, since the parameters of some
    // events are strings or interface pointers that would otherwise leak.
    virtual HRESULT STDMETHODCALLTYPE GetEvent(LONG* lEventCode, LONG_PTR* lParam1,
                                               LONG_PTR* lParam2, LONG msTimeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeEventParams(LONG lEvCode, LONG_PTR lParam1,
                                                      LONG_PTR lParam2) = 0;
};

struct IMediaEventEx : public IMediaEvent {
    // The message only says that events are waiting, so its handler should call GetEvent until it
    // fails. Pass a null window before the window goes away.
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG lMsg,
                                                      LONG_PTR lInstanceData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG lNoNotifyFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};

struct IMediaEventSink : public IUnknown {
    // Called by filters to queue an event for the graph. It can come from a streaming thread, so
    // handling should not block.
    virtual HRESULT STDMETHODCALLTYPE Notify(LONG EventCode, LONG_PTR EventParam1,
                                             LONG_PTR EventParam2) = 0;
};

struct IQualityControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* pSelf, Quality q) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* piqc) = 0;
};

struct IAMovieSetup : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Register() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};

struct IAMFilterMiscFlags : public IUnknown {
    virtual ULONG STDMETHODCALLTYPE GetMiscFlags() = 0;
};

struct IAMStreamConfig : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
    // pSCC must have room for the size that GetNumberOfCapabilities reports in piSize; for audio
    // the record is AUDIO_STREAM_CONFIG_CAPS, 52 bytes. The type in pmt is allocated for the
    // caller to free.
    virtual HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** pmt,
                                                    BYTE* pSCC) = 0;
};

struct IKsPropertySet : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                          DWORD cbInstanceData, LPVOID pPropData,
                                          DWORD cbPropData) = 0;
    virtual HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData,
                                          DWORD cbInstanceData, LPVOID pPropData, DWORD cbPropData,
                                          DWORD* pcbReturned) = 0;
    virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID,
                                                     DWORD* pTypeSupport) = 0;
};

struct IAMLatency : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetLatency(REFERENCE_TIME* prtLatency) = 0;
};

struct IAMPushSource : public IAMLatency {
    virtual HRESULT STDMETHODCALLTYPE GetPushSourceFlags(ULONG* pFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPushSourceFlags(ULONG Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStreamOffset(REFERENCE_TIME rtOffset) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamOffset(REFERENCE_TIME* prtOffset) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxStreamOffset(REFERENCE_TIME* prtMaxOffset) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaxStreamOffset(REFERENCE_TIME rtMaxOffset) = 0;
};

struct IAMBufferNegotiation : public IUnknown {
    // Has an effect only before the pins connect, because the allocator is settled during
    // connection. A negative member means no preference.
    virtual HRESULT STDMETHODCALLTYPE
    SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAllocatorProperties(ALLOCATOR_PROPERTIES* pprop) = 0;
};

struct IAMStreamControl : public IUnknown {
    // A null ptStart starts at once. dwCookie comes back with the stream control event, which lets
    // the caller match the event to its request.
    virtual HRESULT STDMETHODCALLTYPE StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra,
                                             DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(AM_STREAM_INFO* pInfo) = 0;
};

struct IFilterMapper2 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                                     LPCWSTR Description) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* pclsidCategory,
                                                       LPCOLESTR szInstance, REFCLSID Filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                                     IMoniker** ppMoniker,
                                                     const CLSID* pclsidCategory,
                                                     LPCOLESTR szInstance,
                                                     const REGFILTER2* prf2) = 0;
    // Null or zero for a filter criterion leaves it out of the match. dwMerit is a lower bound
    // that removes filters ranked below it.
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(
        IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
        DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
        const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
        const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;
};

struct ICreateDevEnum : public IUnknown {
    // An empty category gives S_FALSE and a null enumerator, so check for S_OK before using the
    // pointer.
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass,
                                                            IEnumMoniker** ppEnumMoniker,
                                                            DWORD dwFlags) = 0;
};
