// Pin-to-pin connection: type negotiation, refusals with their documented codes, allocator
// agreement, and the pin and filter queries a graph makes around a connection.
#include "FakeInputPin.h"
#include "FilterPair.h"
#include "baseclasses/MediaTypeFunctions.h"

#include <functional>

namespace {

// A fully specified type that both pins refuse because of its major type. SetFormat copies the
// block, so the local wfx may go out of scope before the type is used.
CMediaType OtherType() {
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_TestOther);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = {};
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
    return mt;
}

} // namespace

using ConnectionTest = FilterPair;

// No type is passed to Connect, so the output pin proposes its own, and both ends have to report
// the same one afterwards.
TEST_F(ConnectionTest, ConnectAgreesOnTheOfferedTypeOnBothPins) {
    ASSERT_EQ(S_OK, m_pOut->Connect(m_pIn, nullptr));
    CMediaType expected;
    MakeTestPcmType(&expected);
    for (IPin* pPin : {static_cast<IPin*>(m_pOut), static_cast<IPin*>(m_pIn)}) {
        AM_MEDIA_TYPE mt;
        ASSERT_EQ(S_OK, pPin->ConnectionMediaType(&mt));
        // ConnectionMediaType fills mt with a format block that the caller owns. The CMediaType
        // temporary makes a further copy and frees only that, so mt still needs FreeMediaType.
        EXPECT_TRUE(CMediaType(mt) == expected);
        FreeMediaType(mt);
    }
    IPin* pPeer = nullptr;
    ASSERT_EQ(S_OK, m_pIn->ConnectedTo(&pPeer));
    EXPECT_EQ(static_cast<IPin*>(m_pOut), pPeer);
    // ConnectedTo hands out the peer with a reference, which the caller has to give back.
    pPeer->Release();
    EXPECT_EQ(S_OK, m_pIn->QueryAccept(&expected));
    const CMediaType other = OtherType();
    // A refusal is S_FALSE, itself a success code, so SUCCEEDED could not tell it from the S_OK
    // above.
    EXPECT_EQ(S_FALSE, m_pIn->QueryAccept(&other));
}

// All cases run in turn on the same two pins. An attempt that left one of them connected would
// make later cases fail with VFW_E_ALREADY_CONNECTED instead of their own code.
TEST_F(ConnectionTest, RefusedConnectionsGiveTheDocumentedCodeAndLeaveBothPinsFree) {
    const CMediaType other = OtherType();
    // Only the major type is set, which makes this a partial type: the output pin looks for a
    // match among the types it offers instead of proposing this one as it stands.
    CMediaType partialOther;
    partialOther.InitMediaType();
    partialOther.SetType(&MEDIATYPE_TestOther);
    // What a renderer that cannot take a type on answers, e.g. a sink whose channel exists.
    const HRESULT hrAlreadyExists = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
    // Sets the renderer's answer for one attempt and puts S_OK back afterwards, so that a refusal
    // does not carry over into the next case.
    auto connectWhileTheRendererAnswers = [&](HRESULT hrSetMediaType) {
        m_pRenderer->m_hrSetMediaType = hrSetMediaType;
        const HRESULT hr = m_pOut->Connect(m_pIn, nullptr);
        m_pRenderer->m_hrSetMediaType = S_OK;
        return hr;
    };
    // The attempts run when the loop calls them, not when the table is built. Two of them differ
    // only in the renderer's answer: VFW_E_TYPE_NOT_ACCEPTED counts against the type and ends as
    // VFW_E_NO_ACCEPTABLE_TYPES once the offers are used up, while the already-exists error
    // reaches the caller unchanged.
    struct Case {
        const char* what;
        std::function<HRESULT()> attempt;
        HRESULT expected;
    } cases[] = {
        {"the renderer refuses a wrong type",
         [&] { return m_pIn->ReceiveConnection(m_pOut, &other); }, VFW_E_TYPE_NOT_ACCEPTED},
        {"the source refuses a type it does not offer",
         [&] { return m_pOut->Connect(m_pIn, &other); }, VFW_E_TYPE_NOT_ACCEPTED},
        {"no offered type matches a partial type",
         [&] { return m_pOut->Connect(m_pIn, &partialOther); }, VFW_E_NO_ACCEPTABLE_TYPES},
        {"every offered type is refused as a type",
         [&] { return connectWhileTheRendererAnswers(VFW_E_TYPE_NOT_ACCEPTED); },
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"the renderer says why it cannot take any type",
         [&] { return connectWhileTheRendererAnswers(hrAlreadyExists); }, hrAlreadyExists},
        {"two output pins", [&] { return m_pOut->Connect(m_pOut, nullptr); },
         VFW_E_INVALID_DIRECTION},
        {"an input pin does not take a connection from an input pin",
         [&] { return m_pIn->ReceiveConnection(m_pIn, &other); }, VFW_E_INVALID_DIRECTION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.attempt()) << c.what;
        EXPECT_FALSE(m_pOut->IsConnected()) << c.what;
        EXPECT_FALSE(m_pIn->IsConnected()) << c.what;
    }
}

