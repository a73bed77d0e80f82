/*
 * Keeps a set of connected filters and drives them through stopped, paused and running together.
 * Filters enter through AddFilter, which names them and gives them the graph's clock; state
 * changes go to them in StateOrder, downstream filters first, and Combine merges their answers.
 * The methods ending in Locked, and the helpers they use, expect m_lock to be held; it is
 * recursive because public methods call each other. Running passes through paused, and a failed
 * change ends in a full stop. Events go to m_events, without m_lock.
 */
#include "platform/runtime/CFilterGraph.h"
#include "platform/runtime/CEnumItems.h"
#include "platform/runtime/CSystemClock.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <map>

namespace {

// A run starts this far after the clock time at which Run was called, so that every filter
// has its start time before it falls due.
constexpr REFERENCE_TIME kStartLatency = 100000; // 10 ms

// Calls visit with each pin of the filter; the pins are released afterwards.
void ForEachPin(IBaseFilter* filter, const std::function<void(IPin*)>& visit) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || pins == nullptr) {
        return;
    }
    IPin* pin = nullptr;
    // S_OK means that the one pin asked for was delivered; S_FALSE marks the end of the list and
    // hands over no pin to release.
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        visit(pin);
        pin->Release();
    }
    pins->Release();
}

PIN_DIRECTION DirectionOf(IPin* pin) {
    // The answer for a pin whose QueryDirection fails without setting a direction.
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

// The filter a pin belongs to, with a reference; null when it does not say.
IBaseFilter* FilterOf(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) {
        return nullptr;
    }
    // QueryPinInfo adds a reference to pFilter, which passes to the caller of this function.
    return info.pFilter;
}

// The filters connected downstream of the filter's output pins.
std::vector<IBaseFilter*> DownstreamOf(IBaseFilter* filter) {
    std::vector<IBaseFilter*> downstream;
    ForEachPin(filter, [&](IPin* pin) {
        IPin* peer = nullptr;
        if (DirectionOf(pin) != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(&peer))) {
            return;
        }
        // An unconnected output pin never gets here, because ConnectedTo fails for it.
        if (IBaseFilter* next = FilterOf(peer)) {
            downstream.push_back(next);
            next->Release(); // the graph holds it
        }
        peer->Release();
    });
    return downstream;
}

// A filter's own IAMFilterMiscFlags answer decides when the interface is there. Otherwise the pins
// do: no output pin and at least one connected input. An idle filter with unconnected inputs is
// therefore not counted.
bool IsRenderer(IBaseFilter* filter) {
    IAMFilterMiscFlags* flags = nullptr;
    if (SUCCEEDED(
            filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)))) {
        ULONG misc = flags->GetMiscFlags();
        flags->Release();
        return (misc & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    }
    bool hasOutput = false;
    bool hasConnectedInput = false;
    ForEachPin(filter, [&](IPin* pin) {
        IPin* peer = nullptr;
        if (DirectionOf(pin) == PINDIR_OUTPUT) {
            hasOutput = true;
        } else if (SUCCEEDED(pin->ConnectedTo(&peer))) {
            hasConnectedInput = true;
            peer->Release();
        }
    });
    return !hasOutput && hasConnectedInput;
}

// The result of several filters' answers: the first failure, else the first other success code.
void Combine(HRESULT& total, HRESULT hr) {
    // A failure stays once recorded. For example, S_OK, S_FALSE and E_FAIL in turn give E_FAIL,
    // and any answer after that changes nothing.
    if (FAILED(total)) {
        return;
    }
    if (FAILED(hr) || total == S_OK) {
        total = hr;
    }
}

} // namespace

CFilterGraph::CFilterGraph() = default;

CFilterGraph::~CFilterGraph() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Filters must be stopped before they are taken out, and StopLocked needs the list still
    // filled to reach them.
    StopLocked();
    while (!m_filters.empty()) {
        RemoveLocked(m_filters.size() - 1);
    }
    // Released last, after RemoveLocked has made each filter let go of the clock.
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
}

