// DllRegisterServer and DllUnregisterServer, called as a registration tool calls them; natively
// into a registry of this run's own, under Wine into the prefix's, which every test leaves as
// it found it.
#include "tests/module/ModuleClasses.h"
#include "tests/module/ModuleFile.h"
#include "tests/module/SystemRegistration.h"
#include "tests/support/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace dv_test;

namespace {

#ifndef _WIN32
// The variable exists so that its initialiser runs before main and adds the environment ahead of
// the tests. GoogleTest takes ownership of the object.
const auto* const g_registry = ::testing::AddGlobalTestEnvironment(new TemporaryRegistry);
#endif

// ERROR_FILE_NOT_FOUND is 2, which makes this 0x80070002.
const HRESULT kNotRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

const REGPINTYPES kAnyAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
// A writable array, because the pin record's name field is a pointer to non-const characters.
WCHAR g_wszOutput[] = L"Output";
// An output pin that is neither optional nor multiple, with one media type and no fixed partner to
// connect to.
const REGFILTERPINS kOutputPin = {g_wszOutput, FALSE,   TRUE, FALSE,     FALSE,
                                  &CLSID_NULL, nullptr, 1,    &kAnyAudio};
// The version 2 pin form has a field for the pin category, which the version 1 form lacks.
const REGFILTERPINS2 kCapturePin = {REG_PINFLAG_B_OUTPUT, 1, 1, &kAnyAudio, 0, nullptr,
                                    &PIN_CATEGORY_CAPTURE};

// dwVersion decides which members of the record's union are read: cPins and rgPins for 1, cPins2
// and rgPins2 for 2. The record keeps only the pointer, so the pins must outlive it.
// MERIT_DO_NOT_USE keeps automatic graph building from picking the filter.
REGFILTER2 Version1Record(UINT cPins, const REGFILTERPINS* pPins) {
    REGFILTER2 record = {};
    record.dwVersion = 1;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins = cPins;
    record.rgPins = pPins;
    return record;
}

REGFILTER2 CaptureRecord() {
    REGFILTER2 record = {};
    record.dwVersion = 2;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins2 = 1;
    record.rgPins2 = &kCapturePin;
    return record;
}

// One entry the module makes in a filter category, with the record the filter mapper must have
// been given for it.
struct CategoryEntry {
    const char* pszWhat;
    const CLSID* pCategory;
    std::wstring instance;
    const CLSID* pClsid;
    const WCHAR* pszName;
    REGFILTER2 record;
};

// The instance is the entry's subkey in the registry, while pszName is the friendly name that
// enumeration shows. In the default category the instance is the class identifier in braces; in
// the two audio categories it is the friendly name itself.
std::vector<CategoryEntry> ModuleEntries() {
    return {
        {"sink, default category", &CLSID_LegacyAmFilterCategory, GuidString(kSinkClassId),
         &kSinkClassId, kSinkName, Version1Record(0, nullptr)},
        {"source, default category", &CLSID_LegacyAmFilterCategory, GuidString(kSourceClassId),
         &kSourceClassId, kSourceName, Version1Record(1, &kOutputPin)},
        {"source, audio capture", &CLSID_AudioInputDeviceCategory, kSourceName, &kSourceClassId,
         kSourceName, CaptureRecord()},
        {"sink, audio renderers", &CLSID_AudioRendererCategory, kSinkName, &kSinkClassId, kSinkName,
         Version1Record(0, nullptr)},
    };
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_module.Loaded()) << GetLastError();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_module.UnregisterServer(); // what an interrupted earlier run may have left
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, and a module that did not load has
        // no entry point to call.
        if (m_module.Loaded()) {
            m_module.UnregisterServer();
        }
        CoUninitialize();
    }

    // Looks in both places where registration leaves traces: the class keys and the enumerated
    // categories.
    void ExpectNothingRegistered() {
        for (const ModuleClass& c : kModuleClasses) {
            EXPECT_FALSE(RegistryKeyExists(ClassKey(*c.pClsid))) << c.pszName;
        }
        for (const CategoryEntry& entry : ModuleEntries()) {
            EXPECT_EQ(0, DeviceCategory(*entry.pCategory).Count(entry.pszName, *entry.pClsid))
                << entry.pszWhat;
        }
    }

    ModuleFile m_module;
};

