/*
 * Checks how the class factory creates, aggregates, fails and locks, going through
 * DllGetClassObject as a COM client would. The fixture obtains a factory for CLSID_Persist before
 * each test and gives it back afterwards. Two shared counters show what became of the objects:
 * g_cDestroyed counts destructions within a test, and ObjectsActive must be back at 0 at its end.
 */
#include "baseclasses/CClassFactory.h"
#include "baseclasses/DllEntryPoint.h"

#include "CountingUnknown.h"
#include "TestModule.h"

#include <gtest/gtest.h>

using namespace testmodule;

namespace {

class CClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cDestroyed = 0;
        ASSERT_EQ(
            DllGetClassObject(CLSID_Persist, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
    }
    void TearDown() override {
        // The factory is released before the count is read, so that nothing it holds can show up
        // as a leak.
        factory->Release();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    }

    // The caller owns the returned reference. A fatal ASSERT cannot be used in a function that
    // returns a value, so a failure comes back as NULL and the caller has to test for it.
    IClassFactory* FactoryFor(REFCLSID clsid) {
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)),
                  S_OK);
        return pFactory;
    }

    IClassFactory* factory = nullptr;
};

} // namespace

TEST_F(CClassFactoryTest, CreatesTheObjectWithTheRequestedInterface) {
    IPersist* persist = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Persist));
    EXPECT_EQ(persist->Release(), 0u) << "the factory keeps no reference";
    EXPECT_EQ(g_cDestroyed, 1);

    // Pointing pv at itself makes it non-NULL, so the check below proves that the failed call
    // cleared it.
    void* pv = &pv;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(g_cDestroyed, 2) << "an object without the interface is not kept";
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, nullptr), E_POINTER);
}

TEST_F(CClassFactoryTest, AggregationIsForIUnknownOnly) {
    CountingUnknown outer;
    void* pv = &pv;
    LONG before = CBaseObject::ObjectsActive();
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before) << "no object is made";

    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    EXPECT_NE(inner, &outer);
    IPersist* persist = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    // The query through inner raised the outer count, so releasing persist lowers that one. The
    // inner object's own count is still 1, and inner->Release takes it to 0 and destroys it.
    EXPECT_EQ(outer.refs, 1) << "the inner object's interfaces count on the outer object";
    persist->Release();
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(g_cDestroyed, 1);
}

TEST_F(CClassFactoryTest, CreationFailuresAreReportedAndCleanedUp) {
    const struct {
        const char* name;
        const GUID* clsid;
        HRESULT expected;
    } cases[] = {
        {"NULL without a failure", &CLSID_NullObject, E_OUTOFMEMORY},
        {"NULL with a failure", &CLSID_NullWithFailure, E_ACCESSDENIED},
        {"an object with a failure", &CLSID_FailedObject, E_ABORT},
    };
    for (const auto& c : cases) {
        IClassFactory* pFactory = FactoryFor(*c.clsid);
        ASSERT_NE(pFactory, nullptr) << c.name;
        void* pv = &pv;
        EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IUnknown, &pv), c.expected) << c.name;
        EXPECT_EQ(pv, nullptr) << c.name;
        pFactory->Release();
    }
    // Only the third case makes an object at all, hence one destruction for three failures.
    EXPECT_EQ(g_cDestroyed, 1) << "the object whose creation failed is deleted";
}

TEST_F(CClassFactoryTest, LockServerCountsLocks) {
    EXPECT_FALSE(CClassFactory::IsLocked());
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_TRUE(CClassFactory::IsLocked());
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_FALSE(CClassFactory::IsLocked());
    EXPECT_EQ(factory->LockServer(FALSE), E_UNEXPECTED) << "more unlocks than locks";
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_TRUE(CClassFactory::IsLocked()) << "the refused unlock did not go below zero";
    // The lock count is shared by all factories, so this last unlock keeps a lock from carrying
    // over into later tests. The count runs 1, 2, 1, 0, stays at 0 for the refused unlock, then
    // goes to 1 and back to 0.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}
