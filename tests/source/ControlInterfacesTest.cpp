// The capture pin's control interfaces as capture programs call them: the pin category,
// latency and offsets, the stream format, its capabilities and a recorder's choice of one, and
// buffer suggestions.
#include "tests/source/SourceGraphTest.h"

namespace {

using ControlInterfacesTest = SourceGraphTest;

TEST_F(ControlInterfacesTest, ThePinAnswersEveryControlInterfaceAsItself) {
    // COM identity is at stake here: whichever interface a caller holds, asking it for IUnknown
    // has to give the same pointer, or callers that compare objects that way would take one pin
    // for several.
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
    // IAMPushSource derives from IAMLatency, so one object can serve both through a single base.
    // The cast makes the pointers comparable, and equality shows that the pin does not hand out a
    // second IAMLatency.
    EXPECT_EQ(static_cast<IAMLatency*>(pPush), pLatency);
    pLatency->Release();
    pPush->Release();
    pPinUnknown->Release();
    // An interface the pin does not have must be refused, which the loop of supported ones above
    // cannot show.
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
    cbReturned = 0;
    // A null buffer with a size pointer is a question about the size alone: it succeeds and
    // reports the 16 bytes of a GUID.
    EXPECT_EQ(S_OK, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0,
                                &cbReturned));
    EXPECT_EQ(16u, cbReturned);
    cbReturned = 0;
    // One byte too few for the GUID. The call fails but still reports 16, so a caller can learn
    // the size from the failure; cbReturned is reset before it so that the earlier answer cannot
    // pass for this one.
    EXPECT_EQ(E_UNEXPECTED, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                        &category, 15, &cbReturned));
    EXPECT_EQ(16u, cbReturned);
    // With neither a buffer nor a size pointer there is nowhere to put an answer.
    EXPECT_EQ(E_POINTER, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr,
                                     0, nullptr));
    // A category GUID stands in for a property set the pin does not know. The next call has the
    // right set with another property, so the two errors are told apart.
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, pProps->Get(PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY,
                                                  nullptr, 0, &category, 16, &cbReturned));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, pProps->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0,
                                                 &category, 16, &cbReturned));
    DWORD support = 0;
    EXPECT_EQ(S_OK, pProps->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support));
    EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET), support);
    // The support flags are optional: a null pointer only asks whether the property is there.
    EXPECT_EQ(S_OK, pProps->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED,
              pProps->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, &support));
    EXPECT_EQ(E_NOTIMPL,
              pProps->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16));
    pProps->Release();
}

TEST_F(ControlInterfacesTest, TheMaximumOffsetStartsAtTheLatencyAndNeverFallsBelowTheOffset) {
    IAMPushSource* pPush = PinInterface<IAMPushSource>(IID_IAMPushSource);
    REFERENCE_TIME rt = 0;
    ULONG flags = 1;
    // A sample of 10 ms, and a writer's packet of at most 10 ms before it.
    EXPECT_EQ(S_OK, pPush->GetLatency(&rt));
    // REFERENCE_TIME counts units of 100 ns, so 10 ms is 100000 and the two parts together make
    // 200000.
    EXPECT_EQ(200000, rt);
    EXPECT_EQ(S_OK, pPush->GetPushSourceFlags(&flags));
    // The variable starts at 1, so the 0 has to come from the call.
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(E_NOTIMPL, pPush->SetPushSourceFlags(AM_PUSHSOURCECAPS_NOT_LIVE));
    EXPECT_EQ(E_POINTER, pPush->GetMaxStreamOffset(nullptr));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(200000, rt);
    // An offset of 300 ms is above the maximum of 20 ms, so setting it lifts the maximum along
    // with it.
    EXPECT_EQ(S_OK, pPush->SetStreamOffset(3000000));
    EXPECT_EQ(S_OK, pPush->GetStreamOffset(&rt));
    EXPECT_EQ(3000000, rt);
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(3000000, rt);
    // One unit below the offset is already refused, and the maximum read back next is unchanged.
    // Raising it above the offset is allowed.
    EXPECT_EQ(E_INVALIDARG, pPush->SetMaxStreamOffset(2999999));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(3000000, rt);
    EXPECT_EQ(S_OK, pPush->SetMaxStreamOffset(4000000));
    EXPECT_EQ(S_OK, pPush->GetMaxStreamOffset(&rt));
    EXPECT_EQ(4000000, rt);
    pPush->Release();
}