void* CFilterGraph::FindInterface(REFIID riid) {
    // The class has several COM bases, each at its own address. The pointer leaves here as void*,
    // so every request must be cast to the base that really provides the interface. IPersist comes
    // through IMediaFilter, which derives from it.
    if (IsEqualIID(riid, IID_IFilterGraph) || IsEqualIID(riid, IID_IGraphBuilder) ||
        IsEqualIID(riid, IID_IFilterGraph2)) {
        return static_cast<IFilterGraph2*>(this);
    }
    if (IsEqualIID(riid, IID_IMediaControl)) {
        return static_cast<IMediaControl*>(this);
    }
    if (IsEqualIID(riid, IID_IMediaEvent) || IsEqualIID(riid, IID_IMediaEventEx)) {
        return static_cast<IMediaEventEx*>(this);
    }
    if (IsEqualIID(riid, IID_IMediaEventSink)) {
        return static_cast<IMediaEventSink*>(this);
    }
    if (IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IPersist)) {
        return static_cast<IMediaFilter*>(this);
    }
    return nullptr;
}

// ---- filters ----

bool CFilterGraph::Contains(IBaseFilter* filter) const {
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [&](const Entry& entry) { return entry.m_pFilter == filter; });
}

// The requested name if it is free, else the name with the first free " 0001" style suffix.
std::wstring CFilterGraph::UniqueName(LPCWSTR requested) const {
    std::wstring base = requested != nullptr ? requested : L"";
    // The suffix " 0001" takes five characters and the terminator one, hence the 6.
    base = base.substr(0, MAX_FILTER_NAME - 6); // room for the suffix and the terminator
    auto taken = [&](const std::wstring& name) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& entry) { return entry.m_strName == name; });
    };
    if (!base.empty() && !taken(base)) {
        return base;
    }
    // With "Mux" taken, the next filter asking for that name becomes "Mux 0001" and the one after
    // it "Mux 0002". Without a requested name the number stands alone, as in "0001".
    for (int n = 1;; ++n) {
        WCHAR suffix[8];
        swprintf(suffix, 8, L"%04d", n);
        std::wstring name = base.empty() ? suffix : base + L" " + suffix;
        if (!taken(name)) {
            return name;
        }
    }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (pFilter == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The same filter object cannot be in the graph twice; a different filter with a used name is
    // renamed instead.
    if (Contains(pFilter)) {
        return VFW_E_DUPLICATE_NAME;
    }
    const std::wstring name = UniqueName(pName);
    // The filter may refuse, so it is asked before the graph takes a reference or lists it; a
    // refusal then leaves nothing to undo.
    HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
    if (FAILED(hr)) {
        return hr;
    }
    pFilter->AddRef();
    m_filters.push_back({pFilter, name});
    // A filter added after a clock was set would otherwise miss it, since SetSyncSource reaches
    // only the filters listed at that time.
    if (m_pClock != nullptr) {
        pFilter->SetSyncSource(m_pClock);
    }
    // Also tells a caller whose name was shortened that the filter goes by another name than
    // requested.
    return pName != nullptr && name != pName ? VFW_S_DUPLICATE_NAME : S_OK;
}