TEST_F(ConnectionTest, WrongStatesAreRefused) {
    ASSERT_EQ(S_OK, m_pOut->Connect(m_pIn, nullptr));
    CMediaType pcm;
    MakeTestPcmType(&pcm);
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_pOut->Connect(m_pIn, nullptr));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_pIn->ReceiveConnection(m_pOut, &pcm));
    // Pause may answer S_FALSE while a renderer still waits for its first sample, so any success
    // code will do.
    ASSERT_TRUE(SUCCEEDED(m_pRenderer->Pause()));
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_pIn->Disconnect());
    ASSERT_EQ(S_OK, m_pRenderer->Stop());
    // Disconnect undoes only the pin it is called on. The second call on the input pin finds
    // nothing to do and gives S_FALSE, yet the output pin still holds its half and answers S_OK.
    EXPECT_EQ(S_OK, m_pIn->Disconnect());
    EXPECT_EQ(S_FALSE, m_pIn->Disconnect());
    EXPECT_EQ(S_OK, m_pOut->Disconnect());

    // Preset to a real pin, so that the null below shows ConnectedTo clearing its output on
    // failure.
    IPin* pPeer = m_pOut;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->ConnectedTo(&pPeer));
    EXPECT_EQ(nullptr, pPeer);
    AM_MEDIA_TYPE mt;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pIn->ConnectionMediaType(&mt));
}

// The first type fails after the allocator was decided: that attempt is broken off as a whole
// (its allocator released) before the next type is tried. The fixture's count of live objects
// finds an allocator that is left behind.
TEST_F(ConnectionTest, AFailedAttemptIsBrokenOffBeforeTheNextTypeIsTried) {
    // Only the type at kTestSampleRate fails, so Connect as a whole still returns S_OK, with the
    // type at kSecondTestSampleRate.
    m_pOut->m_dwFailingRate = kTestSampleRate;
    ASSERT_EQ(S_OK, m_pOut->Connect(m_pIn, nullptr));
    CMediaType expected;
    MakeTestPcmType(&expected, kSecondTestSampleRate);
    EXPECT_TRUE(m_pIn->CurrentMediaType() == expected);
    IMemAllocator* pDownstream = nullptr;
    ASSERT_EQ(S_OK, m_pRenderer->MemInputPin()->GetAllocator(&pDownstream));
    // Compared by identity: the attempt that succeeded has to settle on the renderer's own
    // allocator. GetAllocator added the reference that is released next.
    EXPECT_EQ(pDownstream, m_pOut->m_pDecidedAllocator);
    pDownstream->Release();
}

