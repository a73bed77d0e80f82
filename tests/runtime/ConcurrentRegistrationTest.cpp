// Registration from several processes at once: every process's entries survive.
#include "platform/win32.h"
#include "platform/directshow.h"
#include "tests/runtime/ComTestFixture.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// {8E0C5A33-2B7D-4F19-A6E3-57C1D9B0F4A2}
const GUID CATEGORY_ConcurrentTest = {
    0x8e0c5a33, 0x2b7d, 0x4f19, {0xa6, 0xe3, 0x57, 0xc1, 0xd9, 0xb0, 0xf4, 0xa2}};
// The same identifier as text: the child processes get it as an argument and TearDown builds the
// registry key from it, so it must change together with the GUID above.
const wchar_t* const kCategoryText = L"{8E0C5A33-2B7D-4F19-A6E3-57C1D9B0F4A2}";
constexpr int kFiltersPerProcess = 15;

class ConcurrentRegistrationTest : public ComTest {
protected:
    // The result of the delete is ignored, so a test that registered nothing still tears down.
    void TearDown() override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kCategoryText).c_str());
        ComTest::TearDown();
    }

    // Returns the friendly names sorted, so the comparison does not depend on the order in which
    // the enumerator gives the entries.
    std::vector<std::wstring> Registered() {
        std::vector<std::wstring> names;
        ICreateDevEnum* devices =
            Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
        IEnumMoniker* monikers = nullptr;
        // An empty category gives S_FALSE and no enumerator, which SUCCEEDED would accept, so the
        // test is for S_OK.
        if (devices == nullptr ||
            devices->CreateClassEnumerator(CATEGORY_ConcurrentTest, &monikers, 0) != S_OK) {
            if (devices != nullptr) {
                devices->Release();
            }
            return names;
        }
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                 reinterpret_cast<void**>(&bag)))) {
                if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr))) {
                    names.push_back(value.bstrVal);
                }
                VariantClear(&value);
                bag->Release();
            }
            moniker->Release();
        }
        monikers->Release();
        devices->Release();
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ConcurrentRegistrationTest, TwoProcessesRegisteringAtOnceBothEndUpRegistered) {
    const std::wstring count = std::to_wstring(kFiltersPerProcess);
    std::vector<std::unique_ptr<dv_test::ChildProcess>> children;
    // Both children are started before either is waited for, so that their registrations can
    // overlap.
    for (const wchar_t* tag : {L"Left", L"Right"}) {
        children.push_back(std::make_unique<dv_test::ChildProcess>(
            "runtime_child",
            std::vector<std::wstring>{L"register-filters", kCategoryText, tag, count}));
        ASSERT_TRUE(children.back()->Started());
    }
    for (auto& child : children) {
        // Starts as a failure code, so an exit code that was never written cannot pass for
        // success.
        DWORD exitCode = 1;
        ASSERT_TRUE(child->Wait(60000, &exitCode));
        EXPECT_EQ(0u, exitCode);
    }

    std::vector<std::wstring> expected;
    // The names expected are Left-0 to Left-14 and Right-0 to Right-14, 30 in all. Sorted as text,
    // Left-10 comes before Left-2, as it does in Registered.
    for (const wchar_t* tag : {L"Left", L"Right"}) {
        for (int i = 0; i < kFiltersPerProcess; ++i) {
            expected.push_back(std::wstring(tag) + L"-" + std::to_wstring(i));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Registered());
}

} // namespace
