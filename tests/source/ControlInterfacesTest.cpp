// The capture pin's control interfaces as capture programs call them: the pin category,
// latency and offsets, the stream format and its capabilities, and buffer suggestions.
#include "tests/source/SourceGraphTest.h"

namespace {

using ControlInterfacesTest = SourceGraphTest;

// Checks COM identity: whichever interface a caller starts from, asking for IUnknown must lead
// back to the same pointer, since that is how COM tells whether two interfaces belong to one
// object.
TEST_F(ControlInterfacesTest, ThePinAnswersEveryControlInterfaceAsItself) {
    const IID* interfaces[] = {&IID_IAMStreamControl, &IID_IKsPropertySet,
                               &IID_IAMPushSource,    &IID_IAMLatency,
                               &IID_IAMStreamConfig,  &IID_IAMBufferNegotiation};
    IUnknown* pPinUnknown = PinInterface<IUnknown>(IID_IUnknown);
    for (const IID* piid : interfaces) {
        IUnknown* pInterface = PinInterface<IUnknown>(*piid);
        ASSERT_NE(nullptr, pInterface);
        // Each one's IUnknown is the pin's.
        IUnknown* pBack = nullptr;
        EXPECT_EQ(S_OK, pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)));
        EXPECT_EQ(pPinUnknown, pBack);
        pBack->Release();
        pInterface->Release();
    }
    IAMPushSource* pPush = PinInterface<IAMPushSource>(IID_IAMPushSource);
    IAMLatency* pLatency = PinInterface<IAMLatency>(IID_IAMLatency);
    // IAMPushSource derives from IAMLatency, so the pin has to answer both from the same base. A
    // second, separate IAMLatency base would give another address here.
    EXPECT_EQ(static_cast<IAMLatency*>(pPush), pLatency);
    pLatency->Release();
    pPush->Release();
    pPinUnknown->Release();
    // An interface the pin does not have is refused, which shows that the successes above are not
    // a blanket yes.
    IUnknown* pNone = nullptr;
    EXPECT_EQ(E_NOINTERFACE,
              m_pPin->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&pNone)));
}

TEST_F(ControlInterfacesTest, ThePinCategoryIsCapture) {
    IKsPropertySet* pProps = PinInterface<IKsPropertySet>(IID_IKsPropertySet);
    GUID category = GUID_NULL;
    DWORD cbReturned = 0;
    EXPECT_EQ(S_OK, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                sizeof(category), &cbReturned));
    EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, category));
    EXPECT_EQ(16u, cbReturned);
    // Cleared before the next calls, so that a 16 left over from the previous one cannot pass for
    // a fresh answer.
    cbReturned = 0;
    // A null buffer with a non-null size pointer is a question about the size: it succeeds and
    // reports the 16 bytes of a GUID.
    EXPECT_EQ(S_OK, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0,
                                &cbReturned));
    EXPECT_EQ(16u, cbReturned);
    cbReturned = 0;
    // One byte short of a GUID: the call fails, yet still reports the 16 bytes needed.
    EXPECT_EQ(E_UNEXPECTED, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                        &category, 15, &cbReturned));
    EXPECT_EQ(16u, cbReturned);
    EXPECT_EQ(E_POINTER, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr,
                                     0, nullptr));
    // Any GUID other than AMPROPSETID_Pin serves as an unknown set here. The next call has the
    // right set with another property, and the two failures have different codes.
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, pProps->Get(PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY,
                                                  nullptr, 0, &category, 16, &cbReturned));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0,
                                                 &category, 16, &cbReturned));
    DWORD support = 0;
    EXPECT_EQ(S_OK, pProps->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support));
    EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET), support);
    // The support pointer is optional: with null the call still tells by its result that the
    // property exists.
    EXPECT_EQ(S_OK, pProps->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED,
              pProps->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, &support));
    EXPECT_EQ(E_NOTIMPL,
              pProps->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16));
    pProps->Release();
}