TEST(PushSourceTest, AnOffsetSetFirstIsTheMaximumFromThenOn) {
    // The offset is set before anything reads the maximum. The answer is then 0 and not the
    // latency of 200000 that the test above reads first, so the order of these calls is the point
    // of the test.
    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    ASSERT_EQ(S_OK, hr);
    IBaseFilter* pFilter = nullptr;
    // Base class objects start with a reference count of 0, so this query takes the first
    // reference, and the Release at the end has to bring the count back to 0.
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

// The capabilities as a capture program reads them: each one's type and ranges.
struct Capability {
    CWaveFormat format; // of its type; not valid for a type that is no wave format
    ULONG ranges[9];    // channels, bits and rate: minimum, maximum and step of each
};

// Reads the whole list through the interface and checks on the way what holds for each entry. The
// count starts at -1, so if it is not filled in the loop does not run.
std::vector<Capability> ReadCapabilities(IAMStreamConfig* pConfig) {
    int count = -1;
    int size = 0;
    EXPECT_EQ(S_OK, pConfig->GetNumberOfCapabilities(&count, &size));
    // The size of AUDIO_STREAM_CONFIG_CAPS: a GUID of 16 bytes and nine ULONGs of 4 bytes, 16 + 36
    // = 52.
    EXPECT_EQ(52, size);
    std::vector<Capability> capabilities;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* pmt = nullptr;
        AUDIO_STREAM_CONFIG_CAPS caps;
        // Filled with a pattern first, so a field the pin leaves unwritten shows up as 0xCDCDCDCD
        // in the range checks instead of as a plausible 0.
        std::memset(&caps, 0xCD, sizeof(caps));
        EXPECT_EQ(S_OK, pConfig->GetStreamCaps(i, &pmt, reinterpret_cast<BYTE*>(&caps)));
        EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, caps.guid)) << "capability " << i;
        Capability capability = {CWaveFormat(),
                                 {caps.MinimumChannels, caps.MaximumChannels,
                                  caps.ChannelsGranularity, caps.MinimumBitsPerSample,
                                  caps.MaximumBitsPerSample, caps.BitsPerSampleGranularity,
                                  caps.MinimumSampleFrequency, caps.MaximumSampleFrequency,
                                  caps.SampleFrequencyGranularity}};
        // The result is not checked, as a type that is no wave format simply leaves the format not
        // valid. The type belongs to the caller and is freed once it has been read.
        CWaveFormat::FromMediaType(*pmt, &capability.format, nullptr);
        DeleteMediaType(pmt);
        capabilities.push_back(capability);
    }
    // The index just past the end answers S_FALSE with no type, and the caps pointer may be null
    // there.
    AM_MEDIA_TYPE* pmtPast = nullptr;
    EXPECT_EQ(S_FALSE, pConfig->GetStreamCaps(count, &pmtPast, nullptr));
    EXPECT_EQ(nullptr, pmtPast);
    return capabilities;
}

// The order matters: the expected list is built by walking this array, and the pin has to offer
// the rates in the same order.
const DWORD kChoosableRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                 48000, 88200, 96000, 176400, 192000};

struct CapabilitiesCase {
    const char* name;
    bool bPlays;
    TestFormat played;
    WORD wDefaultChannels; // of the types of the capabilities after the player's own
    bool bOwnCountApart;   // the player's channel count has capabilities of its own
    bool bOtherRates;      // the converter takes the player's rate: all the choosable rates
    size_t count;
};

class CapabilitiesTest : public SourceGraphTest,
                         public ::testing::WithParamInterface<CapabilitiesCase> {};