// Stops the filter if the graph is active, breaks its connections, then detaches it from clock and
// graph. The list's reference is released last, because the filter must stay alive through these
// calls.
void CFilterGraph::RemoveLocked(size_t index) {
    IBaseFilter* filter = m_filters[index].m_pFilter;
    if (m_state != State_Stopped) {
        filter->Stop();
    }
    ForEachPin(filter, [](IPin* pin) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer))) {
            // Each pin keeps its own side of a connection, so both ends have to be told.
            peer->Disconnect();
            pin->Disconnect();
            peer->Release();
        }
    });
    filter->SetSyncSource(nullptr);
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(m_filters.begin() + static_cast<std::ptrdiff_t>(index));
    filter->Release();
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (size_t i = 0; i < m_filters.size(); ++i) {
        if (m_filters[i].m_pFilter == pFilter) {
            RemoveLocked(i);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<IBaseFilter*> filters;
    for (const auto& entry : m_filters) {
        filters.push_back(entry.m_pFilter);
    }
    // The enumerator works on a copy and takes its own references, so filters may be added or
    // removed while a caller goes through it.
    return CEnumFilters::Create(filters, 0, ppEnum);
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (pName == nullptr || ppFilter == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *ppFilter = nullptr;
    for (const auto& entry : m_filters) {
        // The match is exact, including case, against the name given by UniqueName, which can
        // differ from the one passed to AddFilter.
        if (entry.m_strName == pName) {
            *ppFilter = entry.m_pFilter;
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// ---- connections ----

HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (ppinOut == nullptr || ppinIn == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // New connections are made only in a stopped graph. ReconnectEx does not come through here and
    // leaves that decision to the pins.
    if (m_state != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    // Only pins that accept each other directly are connected; no filter is put between them.
    return ConnectDirect(ppinOut, ppinIn, nullptr);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
    if (ppin == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return ppin->Disconnect();
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) {
    return ReconnectEx(ppin, nullptr);
}

// Breaks the pin's connection and makes it again at once, with pmt when given. As with the
// system's graph, a connection that cannot be made again leaves both pins disconnected. The
// graph's state is the pins' to judge: pins that cannot reconnect while active refuse to
// disconnect, and the answer is then the output pin's refusal to connect again.
HRESULT CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
    if (ppin == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    IPin* peer = nullptr;
    // Fails for an unconnected pin, so there must be a connection to renew. On success peer
    // carries a reference that keeps the other pin alive until the end.
    HRESULT hr = ppin->ConnectedTo(&peer);
    if (FAILED(hr)) {
        return hr;
    }
    // The caller may pass either end, but Connect has to be called on the output pin, so the two
    // are sorted first.
    IPin* out = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : peer;
    IPin* in = out == ppin ? peer : ppin;
    out->Disconnect();
    in->Disconnect();
    hr = out->Connect(in, pmt);
    peer->Release();
    return hr;
}

// Building graphs from files, rendering pins through intermediate filters and logging are not
// part of this runtime.
HRESULT CFilterGraph::Render(IPin*) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) {
    if (ppFilter != nullptr) {
        *ppFilter = nullptr;
    }
    return E_NOTIMPL;
}
HRESULT CFilterGraph::SetLogFile(DWORD_PTR) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::Abort() {
    return S_OK;
}
HRESULT CFilterGraph::ShouldOperationContinue() {
    return S_OK;
}
HRESULT CFilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                                LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
    if (pMoniker == nullptr || ppFilter == nullptr) {
        return E_POINTER;
    }
    *ppFilter = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr =
        pMoniker->BindToObject(pCtx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (SUCCEEDED(hr)) {
        // AddFilter takes the graph's own reference, so the one from BindToObject is left for the
        // caller on success and released on failure.
        hr = AddFilter(filter, lpcwstrFilterName);
    }
    if (SUCCEEDED(hr)) {
        *ppFilter = filter;
    } else if (filter != nullptr) {
        filter->Release();
    }
    return hr;
}
HRESULT CFilterGraph::RenderEx(IPin*, DWORD, DWORD*) {
    return E_NOTIMPL;
}

// ---- states ----

std::vector<IBaseFilter*> CFilterGraph::StateOrder() const {
    // A filter's rank is the length of the longest path downstream from it; rank 0 first.
    std::map<IBaseFilter*, int> rank;
    std::function<int(IBaseFilter*, int)> rankOf = [&](IBaseFilter* filter, int depth) {
        auto known = rank.find(filter);
        // Each filter's rank is worked out once; without this, branches that meet again downstream
        // would be walked repeatedly.
        if (known != rank.end()) {
            return known->second;
        }
        int mine = 0;
        if (depth <= static_cast<int>(m_filters.size())) { // a loop of pins cannot recurse forever
            for (IBaseFilter* next : DownstreamOf(filter)) {
                mine = std::max(mine, rankOf(next, depth + 1) + 1);
            }
        }
        rank[filter] = mine;
        return mine;
    };
    std::vector<IBaseFilter*> order;
    for (const auto& entry : m_filters) {
        rankOf(entry.m_pFilter, 0);
        order.push_back(entry.m_pFilter);
    }
    // The sort is stable, so filters of equal rank keep the order in which they were added.
    std::stable_sort(order.begin(), order.end(),
                     [&](IBaseFilter* a, IBaseFilter* b) { return rank[a] < rank[b]; });
    return order;
}

size_t CFilterGraph::CountRenderers() const {
    return static_cast<size_t>(
        std::count_if(m_filters.begin(), m_filters.end(),
                      [](const Entry& e) { return IsRenderer(e.m_pFilter); }));
}

void CFilterGraph::UseDefaultClock() {
    // A chosen flag with a null clock means that the caller asked to run without a clock, and that
    // choice is respected here.
    if (m_bClockChosen || m_pClock != nullptr) {
        return;
    }
    IReferenceClock* clock = nullptr;
    if (SUCCEEDED(CreateRuntimeObject<CSystemClock>(nullptr, IID_IReferenceClock,
                                                    reinterpret_cast<void**>(&clock)))) {
        // Marks the clock as chosen by the caller, which is why the flag is cleared again below.
        // It also takes the graph's own reference, so the local one can go.
        SetSyncSource(clock);
        clock->Release();
        m_bClockChosen = false; // still the default: a later SetSyncSource replaces it
    }
}

// Without a clock, or with one that fails, the system clock's time is used, so a start time can
// still be computed.
REFERENCE_TIME CFilterGraph::ClockTime() const {
    REFERENCE_TIME now = 0;
    if (m_pClock == nullptr || FAILED(m_pClock->GetTime(&now))) {
        return CSystemClock::Now();
    }
    return now;
}

HRESULT CFilterGraph::PauseLocked() {
    if (m_state == State_Paused) {
        return S_OK;
    }
    // Only a start from stopped begins a new run: it picks the clock and tells the events how many
    // renderers take part. A pause of a running graph instead notes the stream time reached, from
    // which Run() continues.
    if (m_state == State_Stopped) {
        UseDefaultClock();
        m_events.StartRun(CountRenderers());
        m_bHasRun = false;
    } else {
        m_rtPausedAt = ClockTime() - m_rtStart;
    }
    HRESULT total = S_OK;
    for (IBaseFilter* filter : StateOrder()) {
        Combine(total, filter->Pause());
    }
    // Set before the check for failure, because StopLocked does nothing in the stopped state and
    // would leave the filters that did pause active.
    m_state = State_Paused;
    if (FAILED(total)) {
        StopLocked();
    }
    return total;
}

HRESULT CFilterGraph::RunLocked(REFERENCE_TIME tStart) {
    if (m_state == State_Running) {
        return S_OK;
    }
    // Filters go from stopped to running by way of paused. If the graph is paused already, this
    // returns at once and changes nothing.
    HRESULT total = PauseLocked();
    if (FAILED(total)) {
        return total;
    }
    // Stream time is the clock time minus this value; PauseLocked uses it to work out
    // m_rtPausedAt.
    m_rtStart = tStart;
    m_bHasRun = true;
    for (IBaseFilter* filter : StateOrder()) {
        Combine(total, filter->Run(tStart));
    }
    m_state = State_Running;
    if (FAILED(total)) {
        StopLocked();
    }
    return total;
}

HRESULT CFilterGraph::StopLocked() {
    if (m_state == State_Stopped) {
        return S_OK;
    }
    HRESULT total = S_OK;
    // A filter that fails to stop does not keep the others from being told, and the graph counts
    // as stopped either way.
    for (IBaseFilter* filter : StateOrder()) {
        Combine(total, filter->Stop());
    }
    m_state = State_Stopped;
    m_bHasRun = false;
    m_rtPausedAt = 0;
    m_events.Stopped();
    return total;
}

HRESULT CFilterGraph::Run() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_state == State_Running) {
        return S_OK;
    }
    // The clock must be in place before the start time is read from it below; RunLocked would
    // otherwise set it only afterwards.
    if (m_state == State_Stopped) {
        UseDefaultClock();
    }
    // From a pause of a run, stream time goes on where it stopped.
    REFERENCE_TIME start = m_bHasRun ? ClockTime() - m_rtPausedAt : ClockTime() + kStartLatency;
    return RunLocked(start);
}

HRESULT CFilterGraph::Run(REFERENCE_TIME tStart) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return RunLocked(tStart);
}

HRESULT CFilterGraph::Pause() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return PauseLocked();
}

HRESULT CFilterGraph::Stop() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return StopLocked();
}

HRESULT CFilterGraph::StopWhenReady() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    HRESULT hr = PauseLocked();
    // A failed pause has already stopped the graph, so there is nothing left to stop in that case.
    return FAILED(hr) ? hr : StopLocked();
}

