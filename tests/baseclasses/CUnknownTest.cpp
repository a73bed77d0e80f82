/*
 * Checks reference counting and interface queries of a COM base class, both standing alone and
 * aggregated in an outer object. A small test class adds one interface and reports its destruction
 * through a flag owned by the fixture. The non-delegating methods work on the object's own count,
 * while the public ones go through the owner, which is the object itself unless an outer one was
 * given. The tests follow the counts step by step up to the release that deletes.
 */
#include "baseclasses/CUnknown.h"

#include "CountingUnknown.h"

#include <gtest/gtest.h>

namespace {

// A COM object with one interface besides IUnknown, noting when it is destroyed.
class CPersistObject : public CUnknown, public IPersist {
public:
    // pDestroyed is written by the destructor, so it has to outlive the object. A null pUnk makes
    // a standalone object.
    CPersistObject(LPUNKNOWN pUnk, bool* pDestroyed)
        : CUnknown(NAME("persist object"), pUnk), m_pDestroyed(pDestroyed) {}
    ~CPersistObject() override {
        if (m_bTouchSelfOnDestroy) {
            // Code run during destruction that takes and drops a reference must not delete
            // the object a second time.
            NonDelegatingAddRef();
            NonDelegatingRelease();
        }
        *m_pDestroyed = true;
    }

    // Supplies the public IUnknown methods, which forward to the owner; a call through IPersist
    // therefore counts on the outer object when there is one.
    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Handles the one interface added here and leaves the rest to the base class, which
        // answers IUnknown and refuses unknown ids.
        if (IsEqualGUID(riid, IID_IPersist)) {
            return GetInterface(static_cast<IPersist*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsID) override {
        CheckPointer(pClsID, E_POINTER);
        *pClsID = GUID_NULL;
        return S_OK;
    }

    bool m_bTouchSelfOnDestroy = false;

private:
    bool* m_pDestroyed;
};

class CUnknownTest : public ::testing::Test {
protected:
    // The object count is shared by the whole process, so a leftover from an earlier test is
    // caught here and not blamed on this one.
    void SetUp() override { ASSERT_EQ(CBaseObject::ObjectsActive(), 0); }
    void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), 0) << "an object leaked"; }

    bool destroyed = false;
};

} // namespace

TEST_F(CUnknownTest, ReferencesCountUpAndTheLastReleaseDeletes) {
    // A new object starts with a count of 0. The two queries below bring it to 1 and 2, hence the
    // 3 from AddRef.
    auto* object = new CPersistObject(nullptr, &destroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), 1);

    IUnknown* unknown = nullptr;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              S_OK);
    IPersist* persist = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->AddRef(), 3u);
    EXPECT_EQ(persist->Release(), 2u);

    IUnknown* again = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, unknown) << "IUnknown is the object's identity from every interface";
    EXPECT_EQ(again->Release(), 2u);

    EXPECT_EQ(persist->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST_F(CUnknownTest, BadQueriesAreRefused) {
    auto* object = new CPersistObject(nullptr, &destroyed);
    // Takes the first reference by hand, so that the release at the end is the one that deletes.
    // Had a refused query added a reference, the object would survive it and the last check would
    // fail.
    object->NonDelegatingAddRef();
    EXPECT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, nullptr), E_POINTER);
    void* pv = &pv;
    EXPECT_EQ(object->NonDelegatingQueryInterface(IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(GetInterface(object->GetOwner(), nullptr), E_POINTER);
    object->NonDelegatingRelease();
    EXPECT_TRUE(destroyed);
}

TEST_F(CUnknownTest, ReferenceTakenDuringDestructionDoesNotDeleteTwice) {
    auto* object = new CPersistObject(nullptr, &destroyed);
    object->m_bTouchSelfOnDestroy = true;
    object->NonDelegatingAddRef();
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST_F(CUnknownTest, AggregatedObjectDelegatesToItsOuterObject) {
    CountingUnknown outer;
    // The inner object keeps the outer pointer without counting it, as refs is still 0 below; a
    // counted one would tie the two in a cycle.
    auto* inner = new CPersistObject(&outer, &destroyed);
    EXPECT_EQ(inner->GetOwner(), &outer);

    // What the outer object keeps: the inner object's own IUnknown, counted by the inner object.
    IUnknown* innerUnknown = nullptr;
    ASSERT_EQ(
        inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerUnknown)),
        S_OK);
    EXPECT_NE(innerUnknown, &outer);
    EXPECT_EQ(outer.refs, 0);

    IPersist* persist = nullptr;
    ASSERT_EQ(innerUnknown->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(outer.refs, 1) << "the interface's reference belongs to the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer) << "an inner interface answers with the outer identity";
    EXPECT_EQ(outer.refs, 2);
    // Both references were counted by the outer object, so releasing them leaves the inner object
    // alive; it goes with its own IUnknown, released last.
    identity->Release();
    persist->Release();
    EXPECT_EQ(outer.refs, 0);

    EXPECT_FALSE(destroyed);
    EXPECT_EQ(innerUnknown->Release(), 0u);
    EXPECT_TRUE(destroyed);
}