// The player's format exactly, then its rate in 16 to 32 bits, then integer PCM and float at
// each choosable rate: mono or stereo, and the player's own count beyond.
TEST_P(CapabilitiesTest, ThePlayersFormatComesFirstThenItsRateThenTheChoosableOnesInOrder) {
    const CapabilitiesCase& c = GetParam();
    if (c.bPlays) {
        ASSERT_TRUE(m_writer.Create(c.played, 1000)) << m_writer.Answer();
    }
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    const std::vector<Capability> capabilities = ReadCapabilities(pConfig);
    pConfig->Release();
    // Stops the test on a wrong count, before the entries are read by index below.
    ASSERT_EQ(c.count, capabilities.size());
    struct Expected {
        bool bFloat;
        DWORD dwRate;
        WORD wChannels;
    };
    // The player's exact format is left out of this list and checked on its own further down. What
    // is pushed first here is the second capability, the player's rate in 16 to 32 bits.
    std::vector<Expected> expected;
    if (c.bPlays) {
        expected.push_back({false, c.played.nSamplesPerSec, c.wDefaultChannels});
        if (c.bOwnCountApart) {
            expected.back().wChannels = c.played.nChannels;
        }
    }
    // All integer entries come before the float ones. Within a rate the default channel count
    // comes before the player's own: for six channels at 8000 Hz that is 2, then 6.
    for (bool bFloat : {false, true}) {
        for (DWORD dwRate : kChoosableRates) {
            if (c.bOtherRates) {
                expected.push_back({bFloat, dwRate, c.wDefaultChannels});
            }
            if (c.bOtherRates && c.bOwnCountApart) {
                expected.push_back({bFloat, dwRate, c.played.nChannels});
            }
        }
    }
    size_t i = 0;
    if (c.bPlays) {
        CMediaType mt;
        ASSERT_EQ(S_OK, OfferedType(0, &mt));
        EXPECT_TRUE(mt == TypeOf(c.played));
        // The exact format leaves no choice: minimum and maximum are equal in channels, bits and
        // rate, and only the steps differ from them.
        const ULONG own[9] = {c.played.nChannels,      c.played.nChannels,      1,
                              c.played.wBitsPerSample, c.played.wBitsPerSample, 8,
                              c.played.nSamplesPerSec, c.played.nSamplesPerSec, 1};
        for (size_t k = 0; k < 9; ++k) {
            EXPECT_EQ(own[k], capabilities[0].ranges[k]) << "range field " << k;
        }
        ++i;
    }
    for (const Expected& e : expected) {
        ASSERT_LT(i, capabilities.size());
        const Capability& capability = capabilities[i++];
        SCOPED_TRACE(testing::Message() << "capability " << i - 1);
        // The type that goes with a range is its smallest sample size: 16 bits for integer PCM, 32
        // for float.
        EXPECT_TRUE(capability.format ==
                    CWaveFormat::Make(e.dwRate, e.wChannels, e.bFloat ? 32 : 16, e.bFloat))
            << capability.format.Describe();
        // More than two channels are offered as that count alone, so six gives 6 to 6. Otherwise
        // the range is 1 to 2, even where the default type is mono.
        const ULONG wMin = e.wChannels > 2 ? e.wChannels : 1;
        const ULONG wMax = e.wChannels > 2 ? e.wChannels : 2;
        // Integer sizes run from 16 to 32 in steps of 8, that is 16, 24 and 32. Float has equal
        // ends at 32, and each entry has just one rate.
        const ULONG ranges[9] = {wMin, wMax, 1, e.bFloat ? 32u : 16u, 32, 8, e.dwRate, e.dwRate, 1};
        for (size_t k = 0; k < 9; ++k) {
            EXPECT_EQ(ranges[k], capability.ranges[k]) << "range field " << k;
        }
    }
}

