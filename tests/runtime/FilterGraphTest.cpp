// The filter graph manager with the test filters created through COM: adding and finding
// filters, connecting and reconnecting pins, running to completion, and the events a graph
// passes to the application.
#include "platform/win32.h"
#include "platform/directshow.h"
#include "baseclasses/MediaTypeFunctions.h"
#include "tests/filters/TestPushSource.h"
#include "tests/filters/TestRenderer.h"
#include "tests/runtime/ComTestFixture.h"
#include "tests/runtime/RuntimeTestClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// {8E0C5A32-2B7D-4F19-A6E3-57C1D9B0F4A2}
const GUID CATEGORY_GraphTest = {
    0x8e0c5a32, 0x2b7d, 0x4f19, {0xa6, 0xe3, 0x57, 0xc1, 0xd9, 0xb0, 0xf4, 0xa2}};

// Returns a reference the caller must release, or null when the filter gives no enumerator or has
// no pins.
IPin* FirstPin(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
        pins->Next(1, &pin, nullptr);
        pins->Release();
    }
    return pin;
}

// QueryFilterInfo hands out a reference to the graph along with the name. Without the release
// here, the check in TearDown that the graph's last release gives 0 would fail.
std::wstring NameOf(IBaseFilter* filter) {
    FILTER_INFO info = {};
    filter->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) {
        info.pGraph->Release();
    }
    return info.achName;
}

// 48 kHz mono: a PCM type the test source does not offer.
AM_MEDIA_TYPE* OtherPcmType(WAVEFORMATEX* format) {
    // The result is one static object that points at the caller's format, so the format must
    // outlive its use and a second call overwrites the first result.
    static AM_MEDIA_TYPE type;
    *format = {};
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 1;
    format->nSamplesPerSec = 48000;
    format->wBitsPerSample = 16;
    // One channel of 16 bits is 1 * 16 / 8 = 2 bytes a frame, and 48000 frames of 2 bytes make
    // 96000 bytes a second.
    format->nBlockAlign = 2;
    format->nAvgBytesPerSec = 96000;
    type = {};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = 2;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof(WAVEFORMATEX);
    // This is the caller's structure and not task memory, so the type must not be passed to
    // FreeMediaType.
    type.pbFormat = reinterpret_cast<BYTE*>(format);
    return &type;
}