// Times are in units of 100 ns, so the latency of 2,000,000 is 200 ms. An offset of 3,000,000
// pulls the maximum up with it, a maximum of 2,999,999 is then refused without changing anything,
// and 4,000,000 is taken.
TEST_F(ControlInterfacesTest, TheMaximumOffsetStartsAtTheLatencyAndNeverFallsBelowTheOffset) {
    IAMPushSource* pPush = PinInterface<IAMPushSource>(IID_IAMPushSource);
    REFERENCE_TIME rt = 0;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    ULONG flags = 1;
    EXPECT_EQ(S_OK, pPush->GetLatency(&rt));
    EXPECT_EQ(2000000, rt);
    EXPECT_EQ(S_OK, pPush->GetPushSourceFlags(&flags));
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(E_NOTIMPL, pPush->SetPushSourceFlags(AM_PUSHSOURCECAPS_NOT_LIVE));
    EXPECT_EQ(E_POINTER, pPush->GetMaxStreamOffset(nullptr));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(2000000, rt);
    EXPECT_EQ(S_OK, pPush->SetStreamOffset(3000000));
    EXPECT_EQ(S_OK, pPush->GetStreamOffset(&rt));
    EXPECT_EQ(3000000, rt);
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(3000000, rt);
    EXPECT_EQ(E_INVALIDARG, pPush->SetMaxStreamOffset(2999999));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(3000000, rt);
    EXPECT_EQ(S_OK, pPush->SetMaxStreamOffset(4000000));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(4000000, rt);
    pPush->Release();
}

// Uses a new filter of its own instead of the fixture, as the order matters: the offset is set
// before the maximum is ever read. The maximum is then 0, not the 2,000,000 it starts at in the
// test above.
TEST(PushSourceTest, AnOffsetSetFirstIsTheMaximumFromThenOn) {
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    IBaseFilter* pFilter = nullptr;
    // The new object starts without a reference, so this query takes the first one, and the
    // Release at the end must bring the count back to 0.
    ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                          reinterpret_cast<void**>(&pFilter)));
    IAMPushSource* pPush = nullptr;
    ASSERT_EQ(S_OK, static_cast<CTulvaneSource*>(pUnknown)->GetPin(0)->QueryInterface(
                        IID_IAMPushSource, reinterpret_cast<void**>(&pPush)));
    REFERENCE_TIME rt = -1;
    EXPECT_EQ(S_OK, pPush->SetStreamOffset(0));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(0, rt);
    pPush->Release();
    EXPECT_EQ(0u, pFilter->Release());
}

TEST_F(ControlInterfacesTest, TheStreamFormatIsThePublishedOneWithItsOnePointCapabilities) {
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    int count = -1;
    int size = 0;
    AM_MEDIA_TYPE* pmt = nullptr;
    // No section: nothing on offer, and the attach's failure for the format itself.
    EXPECT_EQ(S_OK, pConfig->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(0, count);
    // A GUID of 16 bytes and nine ULONGs of 4 make 16 + 36 = 52, the size of
    // AUDIO_STREAM_CONFIG_CAPS.
    EXPECT_EQ(52, size);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), pConfig->GetFormat(&pmt));
    ASSERT_TRUE(m_writer.CreateWithoutFormat(1000)) << m_writer.Answer();
    // This is a success code that comes with a null format, so a caller has to look at the pointer
    // and not just use SUCCEEDED.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pConfig->GetFormat(&pmt));
    EXPECT_EQ(nullptr, pmt);
    const TestFormat dvd = TestFormat::Pcm(48000, 2, 16);
    ASSERT_TRUE(m_writer.Create(dvd, 1000)) << m_writer.Answer();
    // At least one of the two pointers must be given; the next call shows that the size may be
    // left out.
    EXPECT_EQ(E_INVALIDARG, pConfig->GetNumberOfCapabilities(nullptr, nullptr));
    EXPECT_EQ(S_OK, pConfig->GetNumberOfCapabilities(&count, nullptr));
    EXPECT_EQ(1, count);
    ASSERT_EQ(S_OK, pConfig->GetFormat(&pmt));
    EXPECT_TRUE(CMediaType(*pmt) == TypeOf(dvd));
    DeleteMediaType(pmt);

    AUDIO_STREAM_CONFIG_CAPS caps;
    // Filled with a pattern so that a field GetStreamCaps leaves unwritten shows up, even where 0
    // is expected.
    std::memset(&caps, 0xCD, sizeof(caps));
    ASSERT_EQ(S_OK, pConfig->GetStreamCaps(0, &pmt, reinterpret_cast<BYTE*>(&caps)));
    EXPECT_TRUE(CMediaType(*pmt) == TypeOf(dvd));
    DeleteMediaType(pmt);
    EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, caps.guid));
    // Three groups of minimum, maximum and granularity: channels, bits and sample rate. With
    // minimum equal to maximum there is nothing to step through, hence the granularity of 0.
    const ULONG expected[] = {2, 2, 0, 16, 16, 0, 48000, 48000, 0};
    const ULONG actual[] = {
        caps.MinimumChannels,        caps.MaximumChannels,        caps.ChannelsGranularity,
        caps.MinimumBitsPerSample,   caps.MaximumBitsPerSample,   caps.BitsPerSampleGranularity,
        caps.MinimumSampleFrequency, caps.MaximumSampleFrequency, caps.SampleFrequencyGranularity};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(expected[i], actual[i]) << "count " << i;
    }
    // DeleteMediaType leaves the old address in pmt, so it is cleared to let the check below see
    // that index 1, past the only capability, yields no format.
    pmt = nullptr;
    EXPECT_EQ(S_FALSE, pConfig->GetStreamCaps(1, &pmt, reinterpret_cast<BYTE*>(&caps)));
    EXPECT_EQ(nullptr, pmt);
    EXPECT_EQ(E_INVALIDARG, pConfig->GetStreamCaps(-1, &pmt, nullptr));
    EXPECT_EQ(E_POINTER, pConfig->GetStreamCaps(0, nullptr, nullptr));
    pConfig->Release();
}