// Intermediate states and live sources' answers pass through; the first failure wins.
HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    if (State == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *State = static_cast<FILTER_STATE>(m_state.load());
    HRESULT total = S_OK;
    for (const auto& entry : m_filters) {
        FILTER_STATE state;
        HRESULT hr = entry.m_pFilter->GetState(dwMilliSecsTimeout, &state);
        // VFW_S_CANT_CUE, the usual answer of a live source, is noted but does not end the loop,
        // so a later failure or intermediate state still replaces it. Those two end the loop at
        // once.
        if (FAILED(hr) || hr == VFW_S_STATE_INTERMEDIATE ||
            (hr == VFW_S_CANT_CUE && total == S_OK)) {
            total = hr;
        }
        if (FAILED(hr) || hr == VFW_S_STATE_INTERMEDIATE) {
            break;
        }
    }
    return total;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (pfs == nullptr) {
        return E_POINTER;
    }
    FILTER_STATE state = State_Stopped;
    // A negative timeout, such as -1, means to wait without limit.
    HRESULT hr = GetState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &state);
    *pfs = state;
    return hr;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The new clock gets its reference before the old one loses its own, so setting the same clock
    // again cannot destroy it in between.
    if (pClock != nullptr) {
        pClock->AddRef();
    }
    if (m_pClock != nullptr) {
        m_pClock->Release();
    }
    m_pClock = pClock;
    // Set for null as well, so that a caller's wish for no clock is not undone by UseDefaultClock
    // at the next start.
    m_bClockChosen = true;
    HRESULT total = S_OK;
    for (const auto& entry : m_filters) {
        Combine(total, entry.m_pFilter->SetSyncSource(pClock));
    }
    // Other success codes from the filters are reduced to S_OK. On a failure the graph still keeps
    // the new clock, and the remaining filters have received it too.
    return FAILED(total) ? total : S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pClock = m_pClock;
    // The reference is for the caller. A graph without a clock answers S_OK with a null pointer,
    // so test the pointer.
    if (m_pClock != nullptr) {
        m_pClock->AddRef();
    }
    return S_OK;
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The old clock and the flag both have to go first, because UseDefaultClock returns early
    // while either is set.
    if (m_pClock != nullptr) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
    m_bClockChosen = false;
    UseDefaultClock();
    return S_OK;
}