// Holds a graph with its control and event interfaces, while m_objects collects the other
// references a test wants kept until its end. TearDown demands that the last release of the graph
// gives 0, so a reference to the graph that a test forgets shows as a failure there.
class FilterGraphTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        ASSERT_TRUE(m_classes.Registered());
        m_pGraph = Create<IFilterGraph2>(CLSID_FilterGraph, IID_IFilterGraph2);
        ASSERT_NE(nullptr, m_pGraph);
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl,
                                                 reinterpret_cast<void**>(&m_pControl)));
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEventEx,
                                                 reinterpret_cast<void**>(&m_pEvents)));
    }
    void TearDown() override {
        // The graph keeps its own references to the filters added to it, so they stay alive until
        // the graph itself goes, even though the test's references are released first.
        for (IUnknown* object : m_objects) {
            object->Release();
        }
        if (m_pControl != nullptr) {
            // A test may end while the graph runs, by a failed assertion or on purpose, so the
            // graph is stopped before it is released.
            m_pControl->Stop();
            m_pControl->Release();
        }
        if (m_pEvents != nullptr) {
            m_pEvents->Release();
        }
        if (m_pGraph != nullptr) {
            // The interfaces released above count on the same object, so this must come last for
            // the count to reach 0.
            EXPECT_EQ(0u, m_pGraph->Release());
        }
        ComTest::TearDown();
    }

    // A new filter of the test module, held until the test ends.
    IBaseFilter* NewFilter(REFCLSID clsid) {
        IBaseFilter* filter = Create<IBaseFilter>(clsid, IID_IBaseFilter);
        // A null filter is not stored, because TearDown releases the entries without checking
        // them.
        if (filter != nullptr) {
            m_objects.push_back(filter);
        }
        return filter;
    }
    // Each call takes a new reference and stores it, so calling this twice for one filter stays
    // balanced. Tests use the pin without releasing it.
    IPin* PinOf(IBaseFilter* filter) {
        IPin* pin = FirstPin(filter);
        if (pin != nullptr) {
            m_objects.push_back(pin);
        }
        return pin;
    }

    // A source and a renderer in the graph, connected.
    void AddConnectedPair(IBaseFilter** source, IBaseFilter** renderer, const std::wstring& tag) {
        *source = NewFilter(CLSID_TestPushSource);
        *renderer = NewFilter(CLSID_TestRenderer);
        // A failed assertion leaves this helper but not the test that called it. The output
        // pointers have been assigned by then, and may be null.
        ASSERT_NE(nullptr, *source);
        ASSERT_NE(nullptr, *renderer);
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(*source, (L"Source " + tag).c_str()));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(*renderer, (L"Renderer " + tag).c_str()));
        // Both filters have to be in the graph before their pins can be connected. Connect, unlike
        // ConnectDirect, may also try filters in between when the pins do not agree directly.
        ASSERT_EQ(S_OK, m_pGraph->Connect(PinOf(*source), PinOf(*renderer)));
    }

    // Completion does not stop the graph: it is still running on return, and the caller stops it
    // before changing connections.
    void RunToCompletion() {
        // Run may return S_FALSE while the filters are still on their way to running, so any
        // success code is accepted.
        ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
        LONG code = 0;
        ASSERT_EQ(S_OK, m_pEvents->WaitForCompletion(5000, &code));
        EXPECT_EQ(EC_COMPLETE, code);
    }

    // The codes of the events waiting now, in order.
    std::vector<LONG> DrainEvents() {
        std::vector<LONG> codes;
        LONG code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        // With a timeout of 0 an empty queue ends the loop at once with E_ABORT. Some events carry
        // strings or references in their parameters, which FreeEventParams gives back.
        while (m_pEvents->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            codes.push_back(code);
            m_pEvents->FreeEventParams(code, param1, param2);
        }
        return codes;
    }

    RuntimeTestClasses m_classes;
    IFilterGraph2* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    // One entry is one reference owned by the test, so the same object may appear here several
    // times.
    std::vector<IUnknown*> m_objects;
};

