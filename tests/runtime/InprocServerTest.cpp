// Classes served by in-process modules named in the registry: loading, the errors of a class
// that cannot be served, and unloading modules that say they are unused.
#include "platform/win32.h"
#include "platform/directshow.h"
#include "tests/filters/TestPushSource.h"
#include "tests/runtime/ComTestFixture.h"
#include "tests/runtime/RuntimeTestClasses.h"

#include <gtest/gtest.h>

namespace {

// {8E0C5A34-2B7D-4F19-A6E3-57C1D9B0F4A2}
const CLSID CLSID_RuntimeTestMissing = {
    0x8e0c5a34, 0x2b7d, 0x4f19, {0xa6, 0xe3, 0x57, 0xc1, 0xd9, 0xb0, 0xf4, 0xa2}};

class InprocServerTest : public ComTest {
protected:
    void TearDown() override {
        RuntimeTestClasses::Unregister(CLSID_RuntimeTestMissing);
        ComTest::TearDown();
    }

    HRESULT CreateFilter(REFCLSID clsid, IBaseFilter** filter) {
        *filter = nullptr;
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter));
    }
};

TEST_F(InprocServerTest, ClassesThatCannotBeServed) {
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateFilter(CLSID_RuntimeTestMissing, &filter));
    EXPECT_EQ(nullptr, filter);

    std::wstring missing = RuntimeTestClasses::ModulePath();
    missing.replace(missing.find(L"runtime_test_module"), 19, L"runtime_gone_module");
    ASSERT_TRUE(RuntimeTestClasses::Register(CLSID_RuntimeTestMissing, missing));
    // Wine answers E_ACCESSDENIED here; ours, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), names
    // the cause. Either way it is a failure and no object.
    EXPECT_TRUE(FAILED(CreateFilter(CLSID_RuntimeTestMissing, &filter)));
    EXPECT_EQ(nullptr, filter);

    // The module is there but does not serve this class.
    ASSERT_TRUE(
        RuntimeTestClasses::Register(CLSID_RuntimeTestMissing, RuntimeTestClasses::ModulePath()));
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, CreateFilter(CLSID_RuntimeTestMissing, &filter));
    EXPECT_EQ(nullptr, filter);
}

TEST_F(InprocServerTest, ObjectsOfOneModuleShareItAndOutliveAFreeWhileInUse) {
    RuntimeTestClasses classes;
    ASSERT_TRUE(classes.Registered());
    IBaseFilter* first = nullptr;
    IBaseFilter* second = nullptr;
    ASSERT_EQ(S_OK, CreateFilter(CLSID_TestPushSource, &first));
    ASSERT_EQ(S_OK, CreateFilter(CLSID_TestPushSource, &second));
    EXPECT_NE(first, second);

    // The module says it is in use, so it stays and its objects keep working.
    CoFreeUnusedLibraries();
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, first->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_TestPushSource, clsid));
    first->Release();
    second->Release();

    CoFreeUnusedLibraries();
    IBaseFilter* again = nullptr;
    ASSERT_EQ(S_OK, CreateFilter(CLSID_TestPushSource, &again)) << "a freed module loads again";
    again->Release();
}

} // namespace