TEST_F(RegistrationTest, BothClassesAreServedByTheModule) {
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    ASSERT_EQ(S_OK, m_module.RegisterServer()) << "registering twice repeats every step";
    for (const ModuleClass& c : kModuleClasses) {
        const std::wstring key = ClassKey(*c.pClsid);
        // One string serves all three reads, so each read is asserted: after a failed one, the
        // value of an earlier read would be compared.
        std::wstring value;
        ASSERT_TRUE(ReadRegistryString(key, nullptr, &value)) << c.pszName;
        EXPECT_EQ(c.pszName, value);
        ASSERT_TRUE(ReadRegistryString(key + L"\\InprocServer32", nullptr, &value));
        EXPECT_EQ(m_module.Path(), value);
        ASSERT_TRUE(ReadRegistryString(key + L"\\InprocServer32", L"ThreadingModel", &value));
        EXPECT_EQ(L"Both", value);
    }
}

// Each entry is listed once, also after a second registration, with the record the filter
// mapper was given; binding its moniker creates the filter from the registered module.
TEST_F(RegistrationTest, EachCategoryListsItsFilterOnce) {
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    for (const CategoryEntry& entry : ModuleEntries()) {
        SCOPED_TRACE(entry.pszWhat);
        // Built after both registrations, so a duplicate made by the second would raise the count
        // to 2.
        const DeviceCategory category(*entry.pCategory);
        EXPECT_EQ(1, category.Count(entry.pszName, *entry.pClsid));
        // The expected bytes come from the filter mapper itself, so the test needs no knowledge of
        // their layout. The check for emptiness matters because two failed lookups would otherwise
        // compare equal.
        const std::vector<BYTE> expected = FilterDataOf(entry.record);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, RegisteredFilterData(*entry.pCategory, entry.instance));

        IBaseFilter* pFilter = nullptr;
        ASSERT_EQ(S_OK, category.Bind(entry.pszName, &pFilter));
        // Starts as the null identifier, so a GetClassID that sets nothing cannot match.
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualCLSID(*entry.pClsid, clsid));
        pFilter->Release();
    }
}

TEST_F(RegistrationTest, UnregisteringRemovesEverythingAndThenReportsTheMissingDevice) {
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    ASSERT_EQ(S_OK, m_module.UnregisterServer());
    ExpectNothingRegistered();
    EXPECT_EQ(kNotRegistered, m_module.UnregisterServer())
        << "the capture entry's removal is reported as the filter mapper gives it";
}

// Registration initialises a single-threaded apartment for its call, which a thread of the
// multithreaded one cannot enter: the call fails at once and touches nothing.
HRESULT CallFromMultithreadedApartment(HRESULT (ModuleFile::*pfnEntry)() const,
                                       const ModuleFile& module) {
    // Stays in place if the new thread cannot enter its apartment, and so differs from the refusal
    // the test expects.
    HRESULT hr = E_UNEXPECTED;
    // An apartment belongs to a thread, and the fixture has already put the test's own thread into
    // a single-threaded one. The join below keeps the captured references valid for as long as the
    // thread runs.
    std::thread caller([&] {
        if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
            hr = (module.*pfnEntry)();
            CoUninitialize();
        }
    });
    caller.join();
    return hr;
}

// Covers both directions: a refused registration must leave nothing behind, and a refused
// unregistration must leave the entries standing.
TEST_F(RegistrationTest, AThreadOfAnotherApartmentIsRefused) {
    EXPECT_EQ(RPC_E_CHANGED_MODE,
              CallFromMultithreadedApartment(&ModuleFile::RegisterServer, m_module));
    ExpectNothingRegistered();

    // Runs on the test's own thread, whose apartment suits the call, so that there is something
    // for the refused removal to spare.
    ASSERT_EQ(S_OK, m_module.RegisterServer());
    EXPECT_EQ(RPC_E_CHANGED_MODE,
              CallFromMultithreadedApartment(&ModuleFile::UnregisterServer, m_module));
    EXPECT_EQ(1, DeviceCategory(CLSID_AudioInputDeviceCategory).Count(kSourceName, kSourceClassId));
    EXPECT_TRUE(RegistryKeyExists(ClassKey(kSinkClassId)));
}

} // namespace