// An enumerator that has handed out types from a list that has since changed says so until it
// is reset, rather than mix the old list with the new one.
TEST_F(ConnectionTest, AChangeOfTheOfferedTypesPutsAnEnumeratorOutOfSyncUntilReset) {
    IEnumMediaTypes* pTypes = nullptr;
    ASSERT_EQ(S_OK, m_pOut->EnumMediaTypes(&pTypes));
    AM_MEDIA_TYPE* pType = nullptr;
    ASSERT_EQ(S_OK, pTypes->Next(1, &pType, nullptr));
    DeleteMediaType(pType);
    // Connecting at the second rate puts that rate first in the pin's list.
    CMediaType second;
    MakeTestPcmType(&second, kSecondTestSampleRate);
    ASSERT_EQ(S_OK, m_pOut->Connect(m_pIn, &second));

    // Starts at 1 so that the 0 expected below must have been written by the failing call; pClone
    // is preset for the same reason.
    ULONG fetched = 1;
    pType = nullptr;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pTypes->Next(1, &pType, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(nullptr, pType);
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pTypes->Skip(1));
    IEnumMediaTypes* pClone = pTypes;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pTypes->Clone(&pClone));
    EXPECT_EQ(nullptr, pClone);

    // Reset takes up the current list from its head. The first Next took the first rate from index
    // 0; if that rate now stands behind the second one, going on at index 1 would give it twice
    // and leave the second rate out.
    EXPECT_EQ(S_OK, pTypes->Reset());
    ASSERT_EQ(S_OK, pTypes->Next(1, &pType, nullptr));
    EXPECT_TRUE(CMediaType(*pType) == second);
    DeleteMediaType(pType);
    pTypes->Release();
}

TEST_F(ConnectionTest, TheDownstreamAllocatorIsSizedFromItsRequirementsWithAlignmentAtLeastOne) {
    ASSERT_EQ(S_OK, m_pOut->Connect(m_pIn, nullptr));
    // The renderer states no requirements, so the request is empty but aligned to 1.
    EXPECT_EQ(0, m_pOut->m_Request.cBuffers);
    EXPECT_EQ(0, m_pOut->m_Request.cbBuffer);
    EXPECT_EQ(1, m_pOut->m_Request.cbAlign);
    IMemAllocator* pDownstream = nullptr;
    ASSERT_EQ(S_OK, m_pRenderer->MemInputPin()->GetAllocator(&pDownstream));
    EXPECT_EQ(pDownstream, m_pOut->m_pDecidedAllocator);
    // Nothing was requested, so 3 buffers of kTestSampleBytes are the output pin's own choice. In
    // the next test a request for 5 buffers of 8192 bytes is kept as it is.
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, pDownstream->GetProperties(&props));
    EXPECT_EQ(3, props.cBuffers);
    EXPECT_EQ(kTestSampleBytes, props.cbBuffer);
    EXPECT_EQ(1, props.cbAlign);
    EXPECT_EQ(0, props.cbPrefix);
    pDownstream->Release();
}

// FakeInputPin answers GetAllocator with VFW_E_NO_ALLOCATOR. The output pin therefore has to
// provide an allocator, size it from the stated requirements and announce it through
// NotifyAllocator, where the fake records it.
TEST_F(ConnectionTest, WithoutADownstreamAllocatorOurOwnIsSizedAndNotified) {
    // The values are cBuffers, cbBuffer, cbAlign and cbPrefix, in that order.
    FakeInputPin downstream({5, 8192, 0, 0});
    ASSERT_EQ(S_OK, m_pOut->Connect(&downstream, nullptr));
    // The downstream requirements come through with the alignment of 0 raised to 1.
    EXPECT_EQ(5, m_pOut->m_Request.cBuffers);
    EXPECT_EQ(8192, m_pOut->m_Request.cbBuffer);
    EXPECT_EQ(1, m_pOut->m_Request.cbAlign);
    ASSERT_NE(nullptr, downstream.m_pNotified);
    EXPECT_EQ(downstream.m_pNotified, m_pOut->m_pDecidedAllocator);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, downstream.m_pNotified->GetProperties(&props));
    EXPECT_EQ(5, props.cBuffers);
    EXPECT_EQ(8192, props.cbBuffer);
    // Both ends let go before downstream leaves scope. It lives on the stack and references do not
    // prolong its life, so the output pin must not still point to it when the fixture is torn
    // down.
    EXPECT_EQ(S_OK, m_pOut->Disconnect());
    EXPECT_EQ(S_OK, downstream.Disconnect());
    // Clearing the pointer after the release keeps the destructor of FakeInputPin from releasing
    // the allocator a second time.
    downstream.m_pNotified->Release();
    downstream.m_pNotified = nullptr;
}