// The whole road a capture program takes: the device registered through the mapper is found by
// its friendly name, created by its moniker, rendered, run to completion and unregistered.
TEST_F(FilterGraphTest, ACapturedDeviceRunsToCompletionAndIsGoneAfterUnregistering) {
    IFilterMapper2* mapper = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
    ASSERT_NE(nullptr, mapper);
    m_objects.push_back(mapper);
    // The record points at the pin and the pin at this type, so these locals must stay in scope
    // until RegisterFilter has returned.
    const REGPINTYPES audio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
    const REGFILTERPINS2 pin = {REG_PINFLAG_B_OUTPUT, 1, 1, &audio, 0, nullptr,
                                &PIN_CATEGORY_CAPTURE};
    REGFILTER2 record = {};
    record.dwVersion = 2;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins2 = 1;
    record.rgPins2 = &pin;
    // Serves as the friendly name, the instance name and the name in the graph, so findDevice and
    // UnregisterFilter both refer to the entry made here.
    const wchar_t* const name = L"Dravenholt Runtime Test Capture";
    ASSERT_EQ(S_OK, mapper->RegisterFilter(CLSID_TestPushSource, name, nullptr,
                                           &CLSID_AudioInputDeviceCategory, name, &record));

    ICreateDevEnum* devices = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ASSERT_NE(nullptr, devices);
    m_objects.push_back(devices);
    // This category can also hold the machine's own devices, so the search goes by name. The
    // result is a reference the caller releases, or null when there is no such entry.
    auto findDevice = [&]() -> IMoniker* {
        IEnumMoniker* monikers = nullptr;
        if (devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &monikers, 0) != S_OK) {
            return nullptr;
        }
        IMoniker* found = nullptr;
        IMoniker* moniker = nullptr;
        while (found == nullptr && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void**>(&bag)))) {
                // No type was asked for, so the bag chooses one; the check for a string must come
                // before bstrVal is read.
                if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR &&
                    std::wstring(value.bstrVal) == name) {
                    found = moniker;
                    // The loop releases its own reference to the moniker even for the match, so
                    // the result needs a second one.
                    found->AddRef();
                }
                VariantClear(&value);
                bag->Release();
            }
            moniker->Release();
        }
        monikers->Release();
        return found;
    };
    IMoniker* moniker = findDevice();
    ASSERT_NE(nullptr, moniker);
    IBaseFilter* source = nullptr;
    // The result is checked after the moniker is released, so a failed assertion does not leak the
    // moniker.
    HRESULT bound =
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source));
    moniker->Release();
    ASSERT_EQ(S_OK, bound);
    m_objects.push_back(source);
    IBaseFilter* renderer = NewFilter(CLSID_TestRenderer);
    ASSERT_NE(nullptr, renderer);

    ASSERT_EQ(S_OK, m_pGraph->AddFilter(source, name));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(renderer, L"Renderer"));
    IPin* out = PinOf(source);
    IPin* in = PinOf(renderer);
    // A null type leaves the choice to the two pins, and ConnectDirect puts no other filter
    // between them.
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(out, in, nullptr));

    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    OAFilterState state = State_Stopped;
    // Run can return before the filters have changed state, so GetState waits for up to 2000 ms
    // for the change to finish.
    EXPECT_EQ(S_OK, m_pControl->GetState(2000, &state));
    EXPECT_EQ(State_Running, state);
    LONG code = 0;
    ASSERT_EQ(S_OK, m_pEvents->WaitForCompletion(5000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // Connections can be changed only while the graph is stopped, so this must come before the
    // reconnecting below.
    ASSERT_EQ(S_OK, m_pControl->Stop());

    // The same connection made again with a fresh negotiation, and once with a type the
    // source does not offer.
    EXPECT_EQ(S_OK, m_pGraph->ReconnectEx(out, nullptr));
    IPin* peer = nullptr;
    ASSERT_EQ(S_OK, out->ConnectedTo(&peer));
    EXPECT_EQ(in, peer);
    peer->Release();
    WAVEFORMATEX other;
    EXPECT_TRUE(FAILED(m_pGraph->ReconnectEx(out, OtherPcmType(&other))));

    ASSERT_EQ(S_OK, mapper->UnregisterFilter(&CLSID_AudioInputDeviceCategory, name,
                                             CLSID_TestPushSource));
    // Null is the expected result, so there is no reference to release here.
    EXPECT_EQ(nullptr, findDevice());
}

// A filter changing its format has the graph make its connection again: with the new type given,
// or renegotiated once the source offers that type first. Both pins carry the type and the graph
// streams with it; while running, the connection stays as it is.
TEST_F(FilterGraphTest, ReconnectingMovesTheConnectionToAnotherType) {
    IBaseFilter* source = nullptr;
    IBaseFilter* renderer = nullptr;
    AddConnectedPair(&source, &renderer, L"A");
    IPin* out = PinOf(source);
    IPin* in = PinOf(renderer);
    CMediaType first;
    MakeTestPcmType(&first);
    // The two types differ in the sample rate passed to the same helper.
    CMediaType second;
    MakeTestPcmType(&second, kSecondTestSampleRate);
    // Looks at both ends, because each pin keeps its own copy of the connection's type.
    // ConnectionMediaType allocates the format block for the caller, and CMediaType(mt) copies it,
    // so mt is still freed here.
    auto expectConnectedWith = [&](const CMediaType& type, const char* after) {
        for (IPin* pin : {out, in}) {
            AM_MEDIA_TYPE mt = {};
            ASSERT_EQ(S_OK, pin->ConnectionMediaType(&mt)) << after;
            EXPECT_TRUE(CMediaType(mt) == type) << after;
            FreeMediaType(mt);
        }
    };
    expectConnectedWith(first, "Connect");

    ASSERT_EQ(S_OK, m_pGraph->ReconnectEx(out, &second));
    expectConnectedWith(second, "ReconnectEx with the second type");
    // Leaves the graph running, which the two refusals below depend on.
    RunToCompletion();
    // Running pins refuse to let go, so the graph's attempt to connect them again is refused.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_pGraph->ReconnectEx(out, &first));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_pGraph->Reconnect(in));
    expectConnectedWith(second, "reconnecting while running");
    ASSERT_EQ(S_OK, m_pControl->Stop());

    // The source now offers the second type first, so a renegotiation from either end keeps it.
    ASSERT_EQ(S_OK, m_pGraph->Reconnect(in));
    expectConnectedWith(second, "Reconnect");
    RunToCompletion();
    ASSERT_EQ(S_OK, m_pControl->Stop());

    // This time the type is given through the input pin. The plain Reconnect that follows has no
    // type to go by, so it shows that the source has also gone back to offering the first type
    // first.
    ASSERT_EQ(S_OK, m_pGraph->ReconnectEx(in, &first));
    expectConnectedWith(first, "ReconnectEx of the input pin");
    ASSERT_EQ(S_OK, m_pGraph->Reconnect(out));
    expectConnectedWith(first, "Reconnect after returning to the first type");
}

TEST_F(FilterGraphTest, FiltersGetUniqueNamesAndAreFoundByThem) {
    IBaseFilter* first = NewFilter(CLSID_TestRenderer);
    IBaseFilter* second = NewFilter(CLSID_TestRenderer);
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(first, L"Renderer"));
    // This is a success code: the filter is in the graph, but under a name the graph has made
    // unique.
    ASSERT_EQ(VFW_S_DUPLICATE_NAME, m_pGraph->AddFilter(second, L"Renderer"));
    // The changed name is read back from the filter, so the test does not depend on how the graph
    // forms it.
    const std::wstring secondName = NameOf(second);
    EXPECT_NE(L"Renderer", secondName);

    IBaseFilter* found = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->FindFilterByName(L"Renderer", &found));
    EXPECT_EQ(first, found);
    found->Release();
    ASSERT_EQ(S_OK, m_pGraph->FindFilterByName(secondName.c_str(), &found));
    EXPECT_EQ(second, found);
    found->Release();
    // The pointer still holds the second filter from the call before, so the null check below
    // shows that a failed search clears it.
    EXPECT_EQ(VFW_E_NOT_FOUND, m_pGraph->FindFilterByName(L"Nobody", &found));
    EXPECT_EQ(nullptr, found);

    IEnumFilters* filters = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->EnumFilters(&filters));
    IBaseFilter* listed[3] = {};
    ULONG fetched = 0;
    // Three are asked for and the graph has two, so Next fills two entries and reports the
    // shortfall with S_FALSE.
    EXPECT_EQ(S_FALSE, filters->Next(3, listed, &fetched));
    EXPECT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i) {
        listed[i]->Release();
    }
    filters->Release();

    // The filter can still be queried afterwards because m_objects holds a reference of its own.
    ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(first));
    EXPECT_EQ(VFW_E_NOT_FOUND, m_pGraph->FindFilterByName(L"Renderer", &found));
    FILTER_INFO info = {};
    ASSERT_EQ(S_OK, first->QueryFilterInfo(&info));
    EXPECT_EQ(nullptr, info.pGraph) << "a removed filter has left the graph";
}

