// Registering filters through the filter mapper and finding them again through the system device
// enumerator, as capture programs find an audio capture device.
#include "platform/win32.h"
#include "platform/directshow.h"
#include "tests/filters/TestPushSource.h"
#include "tests/runtime/ComTestFixture.h"
#include "tests/runtime/RuntimeTestClasses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A category of the test's own, so that other registered devices do not show.
// {8E0C5A31-2B7D-4F19-A6E3-57C1D9B0F4A2}
const GUID CATEGORY_RuntimeTest = {
    0x8e0c5a31, 0x2b7d, 0x4f19, {0xa6, 0xe3, 0x57, 0xc1, 0xd9, 0xb0, 0xf4, 0xa2}};

const REGPINTYPES kAudioType = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
// One instance of an output pin with one media type and no mediums. It holds the address of
// kAudioType, so both live at namespace scope.
const REGFILTERPINS2 kCapturePin = {REG_PINFLAG_B_OUTPUT, 1, 1, &kAudioType, 0, nullptr,
                                    &PIN_CATEGORY_CAPTURE};

// Version 2 means the pins are read from cPins2 and rgPins2. The returned copy still points at
// kCapturePin, which outlives it. MERIT_DO_NOT_USE keeps the graph from choosing the test filter
// by itself when it renders or connects other pins.
REGFILTER2 CaptureRecord() {
    REGFILTER2 record = {};
    record.dwVersion = 2;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins2 = 1;
    record.rgPins2 = &kCapturePin;
    return record;
}

// A property that cannot be read comes back as a marker text, so a comparison fails with a
// readable value instead of the string being built from a variant that was never filled.
std::wstring ReadString(IPropertyBag* bag, LPCOLESTR name) {
    VARIANT value;
    VariantInit(&value);
    // The type set on input tells the property bag to deliver a string.
    value.vt = VT_BSTR;
    if (FAILED(bag->Read(name, &value, nullptr))) {
        return L"<missing>";
    }
    std::wstring text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// Entries go in through the filter mapper and are read back through the device enumerator, both on
// the test's own category. SetUp and TearDown each clear that category, so a test can compare the
// whole list of names.
class DeviceEnumTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        // What an interrupted earlier run may have left in the test's category goes first.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{8E0C5A31-2B7D-4F19-A6E3-57C1D9B0F4A2}");
        ASSERT_TRUE(m_classes.Registered());
        m_pMapper = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
        m_pDevices = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
        ASSERT_NE(nullptr, m_pMapper);
        ASSERT_NE(nullptr, m_pDevices);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has stopped at a failed assertion, so either pointer may
        // still be null.
        if (m_pMapper != nullptr) {
            // An entry is found by its instance name, or by the class identifier when it was
            // registered without one, so both forms are removed. The results are ignored because a
            // test may have removed its entry already.
            m_pMapper->UnregisterFilter(&CATEGORY_RuntimeTest, L"Runtime Test Device",
                                        CLSID_TestPushSource);
            m_pMapper->UnregisterFilter(&CATEGORY_RuntimeTest, nullptr, CLSID_TestPushSource);
            m_pMapper->Release();
        }
        if (m_pDevices != nullptr) {
            m_pDevices->Release();
        }
        ComTest::TearDown();
    }

    // The instance is the key of the entry and the name is what List shows, so two calls with one
    // instance and different names leave one entry.
    HRESULT Register(LPCWSTR name, LPCOLESTR instance) {
        REGFILTER2 record = CaptureRecord();
        return m_pMapper->RegisterFilter(CLSID_TestPushSource, name, nullptr, &CATEGORY_RuntimeTest,
                                         instance, &record);
    }

    // The friendly names in the test category, with the moniker of the one named wanted.
    std::vector<std::wstring> List(const std::wstring& wanted = L"", IMoniker** found = nullptr) {
        std::vector<std::wstring> names;
        IEnumMoniker* monikers = nullptr;
        HRESULT hr = m_pDevices->CreateClassEnumerator(CATEGORY_RuntimeTest, &monikers, 0);
        // S_FALSE is the answer for an empty category and comes without an enumerator, so the loop
        // below may be reached with S_OK alone.
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
        if (hr != S_OK) {
            EXPECT_EQ(nullptr, monikers);
            return names;
        }
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            EXPECT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                   reinterpret_cast<void**>(&bag)));
            names.push_back(ReadString(bag, L"FriendlyName"));
            if (found != nullptr && names.back() == wanted) {
                EXPECT_EQ(L"{5C2B9E41-7A0D-4B6E-9F3A-1D2C3B4A5E60}", ReadString(bag, L"CLSID"));
                // The loop gives up its own reference below, so the moniker handed out needs one
                // more, which the caller releases.
                moniker->AddRef();
                *found = moniker;
            }
            bag->Release();
            moniker->Release();
        }
        monikers->Release();
        return names;
    }

    // Constructed before SetUp and destroyed after TearDown, so it spans the whole use of the test
    // classes.
    RuntimeTestClasses m_classes;
    IFilterMapper2* m_pMapper = nullptr;
    ICreateDevEnum* m_pDevices = nullptr;
};

