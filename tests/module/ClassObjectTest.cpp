// The module's class objects, reached through its DllGetClassObject export as COM reaches them.
#include "tests/baseclasses/CountingUnknown.h"
#include "tests/module/ModuleClasses.h"
#include "tests/module/ModuleFile.h"
#include "tests/module/SystemRegistration.h"

#include <gtest/gtest.h>

using namespace dv_test;

namespace {

// {0D41C6E2-58B3-4A7F-9E16-3B2A8C5D7F90}: a class the module does not serve.
const CLSID CLSID_Foreign = {
    0x0d41c6e2, 0x58b3, 0x4a7f, {0x9e, 0x16, 0x3b, 0x2a, 0x8c, 0x5d, 0x7f, 0x90}};

// The module member is built before SetUp and destroyed after TearDown, so COM is initialised and
// uninitialised within the module object's lifetime.
class ClassObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_module.Loaded()) << GetLastError();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override { CoUninitialize(); }

    // The caller owns the returned reference and must release it. A failure is recorded without
    // stopping the test and may return null, so callers assert on the pointer before using it.
    IClassFactory* Factory(REFCLSID clsid) {
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(S_OK, m_module.GetClassObject(clsid, IID_IClassFactory,
                                                reinterpret_cast<void**>(&pFactory)));
        return pFactory;
    }

    ModuleFile m_module;
};

TEST_F(ClassObjectTest, EachFactoryCreatesItsFilter) {
    for (const ModuleClass& c : kModuleClasses) {
        IClassFactory* pFactory = Factory(*c.pClsid);
        ASSERT_NE(nullptr, pFactory) << c.pszName;
        IBaseFilter* pFilter = nullptr;
        ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                                 reinterpret_cast<void**>(&pFilter)));
        CLSID clsid = GUID_NULL;
        // Asking the filter for its own class ID shows that the factory made the class it was
        // requested for, not another of the module's filters.
        EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
        EXPECT_TRUE(IsEqualCLSID(*c.pClsid, clsid)) << c.pszName;
        EXPECT_EQ(0u, pFilter->Release()) << "the factory keeps no reference";
        EXPECT_EQ(0u, pFactory->Release());
    }
}

TEST_F(ClassObjectTest, ForeignRequestsAreRefused) {
    // A served class gives IUnknown but refuses interfaces its factory lacks, even IBaseFilter,
    // which belongs to the filters it makes. An unserved class fails with a different code,
    // although IClassFactory is a valid request.
    const struct {
        const CLSID* pClsid;
        const IID* pIid;
        HRESULT hrExpected;
    } cases[] = {
        {&kSinkClassId, &IID_IUnknown, S_OK},
        {&kSinkClassId, &IID_IBaseFilter, E_NOINTERFACE},
        {&kSourceClassId, &IID_IPersist, E_NOINTERFACE},
        {&CLSID_Foreign, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& c : cases) {
        // The pointer starts out non-null, so finding null after a refusal proves that the call
        // cleared it.
        void* pv = &pv;
        EXPECT_EQ(c.hrExpected, m_module.GetClassObject(*c.pClsid, *c.pIid, &pv))
            << GuidString(*c.pClsid) << " " << GuidString(*c.pIid);
        if (SUCCEEDED(c.hrExpected)) {
            ASSERT_NE(nullptr, pv);
            // A reference kept here would make the CanUnloadNow check after the loop fail.
            static_cast<IUnknown*>(pv)->Release();
        } else {
            EXPECT_EQ(nullptr, pv);
        }
    }
    EXPECT_EQ(S_OK, m_module.CanUnloadNow()) << "no factory outlives its last reference";
}

// Under COM's aggregation rule, an outer object may ask only for IUnknown at creation, so asking
// for IBaseFilter must fail and leave nothing behind.
TEST_F(ClassObjectTest, AnOuterObjectGetsNothingButTheInnerUnknown) {
    CountingUnknown outer;
    for (const ModuleClass& c : kModuleClasses) {
        IClassFactory* pFactory = Factory(*c.pClsid);
        ASSERT_NE(nullptr, pFactory);
        void* pv = &pv;
        EXPECT_EQ(E_NOINTERFACE, pFactory->CreateInstance(&outer, IID_IBaseFilter, &pv))
            << c.pszName;
        EXPECT_EQ(nullptr, pv);
        // The factory itself keeps the module in use, so it has to go before CanUnloadNow can show
        // whether a filter was left over.
        pFactory->Release();
        EXPECT_EQ(S_OK, m_module.CanUnloadNow()) << "no object was made for " << c.pszName;
        EXPECT_EQ(0, outer.refs);
    }
}

// A factory, a lock and a filter each hold the module. They are dropped in turn, so that each
// S_FALSE is owed to what still remains.
TEST_F(ClassObjectTest, TheModuleStaysWhileAFilterOrALockLives) {
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());
    IClassFactory* pFactory = Factory(kSourceClassId);
    ASSERT_NE(nullptr, pFactory);
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "a factory is an object of the module";

    ASSERT_EQ(S_OK, pFactory->LockServer(TRUE));
    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&pFilter)));
    // The lock must outlast the factory that took it: after this release and the filter's, it
    // alone keeps the module.
    pFactory->Release();
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "locked, and a filter lives";
    pFilter->Release();
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "still locked";

    pFactory = Factory(kSinkClassId);
    ASSERT_NE(nullptr, pFactory);
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&pFilter)));
    // The lock belongs to the module, not to a factory: it was taken through the source's factory
    // and is undone here through the sink's.
    ASSERT_EQ(S_OK, pFactory->LockServer(FALSE));
    pFactory->Release();
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "unlocked, but a filter lives";
    pFilter->Release();
    EXPECT_EQ(S_OK, m_module.CanUnloadNow());
}

} // namespace