TEST_F(FilterGraphTest, RemovingAFilterBreaksItsConnections) {
    IBaseFilter* source = nullptr;
    IBaseFilter* renderer = nullptr;
    AddConnectedPair(&source, &renderer, L"A");
    ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(renderer));
    IPin* peer = nullptr;
    // The renderer was removed, yet the source's pin must be free too: the graph breaks both ends.
    // No peer is handed out on failure, so there is nothing to release.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, PinOf(source)->ConnectedTo(&peer));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, PinOf(renderer)->ConnectedTo(&peer));
}

TEST_F(FilterGraphTest, CompletionWaitsForEveryRenderer) {
    IBaseFilter* sourceA = nullptr;
    IBaseFilter* rendererA = nullptr;
    IBaseFilter* sourceB = nullptr;
    IBaseFilter* rendererB = nullptr;
    AddConnectedPair(&sourceA, &rendererA, L"A");
    AddConnectedPair(&sourceB, &rendererB, L"B");

    LONG code = 0;
    EXPECT_EQ(VFW_E_WRONG_STATE, m_pEvents->WaitForCompletion(0, &code)) << "not running";
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_EQ(S_OK, m_pEvents->WaitForCompletion(5000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // Gives a second completion event time to arrive before the queue is read. The count of 1 also
    // shows that WaitForCompletion leaves the event in the queue for GetEvent.
    Sleep(100);
    std::vector<LONG> codes = DrainEvents();
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), EC_COMPLETE))
        << "one EC_COMPLETE for the graph, not one per renderer";

    IReferenceClock* clock = nullptr;
    IMediaFilter* graphFilter = nullptr;
    ASSERT_EQ(S_OK,
              m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)));
    EXPECT_EQ(S_OK, graphFilter->GetSyncSource(&clock));
    EXPECT_NE(nullptr, clock) << "a graph runs on a clock of its own choosing by default";
    if (clock != nullptr) {
        IReferenceClock* rendererClock = nullptr;
        EXPECT_EQ(S_OK, rendererA->GetSyncSource(&rendererClock));
        // Both calls to GetSyncSource add a reference, so the two pointers are released separately
        // even though they are the same clock.
        EXPECT_EQ(clock, rendererClock);
        if (rendererClock != nullptr) {
            rendererClock->Release();
        }
        clock->Release();
    }
    graphFilter->Release();
    EXPECT_EQ(S_OK, m_pControl->Stop());
}