// The counts follow from the 11 choosable rates. Integer and float make 22 with no player; a
// player adds its exact format and its rate, 24. Six channels double the choosable ones, 1 + 1 +
// 44 = 46. Without the choosable rates only the first 2 remain. A rate added to the list changes
// all but the last count.
INSTANTIATE_TEST_SUITE_P(
    Players, CapabilitiesTest,
    ::testing::Values(
        CapabilitiesCase{"NothingPlays", false, CdFormat(), 2, false, true, 22},
        CapabilitiesCase{"Stereo", true, CdFormat(), 2, false, true, 24},
        CapabilitiesCase{"EightBitMono", true, TestFormat::Pcm(22050, 1, 8), 1, false, true, 24},
        CapabilitiesCase{"SixChannels", true, TestFormat::Pcm(48000, 6, 16), 2, true, true, 46},
        // A rate the resampler does not take: the player's rate alone, in other sizes.
        CapabilitiesCase{"RateTheResamplerDoesNotTake", true, TestFormat::Pcm(2000, 2, 16), 2,
                         false, false, 2}),
    [](const ::testing::TestParamInfo<CapabilitiesCase>& info) { return info.param.name; });

// A type made from a wave format, then altered as a caller might.
struct ChoiceCase {
    const char* name;
    CWaveFormat format;
    void (*alter)(AM_MEDIA_TYPE* pmt); // NULL: as made
    HRESULT hrExpected;
    CWaveFormat chosen; // what the pin then offers, when it takes it
};

// Points into the type's own block, so what a case writes through it changes the type that
// SetFormat is given.
WAVEFORMATEX* Header(AM_MEDIA_TYPE* pmt) {
    return reinterpret_cast<WAVEFORMATEX*>(pmt->pbFormat);
}

class ChoiceTest : public SourceGraphTest, public ::testing::WithParamInterface<ChoiceCase> {};

// While a 44.1 kHz stereo player plays: a format within the capabilities becomes the only one
// the pin offers; anything else is refused and changes nothing.
TEST_P(ChoiceTest, SetFormatTakesAFormatWithinTheCapabilitiesAndChangesNothingOtherwise) {
    const ChoiceCase& c = GetParam();
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    CMediaType mt;
    ASSERT_EQ(S_OK, c.format.ToMediaType(&mt));
    // The type is valid up to here; the case now breaks or changes single fields of it in place.
    if (c.alter != nullptr) {
        c.alter(&mt);
    }
    EXPECT_EQ(c.hrExpected, pConfig->SetFormat(&mt));
    // A refused request must leave the player's own format first, exactly as if nothing had been
    // asked for.
    const CMediaType expected = c.hrExpected == S_OK ? OfFormat(c.chosen) : TypeOf(CdFormat());
    AM_MEDIA_TYPE* pmtFormat = nullptr;
    ASSERT_EQ(S_OK, pConfig->GetFormat(&pmtFormat));
    EXPECT_TRUE(CMediaType(*pmtFormat) == expected);
    DeleteMediaType(pmtFormat);
    CMediaType offered;
    ASSERT_EQ(S_OK, OfferedType(0, &offered));
    EXPECT_TRUE(offered == expected);
    // An accepted choice is the whole list, so index 1 is past its end. After a refusal the
    // player's further formats are still there.
    EXPECT_EQ(c.hrExpected == S_OK ? VFW_S_NO_MORE_ITEMS : S_OK, OfferedType(1, &offered));
    const CMediaType cd = TypeOf(CdFormat());
    // The player's format is turned away only when something else was chosen; the row that chooses
    // that same format still has it accepted.
    EXPECT_EQ(c.hrExpected == S_OK && !(expected == cd) ? VFW_E_INVALIDMEDIATYPE : S_OK,
              m_pPin->CheckMediaType(&cd));
    pConfig->Release();
}

const CWaveFormat kMono48 = CWaveFormat::Make(48000, 1, 16, false);