HRESULT CFilterGraph::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) {
        return E_POINTER;
    }
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

// ---- events ----

HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    // Does not take m_lock, so a filter's streaming thread can report an event while another
    // thread holds the lock in the middle of a state change.
    return m_events.Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
    if (hEvent == nullptr) {
        return E_POINTER;
    }
    *hEvent = reinterpret_cast<OAEVENT>(m_events.Handle());
    return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                               LONG msTimeout) {
    return m_events.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
    if (pEvCode == nullptr) {
        return E_POINTER;
    }
    // Completion can only be awaited while running. The state is read without m_lock, and the wait
    // below does not hold it either, so another thread can pause or stop the graph meanwhile.
    if (m_state != State_Running) {
        *pEvCode = 0;
        return VFW_E_WRONG_STATE;
    }
    return m_events.WaitForCompletion(msTimeout, pEvCode);
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) {
    return m_events.SetDefaultHandling(lEvCode, false);
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) {
    return m_events.SetDefaultHandling(lEvCode, true);
}

// No event this runtime passes on carries parameters that need freeing.
HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG, LONG_PTR) {
    // A null window turns window messages off, which is already so and therefore succeeds.
    return hwnd == 0 ? S_OK : E_NOTIMPL; // there are no windows to post to
}

HRESULT CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) {
    // Only 0 and 1 are defined: 0 leaves event notification on, 1 (AM_MEDIAEVENT_NONOTIFY) turns
    // it off.
    if (lNoNotifyFlags != 0 && lNoNotifyFlags != 1) {
        return E_INVALIDARG;
    }
    m_events.SetNotifyFlags(lNoNotifyFlags);
    return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
    if (lplNoNotifyFlags == nullptr) {
        return E_POINTER;
    }
    *lplNoNotifyFlags = m_events.NotifyFlags();
    return S_OK;
}

// ---- automation, not offered ----

HRESULT CFilterGraph::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) {
        return E_POINTER;
    }
    *pctinfo = 0;
    return S_OK;
}
HRESULT CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, tagDISPPARAMS*, VARIANT*, tagEXCEPINFO*,
                             UINT*) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::RenderFile(BSTR) {
    return E_NOTIMPL;
}
HRESULT CFilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
    // The result is cleared even though the call is refused, so a caller that skips the check
    // finds null and not a stale pointer. The two collection getters below do the same.
    if (ppUnk != nullptr) {
        *ppUnk = nullptr;
    }
    return E_NOTIMPL;
}
HRESULT CFilterGraph::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk != nullptr) {
        *ppUnk = nullptr;
    }
    return E_NOTIMPL;
}
HRESULT CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk != nullptr) {
        *ppUnk = nullptr;
    }
    return E_NOTIMPL;
}