TEST_F(FilterGraphTest, EventsFromFiltersReachTheApplication) {
    IMediaEventSink* sink = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)));
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // The queue is empty, so GetEvent gives up after 20 ms with E_ABORT.
    EXPECT_EQ(E_ABORT, m_pEvents->GetEvent(&code, &param1, &param2, 20));

    struct Sent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    // Sent in this order and expected back in the same order with both parameters unchanged,
    // including a code from the range left to applications.
    const Sent sent[] = {
        {EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0},
        {EC_STREAM_CONTROL_STARTED, 0x1234, 7},
        {EC_STREAM_CONTROL_STOPPED, 0x1234, 8},
        {EC_USER + 1, 42, 43},
    };
    OAEVENT handle = 0;
    // The handle stays the property of the graph, so it is not closed here.
    ASSERT_EQ(S_OK, m_pEvents->GetEventHandle(&handle));
    for (const auto& event : sent) {
        EXPECT_EQ(S_OK, sink->Notify(event.code, event.param1, event.param2));
    }
    // One wait is enough for the four events, as the handle stays signalled while any are queued.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 1000));
    for (const auto& event : sent) {
        ASSERT_EQ(S_OK, m_pEvents->GetEvent(&code, &param1, &param2, 1000));
        EXPECT_EQ(event.code, code);
        EXPECT_EQ(event.param1, param1);
        EXPECT_EQ(event.param2, param2);
        EXPECT_EQ(S_OK, m_pEvents->FreeEventParams(code, param1, param2));
    }
    // The handle goes unsignalled once a read finds the queue empty.
    EXPECT_EQ(E_ABORT, m_pEvents->GetEvent(&code, &param1, &param2, 0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT),
              WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0));
    sink->Release();
}

TEST_F(FilterGraphTest, StateChangesReachEveryFilter) {
    IBaseFilter* source = nullptr;
    IBaseFilter* renderer = nullptr;
    AddConnectedPair(&source, &renderer, L"A");
    // Has no connection, so it shows that the graph addresses the filters it contains and not just
    // those along a stream.
    IBaseFilter* loose = NewFilter(CLSID_TestRenderer);
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(loose, L"Unconnected"));
    // GetState with a timeout of 0 may report that a change is still under way. That is a success
    // code, so the state is compared and not the code.
    auto states = [&] {
        std::vector<int> all;
        for (IBaseFilter* filter : {source, renderer, loose}) {
            FILTER_STATE state = State_Stopped;
            EXPECT_TRUE(SUCCEEDED(filter->GetState(0, &state)));
            all.push_back(state);
        }
        return all;
    };
    const struct {
        HRESULT (STDMETHODCALLTYPE IMediaControl::*change)();
        int state;
    } steps[] = {{&IMediaControl::Pause, State_Paused}, {&IMediaControl::Run, State_Running},
                 {&IMediaControl::Pause, State_Paused}, {&IMediaControl::Stop, State_Stopped},
                 {&IMediaControl::Run, State_Running},  {&IMediaControl::Stop, State_Stopped}};
    for (const auto& step : steps) {
        ASSERT_TRUE(SUCCEEDED((m_pControl->*step.change)()));
        // Not a valid state, so a value that was never written cannot pass for State_Stopped,
        // which is 0.
        OAFilterState graphState = -1;
        // Waits for the graph to settle before the states of the filters are read.
        EXPECT_TRUE(SUCCEEDED(m_pControl->GetState(2000, &graphState)));
        EXPECT_EQ(step.state, graphState);
        EXPECT_EQ(std::vector<int>(3, step.state), states());
    }
}