// Accepted rows vary rate, channels, sample size and float within the capabilities; the refused
// ones each leave them in one respect or spoil the type. The blocks cut short claim 12 bytes,
// below the 18 of a WAVEFORMATEX, and 30, below the 40 of a WAVEFORMATEXTENSIBLE. Refused rows
// carry an empty format as the chosen one, which the test reads only after S_OK.
INSTANTIATE_TEST_SUITE_P(
    Requests, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"ThePlayersOwn", CWaveFormat::Make(44100, 2, 16, false), nullptr, S_OK,
                   CWaveFormat::Make(44100, 2, 16, false)},
        ChoiceCase{"ChoosableRateAndChannels", kMono48, nullptr, S_OK, kMono48},
        ChoiceCase{"TwentyFourBitsAtTheLowestRate", CWaveFormat::Make(8000, 2, 24, false), nullptr,
                   S_OK, CWaveFormat::Make(8000, 2, 24, false)},
        ChoiceCase{"FloatAtTheHighestRate", CWaveFormat::Make(192000, 1, 32, true), nullptr, S_OK,
                   CWaveFormat::Make(192000, 1, 32, true)},
        ChoiceCase{"ThePlayersRateInThirtyTwoBits", CWaveFormat::Make(44100, 1, 32, false), nullptr,
                   S_OK, CWaveFormat::Make(44100, 1, 32, false)},
        // ffmpeg writes the rate and channels it wants into a capability's type and leaves
        // the block align and the byte rate of the type it took.
        ChoiceCase{"TheFieldsThatFollowLeftAsTheyWere", kMono48,
                   [](AM_MEDIA_TYPE* pmt) {
                       // At 48 kHz, mono and 16 bits the block align is 2 and the byte rate 96000.
                       // These two values contradict the other fields, and the pin is expected to
                       // take the request and offer the type made from kMono48.
                       Header(pmt)->nBlockAlign = 4;
                       Header(pmt)->nAvgBytesPerSec = 88200;
                   },
                   S_OK, kMono48},
        ChoiceCase{"ARateNotOnTheList", CWaveFormat::Make(12000, 2, 16, false), nullptr,
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"EightBitsAtAnotherRate", CWaveFormat::Make(48000, 2, 8, false), nullptr,
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"SixtyFourBitFloat", CWaveFormat::Make(48000, 2, 64, true), nullptr,
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"ThreeChannelsOfAStereoPlayer", CWaveFormat::Make(48000, 3, 16, false), nullptr,
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"NotAudio", kMono48,
                   [](AM_MEDIA_TYPE* pmt) { pmt->majortype = MEDIATYPE_Video; },
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"NoWaveFormat", kMono48,
                   [](AM_MEDIA_TYPE* pmt) { pmt->formattype = FORMAT_None; },
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"ABlockCutShort", kMono48, [](AM_MEDIA_TYPE* pmt) { pmt->cbFormat = 12; },
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"ACompressedFormat", kMono48,
                   [](AM_MEDIA_TYPE* pmt) { Header(pmt)->wFormatTag = 0x0055; },
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"AnExtensibleBlockCutShort", CWaveFormat::Make(48000, 2, 24, false),
                   [](AM_MEDIA_TYPE* pmt) { pmt->cbFormat = 30; }, VFW_E_INVALIDMEDIATYPE,
                   CWaveFormat()},
        ChoiceCase{"NoChannels", kMono48, [](AM_MEDIA_TYPE* pmt) { Header(pmt)->nChannels = 0; },
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()},
        ChoiceCase{"TwentyBitSamples", kMono48,
                   [](AM_MEDIA_TYPE* pmt) { Header(pmt)->wBitsPerSample = 20; },
                   VFW_E_INVALIDMEDIATYPE, CWaveFormat()}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST_F(ControlInterfacesTest, SetFormatWantsATypeAndAStoppedFilterAndNeedsNoPlayer) {
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    EXPECT_EQ(E_POINTER, pConfig->SetFormat(nullptr));
    EXPECT_EQ(E_POINTER, pConfig->GetFormat(nullptr));
    // No section: nothing to offer, and the attach's failure for the format itself.
    AM_MEDIA_TYPE* pmt = nullptr;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), pConfig->GetFormat(&pmt));
    EXPECT_EQ(nullptr, pmt);
    CMediaType chosen = OfFormat(kMono48);
    // A choice needs no section: from here on GetFormat answers with it, and the pin connects and
    // runs on it though no writer was ever created.
    EXPECT_EQ(S_OK, pConfig->SetFormat(&chosen));
    ASSERT_EQ(S_OK, pConfig->GetFormat(&pmt));
    EXPECT_TRUE(CMediaType(*pmt) == chosen);
    DeleteMediaType(pmt);
    Connect();
    EXPECT_TRUE(m_pPin->CurrentMediaType() == chosen);
    Run();
    // Even the format already in use is refused while the filter runs, so it is the state that
    // counts and not the type.
    EXPECT_EQ(VFW_E_WRONG_STATE, pConfig->SetFormat(&chosen));
    pConfig->Release();
}