// Takes one entry through its whole life: an empty category, registration, lookup by name,
// creation of the filter, the moniker's names and properties, and removal.
TEST_F(DeviceEnumTest, ARegisteredFilterIsFoundByNameAndCreatedByItsMoniker) {
    EXPECT_TRUE(List().empty()) << "S_FALSE and no enumerator for an empty category";
    ASSERT_EQ(S_OK, Register(L"Runtime Test Device", L"Runtime Test Device"));

    IMoniker* moniker = nullptr;
    EXPECT_EQ(std::vector<std::wstring>{L"Runtime Test Device"},
              List(L"Runtime Test Device", &moniker));
    ASSERT_NE(nullptr, moniker);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&filter)));
    // Starts as GUID_NULL, so a class identifier that was never written cannot match.
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_TestPushSource, clsid));
    filter->Release();

    LPOLESTR displayName = nullptr;
    ASSERT_EQ(S_OK, moniker->GetDisplayName(nullptr, nullptr, &displayName));
    // The display name of a software device is made of the prefix, the category and the instance
    // name. The friendly name does not enter into it; here the two happen to be equal.
    EXPECT_STREQ(L"@device:sw:{8E0C5A31-2B7D-4F19-A6E3-57C1D9B0F4A2}\\Runtime Test Device",
                 displayName);
    // GetDisplayName allocates the string with the COM task allocator, which leaves freeing it to
    // the caller.
    CoTaskMemFree(displayName);

    IPropertyBag* bag = nullptr;
    ASSERT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void**>(&bag)));
    VARIANT value;
    VariantInit(&value);
    EXPECT_TRUE(FAILED(bag->Read(L"NoSuchProperty", &value, nullptr)));
    bag->Release();
    moniker->Release();

    ASSERT_EQ(S_OK, m_pMapper->UnregisterFilter(&CATEGORY_RuntimeTest, L"Runtime Test Device",
                                                CLSID_TestPushSource));
    EXPECT_TRUE(List().empty());
}

// The instance is the same in both calls, so the second writes over the first and one name
// remains.
TEST_F(DeviceEnumTest, RegisteringAgainReplacesTheEntry) {
    ASSERT_EQ(S_OK, Register(L"First Name", L"Runtime Test Device"));
    ASSERT_EQ(S_OK, Register(L"Second Name", L"Runtime Test Device"));
    EXPECT_EQ(std::vector<std::wstring>{L"Second Name"}, List());
}

// Passing null as the instance when unregistering selects the same entry that null created when
// registering.
TEST_F(DeviceEnumTest, WithoutAnInstanceNameTheClassIdentifierNamesTheEntry) {
    ASSERT_EQ(S_OK, Register(L"Unnamed Instance", nullptr));
    EXPECT_EQ(std::vector<std::wstring>{L"Unnamed Instance"}, List());
    EXPECT_EQ(S_OK,
              m_pMapper->UnregisterFilter(&CATEGORY_RuntimeTest, nullptr, CLSID_TestPushSource));
    EXPECT_TRUE(List().empty());
}

// The Win32 error comes back wrapped as a failure code, 0x80070002, and not as a success code such
// as S_FALSE.
TEST_F(DeviceEnumTest, UnregisteringWhatIsNotThereIsNotFound) {
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              m_pMapper->UnregisterFilter(&CATEGORY_RuntimeTest, L"Never Registered",
                                          CLSID_TestPushSource));
}

// A null category stands for CLSID_LegacyAmFilterCategory. Filters installed on the machine appear
// there too, so the test looks for its own name and does not compare the whole list.
TEST_F(DeviceEnumTest, TheDefaultCategoryIsUsedWithoutOne) {
    REGFILTER2 record = CaptureRecord();
    ASSERT_EQ(S_OK, m_pMapper->RegisterFilter(CLSID_TestPushSource, L"Default Category Filter",
                                              nullptr, nullptr, nullptr, &record));
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(S_OK, m_pDevices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &monikers, 0));
    bool found = false;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(&bag)))) {
            found = found || ReadString(bag, L"FriendlyName") == L"Default Category Filter";
            bag->Release();
        }
        moniker->Release();
    }
    monikers->Release();
    EXPECT_TRUE(found);
    // TearDown clears the test's own category and not this one, so the entry has to be removed
    // here. The second call shows that the first really removed it.
    EXPECT_EQ(S_OK, m_pMapper->UnregisterFilter(nullptr, nullptr, CLSID_TestPushSource));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              m_pMapper->UnregisterFilter(nullptr, nullptr, CLSID_TestPushSource));
}

TEST_F(DeviceEnumTest, RecordsOfBothVersionsAreTakenAndOthersRefused) {
    REGPINTYPES types[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    // An output pin that is not rendered, of which the filter has exactly one: neither zero nor
    // many are allowed.
    REGFILTERPINS oldPin = {nullptr, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types};
    // Version 1 describes its pins with cPins and rgPins. These share a union with the version 2
    // fields, so dwVersion decides how the record is read.
    REGFILTER2 version1 = {};
    version1.dwVersion = 1;
    version1.dwMerit = MERIT_NORMAL;
    version1.cPins = 1;
    version1.rgPins = &oldPin;
    REGFILTER2 noPins = CaptureRecord();
    noPins.cPins2 = 0;
    noPins.rgPins2 = nullptr;
    REGFILTER2 version3 = CaptureRecord();
    version3.dwVersion = 3;
    const struct {
        const REGFILTER2* record;
        HRESULT expected;
    } cases[] = {{&version1, S_OK}, {&noPins, S_OK}, {&version3, E_NOTIMPL}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, m_pMapper->RegisterFilter(CLSID_TestPushSource, L"Record", nullptr,
                                                        &CATEGORY_RuntimeTest,
                                                        L"Runtime Test Device", c.record))
            << "version " << c.record->dwVersion << ", " << c.record->cPins << " pins";
    }
    // The three records use one instance name: the second replaces the first, and the refused
    // third neither adds an entry nor removes the one that is there.
    EXPECT_EQ(std::vector<std::wstring>{L"Record"}, List());
}

} // namespace