TEST_F(FilterGraphTest, ConnectionsOutsideTheRulesAreRefused) {
    IBaseFilter* source = nullptr;
    IBaseFilter* renderer = nullptr;
    AddConnectedPair(&source, &renderer, L"A");
    IPin* out = PinOf(source);
    IPin* in = PinOf(renderer);
    // Never added to the graph, which is why removing it below fails.
    IBaseFilter* stranger = NewFilter(CLSID_TestRenderer);

    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_pGraph->ConnectDirect(out, in, nullptr));
    // Disconnect frees one pin and not its peer, so it takes two calls to break a connection.
    ASSERT_EQ(S_OK, m_pGraph->Disconnect(out));
    ASSERT_EQ(S_OK, m_pGraph->Disconnect(in));
    EXPECT_EQ(S_FALSE, m_pGraph->Disconnect(in)) << "nothing left to break";
    // Reconnect works from an existing connection to find the peer, and here both ends have been
    // freed.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pGraph->Reconnect(out));
    EXPECT_EQ(E_FAIL, m_pGraph->RemoveFilter(stranger));

    // A refused type leaves the pins disconnected, as the system's graph does.
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(out, in, nullptr));
    WAVEFORMATEX other;
    EXPECT_TRUE(FAILED(m_pGraph->ReconnectEx(out, OtherPcmType(&other))));
    IPin* peer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&peer));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, in->ConnectedTo(&peer));

    // Connections are made only while stopped; filters leave at any time.
    ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_pGraph->ConnectDirect(out, in, nullptr));
    // The graph is left paused; TearDown stops it.
    EXPECT_EQ(S_OK, m_pGraph->RemoveFilter(renderer));
}

TEST_F(FilterGraphTest, TheGraphClockIsHandedToEveryFilter) {
    IBaseFilter* source = nullptr;
    IBaseFilter* renderer = nullptr;
    AddConnectedPair(&source, &renderer, L"A");
    IMediaFilter* graph = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graph)));
    // This is another interface of the graph itself. It is released with the other objects before
    // m_pGraph, so the final count can still reach 0.
    m_objects.push_back(graph);
    IReferenceClock* clock = Create<IReferenceClock>(CLSID_SystemClock, IID_IReferenceClock);
    ASSERT_NE(nullptr, clock);
    m_objects.push_back(clock);

    auto clocksOf = [&] {
        std::vector<IReferenceClock*> clocks;
        // IBaseFilter derives from IMediaFilter, and the casts give the list a single element
        // type.
        for (IMediaFilter* filter :
             {graph, static_cast<IMediaFilter*>(source), static_cast<IMediaFilter*>(renderer)}) {
            IReferenceClock* held = nullptr;
            EXPECT_EQ(S_OK, filter->GetSyncSource(&held));
            // The pointer is kept for comparison only, so the reference can be released at once.
            clocks.push_back(held);
            if (held != nullptr) {
                held->Release();
            }
        }
        return clocks;
    };
    ASSERT_EQ(S_OK, graph->SetSyncSource(clock));
    EXPECT_EQ(std::vector<IReferenceClock*>(3, clock), clocksOf());

    // Without a clock the graph still runs, as fast as the filters go.
    ASSERT_EQ(S_OK, graph->SetSyncSource(nullptr));
    EXPECT_EQ(std::vector<IReferenceClock*>(3, nullptr), clocksOf());
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    // A clock set to null is a choice the graph has to keep. A graph whose clock was never set
    // picks one when it runs, as CompletionWaitsForEveryRenderer checks.
    EXPECT_EQ(std::vector<IReferenceClock*>(3, nullptr), clocksOf()) << "no default replaces it";
    LONG code = 0;
    EXPECT_EQ(S_OK, m_pEvents->WaitForCompletion(5000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
}

} // namespace