// On a connected pin the choice reconnects it; one the downstream pin refuses is refused and
// the connection stays as it was.
TEST_F(ControlInterfacesTest, SetFormatOnAConnectedPinReconnectsOrLeavesTheConnection) {
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    Connect();
    IAMStreamConfig* pConfig = PinInterface<IAMStreamConfig>(IID_IAMStreamConfig);
    CMediaType mono = OfFormat(kMono48);
    EXPECT_EQ(S_OK, pConfig->SetFormat(&mono));
    // Waited for, since the test does not count on the reconnection being over when SetFormat
    // returns.
    EXPECT_TRUE(WaitUntilConnectedWith(m_pRenderer->Pin(), mono));
    // Must come after the wait: the renderer compares with the type it was last connected with,
    // which has to be mono by now.
    m_pRenderer->RefuseOtherFormats();
    // 22050 Hz in 16 bit stereo is within the capabilities, so the refusal that follows is the
    // renderer's and not the pin's own.
    CMediaType other = OfFormat(CWaveFormat::Make(22050, 2, 16, false));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, pConfig->SetFormat(&other));
    EXPECT_TRUE(ConnectedWith(m_pPin, mono));
    CMediaType offered;
    // The refused choice must leave no trace: the earlier one is still what the pin offers, and
    // the refused type is still not accepted.
    ASSERT_EQ(S_OK, OfferedType(0, &offered));
    EXPECT_TRUE(offered == mono);
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, m_pPin->CheckMediaType(&other));
    pConfig->Release();
}

// What was suggested is what the connection's allocator gets: the properties in use, which only
// a connected pin has.
TEST_F(ControlInterfacesTest, ASuggestionIsTakenOnlyWhileThePinIsUnconnected) {
    IAMBufferNegotiation* pNegotiation =
        PinInterface<IAMBufferNegotiation>(IID_IAMBufferNegotiation);
    ASSERT_TRUE(m_writer.Create(CdFormat(), 1000)) << m_writer.Answer();
    ALLOCATOR_PROPERTIES props = {};
    EXPECT_EQ(E_POINTER, pNegotiation->SuggestAllocatorProperties(nullptr));
    EXPECT_EQ(E_POINTER, pNegotiation->GetAllocatorProperties(nullptr));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pNegotiation->GetAllocatorProperties(&props));
    // Eight buffers of 3528 bytes, which is 20 ms at 44.1 kHz, 16 bit stereo: 882 frames of 4
    // bytes. The -1 in alignment and prefix states no wish.
    const ALLOCATOR_PROPERTIES eight = {8, 3528, -1, -1};
    EXPECT_EQ(S_OK, pNegotiation->SuggestAllocatorProperties(&eight));
    Connect();
    const ALLOCATOR_PROPERTIES two = {2, -1, -1, -1};
    // Comes too late, as the allocator has been agreed on. The values read next are still 8 and
    // 3528, so the refused suggestion changed nothing.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pNegotiation->SuggestAllocatorProperties(&two));
    EXPECT_EQ(S_OK, pNegotiation->GetAllocatorProperties(&props));
    EXPECT_EQ(8, props.cBuffers);
    EXPECT_EQ(3528, props.cbBuffer);
    pNegotiation->Release();
}

} // namespace