TEST_F(ConnectionTest, PinsAndTypesAreEnumeratedAndFound) {
    IEnumPins* pPins = nullptr;
    ASSERT_EQ(S_OK, m_pRenderer->EnumPins(&pPins));
    IPin* apPins[2] = {};
    ULONG fetched = 0;
    // Asking for two pins where there is one gives a partial result: S_FALSE, one filled slot and
    // a count of 1.
    EXPECT_EQ(S_FALSE, pPins->Next(2, apPins, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(static_cast<IPin*>(m_pIn), apPins[0]);
    apPins[0]->Release();
    EXPECT_EQ(S_OK, pPins->Reset());
    EXPECT_EQ(S_FALSE, pPins->Skip(2));
    // A null count is allowed only when one item is requested, because otherwise the caller could
    // not tell how many slots were filled.
    EXPECT_EQ(E_INVALIDARG, pPins->Next(2, apPins, nullptr));
    pPins->Release();

    IPin* pFound = nullptr;
    ASSERT_EQ(S_OK, m_pRenderer->FindPin(L"In", &pFound));
    EXPECT_EQ(static_cast<IPin*>(m_pIn), pFound);
    pFound->Release();
    EXPECT_EQ(VFW_E_NOT_FOUND, m_pRenderer->FindPin(L"Out", &pFound));

    IEnumMediaTypes* pTypes = nullptr;
    ASSERT_EQ(S_OK, m_pOut->EnumMediaTypes(&pTypes));
    AM_MEDIA_TYPE* apTypes[3] = {};
    ASSERT_EQ(S_FALSE, pTypes->Next(3, apTypes, &fetched));
    ASSERT_EQ(2u, fetched);
    // The order is part of the check: the pin lists its types by preference, and Connect without a
    // type tries them in this order.
    const DWORD rates[] = {kTestSampleRate, kSecondTestSampleRate};
    for (ULONG i = 0; i < fetched; ++i) {
        CMediaType expected;
        MakeTestPcmType(&expected, rates[i]);
        EXPECT_TRUE(CMediaType(*apTypes[i]) == expected) << i;
        DeleteMediaType(apTypes[i]);
    }
    IEnumMediaTypes* pClone = nullptr;
    // A clone takes over the position as well as the list. The original stands at the end, so the
    // clone's first Next finds nothing until it is reset.
    ASSERT_EQ(S_OK, pTypes->Clone(&pClone));
    EXPECT_EQ(S_FALSE, pClone->Next(1, apTypes, nullptr));
    EXPECT_EQ(S_OK, pClone->Reset());
    // Skipping exactly to the end of the two types succeeds; one step further gives S_FALSE.
    EXPECT_EQ(S_OK, pClone->Skip(2));
    EXPECT_EQ(S_FALSE, pClone->Skip(1));
    pClone->Release();
    pTypes->Release();

    LPWSTR pId = nullptr;
    ASSERT_EQ(S_OK, m_pOut->QueryId(&pId));
    EXPECT_STREQ(L"Out", pId);
    // QueryId allocates the string with the COM task allocator and leaves it to the caller to
    // free.
    CoTaskMemFree(pId);
    PIN_INFO info{};
    ASSERT_EQ(S_OK, m_pIn->QueryPinInfo(&info));
    EXPECT_EQ(static_cast<IBaseFilter*>(m_pRenderer), info.pFilter);
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    EXPECT_STREQ(L"In", info.achName);
    // QueryPinInfo puts a reference on the filter it reports.
    info.pFilter->Release();
}

TEST_F(ConnectionTest, InterfacesAreAnsweredOnlyWhereTheyBelong) {
    struct Case {
        IUnknown* pObject;
        const IID* piid;
        HRESULT expected;
    } cases[] = {
        {static_cast<IBaseFilter*>(m_pRenderer), &IID_IMediaFilter, S_OK},
        {static_cast<IBaseFilter*>(m_pRenderer), &IID_IPersist, S_OK},
        {static_cast<IBaseFilter*>(m_pSource), &IID_IBaseFilter, S_OK},
        {static_cast<IBaseFilter*>(m_pSource), &IID_IPin, E_NOINTERFACE},
        {static_cast<IPin*>(m_pIn), &IID_IMemInputPin, S_OK},
        {static_cast<IPin*>(m_pIn), &IID_IQualityControl, S_OK},
        {static_cast<IPin*>(m_pOut), &IID_IMemInputPin, E_NOINTERFACE},
        {static_cast<IPin*>(m_pOut), &IID_IBaseFilter, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // A non-null junk value, so that a refused query has to be seen overwriting it with null.
        void* pv = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, c.pObject->QueryInterface(*c.piid, &pv));
        if (c.expected == S_OK) {
            // A successful query added a reference. Each COM interface starts with the methods of
            // IUnknown, so the raw pointer can be released without knowing which interface it is.
            static_cast<IUnknown*>(pv)->Release();
        } else {
            EXPECT_EQ(nullptr, pv);
        }
    }
}

TEST_F(ConnectionTest, NullPointersGiveEPointer) {
    // The pins are not connected here, so the null check has to come before the state check:
    // ConnectedTo with a valid pointer would answer VFW_E_NOT_CONNECTED. The index in a failure
    // message counts from 0, so call 14 is FindPin with a name but no output pointer.
    std::function<HRESULT()> calls[] = {
        [&] { return m_pOut->Connect(nullptr, nullptr); },
        [&] { return m_pIn->ReceiveConnection(nullptr, nullptr); },
        [&] { return m_pIn->ReceiveConnection(m_pOut, nullptr); },
        [&] { return m_pIn->ConnectedTo(nullptr); },
        [&] { return m_pIn->ConnectionMediaType(nullptr); },
        [&] { return m_pIn->QueryPinInfo(nullptr); },
        [&] { return m_pIn->QueryDirection(nullptr); },
        [&] { return m_pIn->QueryId(nullptr); },
        [&] { return m_pIn->QueryAccept(nullptr); },
        [&] { return m_pIn->EnumMediaTypes(nullptr); },
        [&] { return m_pRenderer->MemInputPin()->GetAllocator(nullptr); },
        [&] { return m_pRenderer->MemInputPin()->NotifyAllocator(nullptr, FALSE); },
        [&] { return m_pRenderer->MemInputPin()->Receive(nullptr); },
        [&] { return m_pRenderer->EnumPins(nullptr); },
        [&] { return m_pRenderer->FindPin(L"In", nullptr); },
        [&] { return m_pRenderer->FindPin(nullptr, nullptr); },
        [&] { return m_pRenderer->QueryFilterInfo(nullptr); },
        [&] { return m_pRenderer->GetClassID(nullptr); },
        [&] { return m_pRenderer->GetState(0, nullptr); },
        [&] { return m_pSource->GetState(0, nullptr); },
        [&] { return m_pSource->GetSyncSource(nullptr); },
    };
    int index = 0;
    for (const auto& call : calls) {
        EXPECT_EQ(E_POINTER, call()) << "call " << index;
        ++index;
    }
}

TEST_F(ConnectionTest, TheGraphIsJoinedWithoutAReferenceAndEventsNeedIt) {
    EXPECT_EQ(E_NOTIMPL, m_pRenderer->NotifyEvent(EC_COMPLETE, S_OK, 0));
    // The filter stores the graph pointer without a reference, since the graph holds references to
    // its filters and the two would keep each other alive. The pointer therefore has to be cleared
    // by joining null before the graph goes away.
    ASSERT_EQ(S_OK, m_pRenderer->JoinFilterGraph(&m_Graph, L"the renderer"));
    FILTER_INFO info{};
    ASSERT_EQ(S_OK, m_pRenderer->QueryFilterInfo(&info));
    EXPECT_STREQ(L"the renderer", info.achName);
    EXPECT_EQ(static_cast<IFilterGraph*>(&m_Graph), info.pGraph);
    // Unlike the stored pointer, the one given out by QueryFilterInfo carries a reference.
    info.pGraph->Release();
    EXPECT_EQ(S_OK, m_pRenderer->NotifyEvent(EC_COMPLETE, S_OK, 0));
    GraphEvent event{};
    // With a timeout of 0 the event must already have arrived when NotifyEvent returns.
    ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 0, &event));
    // EC_COMPLETE names the filter that completed.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pRenderer)), event.param2);
    ASSERT_EQ(S_OK, m_pRenderer->JoinFilterGraph(nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, m_pRenderer->NotifyEvent(EC_COMPLETE, S_OK, 0));
    CLSID clsid;
    ASSERT_EQ(S_OK, m_pSource->GetClassID(&clsid));
    EXPECT_TRUE(clsid == CLSID_TestPushSource);
}