TEST_F(ControlInterfacesTest, SetFormatTakesOnlyTheOfferedFormatAndOnlyWhileStopped) {
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    CMediaType offered;
    ASSERT_EQ(S_OK, OfferedType(0, &offered));
    EXPECT_EQ(E_POINTER, pConfig->SetFormat(nullptr));
    // Works without a connection and makes the format the pin's current type at once.
    EXPECT_EQ(S_OK, pConfig->SetFormat(&offered));
    EXPECT_TRUE(m_pPin->CurrentMediaType() == offered);
    CMediaType otherRate = TypeOf(TestFormat::Pcm(48000, 2, 16));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, pConfig->SetFormat(&otherRate));
    Connect();
    Run();
    // The very format that was accepted above is refused now, so the cause can only be the running
    // state.
    EXPECT_EQ(VFW_E_WRONG_STATE, pConfig->SetFormat(&offered));
    pConfig->Release();
}

TEST_F(ControlInterfacesTest, ASuggestionIsStoredOnlyWhileThePinIsUnconnected) {
    IAMBufferNegotiation* pNegotiation =
        PinInterface<IAMBufferNegotiation>(IID_IAMBufferNegotiation);
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    ALLOCATOR_PROPERTIES props = {};
    EXPECT_EQ(E_POINTER, pNegotiation->SuggestAllocatorProperties(nullptr));
    EXPECT_EQ(E_POINTER, pNegotiation->GetAllocatorProperties(nullptr));
    // Before any suggestion: one buffer of a second of the offered format.
    EXPECT_EQ(S_OK, pNegotiation->GetAllocatorProperties(&props));
    EXPECT_EQ(1, props.cBuffers);
    // The buffer is sized from the format's 176,400 bytes a second and not from the writer's
    // packets, which are 1,000 bytes at most here.
    EXPECT_EQ(176400, props.cbBuffer);
    // A -1 leaves that value to the pin: the count becomes 8, while size, alignment and prefix
    // come back as 176400, 1 and 0.
    const ALLOCATOR_PROPERTIES eight = {8, -1, -1, -1};
    EXPECT_EQ(S_OK, pNegotiation->SuggestAllocatorProperties(&eight));
    EXPECT_EQ(S_OK, pNegotiation->GetAllocatorProperties(&props));
    EXPECT_EQ(8, props.cBuffers);
    EXPECT_EQ(176400, props.cbBuffer);
    EXPECT_EQ(1, props.cbAlign);
    EXPECT_EQ(0, props.cbPrefix);
    Connect();
    const ALLOCATOR_PROPERTIES two = {2, -1, -1, -1};
    // The refused suggestion must leave the stored one alone, so the count read next is still 8
    // and not 2.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pNegotiation->SuggestAllocatorProperties(&two));
    EXPECT_EQ(S_OK, pNegotiation->GetAllocatorProperties(&props));
    EXPECT_EQ(8, props.cBuffers);
    pNegotiation->Release();
}

} // namespace
