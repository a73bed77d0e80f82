// CoGetClassObject and CoCreateInstance over a class registered in process: on Windows with
// CoRegisterClassObject, here with the runtime's class table.
#include "TestObject.h"
#include "platform/directshow.h"

#ifndef _WIN32
#include "platform/linux/comclasses.h"
#endif

#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the COM entry points against one global factory and checks what reaches it and what comes
// back. The fixture initialises COM, registers the factory and notes its reference count; a test
// body then calls CoCreateInstance or CoGetClassObject, which go through the factory's
// QueryInterface and CreateInstance. Teardown expects the count back at the noted value and no
// object alive before it withdraws the registration. The tests outside the fixture handle COM
// initialisation themselves, where they need it.
const CLSID kTestClsid = {
    0x6C3F41A2, 0x93D1, 0x4E0B, {0x8A, 0x55, 0x1F, 0x20, 0x7B, 0x3C, 0x49, 0xD6}};
// Never registered, so a lookup of it must fail.
const CLSID kUnknownClsid = {
    0x6C3F41A3, 0x93D1, 0x4E0B, {0x8A, 0x55, 0x1F, 0x20, 0x7B, 0x3C, 0x49, 0xD6}};
const IID kUnknownIid = {
    0x6C3F41A4, 0x93D1, 0x4E0B, {0x8A, 0x55, 0x1F, 0x20, 0x7B, 0x3C, 0x49, 0xD6}};

// A class factory that outlives the tests; it counts its references and the objects it made.
class TestFactory : public IClassFactory {
public:
    // Starts at zero and may return there: Release deletes nothing, because the factory is a
    // static object.
    std::atomic<ULONG> m_cRef{0};
    std::atomic<int> m_created{0};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_cRef; }
    // An outer object is refused before anything is made or ppv is written. Otherwise the object
    // is counted before its interface is asked for, so a request for an unsupported interface
    // still adds one to m_created.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppv) override {
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* object = new TestObject(kTestClsid);
        ++m_created;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        // Drops the creator's own reference: after a successful QueryInterface the caller holds
        // the only one, after a failed one the object goes away here.
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

TestFactory g_factory;

#ifndef _WIN32
HRESULT GetTestClassObject(REFIID riid, void** ppv) {
    return g_factory.QueryInterface(riid, ppv);
}
#endif

class ClassObjects : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
#ifdef _WIN32
        ASSERT_EQ(CoRegisterClassObject(kTestClsid, &g_factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
#else
        ASSERT_EQ(RegisterRuntimeClass(kTestClsid, &GetTestClassObject), S_OK);
#endif
        // Taken after registering, since the registration may itself hold references to the
        // factory. The creation count is reset because the factory is shared and keeps the count
        // of earlier tests.
        m_baseReferences = g_factory.m_cRef;
        g_factory.m_created = 0;
    }
    void TearDown() override {
        // Compared while the class is still registered: revoking first could drop the
        // registration's own reference and put the count below the baseline.
        EXPECT_EQ(g_factory.m_cRef, m_baseReferences) << "a class object reference leaked";
        EXPECT_EQ(TestObject::s_live, 0) << "an object leaked";
#ifdef _WIN32
        EXPECT_EQ(CoRevokeClassObject(m_cookie), S_OK);
#else
        EXPECT_EQ(UnregisterRuntimeClass(kTestClsid), S_OK);
#endif
        CoUninitialize();
    }

    DWORD m_cookie = 0;
    ULONG m_baseReferences = 0;
};

TEST_F(ClassObjects, CreateInstanceMakesTheRegisteredClass) {
    IPersist* persist = nullptr;
    ASSERT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<void**>(&persist)),
              S_OK);
    ASSERT_NE(persist, nullptr);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kTestClsid));
    // Zero shows that the caller had the sole reference, with none left behind by the factory or
    // by CoCreateInstance.
    EXPECT_EQ(persist->Release(), 0u);
}

TEST_F(ClassObjects, GetClassObjectHandsOutTheFactoryWithAReference) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kTestClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory, static_cast<IClassFactory*>(&g_factory));
    EXPECT_GT(g_factory.m_cRef, m_baseReferences);
    factory->Release();
}

TEST_F(ClassObjects, FactoryFailuresReachTheCaller) {
    // Points at itself to start non-null, so that a null afterwards proves the call cleared it.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, kUnknownIid, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // One object was made and then refused the interface; teardown checks that it was destroyed
    // too.
    EXPECT_EQ(g_factory.m_created, 1);
}

// Aggregation rules are the factory's: the outer object and the interface reach it unchanged.
TEST_F(ClassObjects, AggregationIsLeftToTheFactory) {
    // Lives on the stack, so it is gone when the test body returns, before teardown counts live
    // objects.
    TestObject outer(GUID_NULL);
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(kTestClsid, &outer, CLSCTX_INPROC_SERVER, IID_IPersist, &object),
              CLASS_E_NOAGGREGATION);
    // The factory leaves ppv alone when it refuses aggregation, so this null comes from
    // CoCreateInstance.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(kTestClsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(g_factory.m_created, 0);
}

TEST_F(ClassObjects, RequestsThatCannotBeServed) {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kUnknownClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(
        CoGetClassObject(kUnknownClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(kUnknownClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    // A null result pointer gets a different code from each function: E_POINTER here, E_INVALIDARG
    // from CoGetClassObject.
    EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);
    EXPECT_EQ(
        CoGetClassObject(kTestClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, nullptr),
        E_INVALIDARG);
    EXPECT_EQ(g_factory.m_created, 0);
}

// The runtime's own classes are found without any registration by the program.
TEST(ClassObjectsRuntime, SystemClockIsCreatable) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IReferenceClock, reinterpret_cast<void**>(&clock)),
              S_OK);
    REFERENCE_TIME now = 0;
    EXPECT_EQ(clock->GetTime(&now), S_OK);
    EXPECT_GT(now, 0);
    clock->Release();
    CoUninitialize();
}

// A thread that has not initialised COM cannot create objects, unless some thread of the
// process holds the multithreaded apartment, which then serves it too.
TEST(ClassObjectsUninitialised, ThreadNeedsAnApartment) {
    // A new thread has no apartment of its own, whatever the test runner's thread has done. The
    // class is unknown as well, so CO_E_NOTINITIALIZED shows that the apartment is checked before
    // the class is looked up.
    std::thread([] {
        void* object = &object;
        EXPECT_EQ(
            CoCreateInstance(kUnknownClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        object = &object;
        EXPECT_EQ(CoGetClassObject(kUnknownClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }).join();

    // This thread keeps the multithreaded apartment alive while it waits in join, so the second
    // thread can use it without initialising COM. The error for the same class then changes to
    // REGDB_E_CLASSNOTREG: the call got as far as the lookup.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::thread([] {
        void* object = nullptr;
        EXPECT_EQ(
            CoCreateInstance(kUnknownClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
    }).join();
    CoUninitialize();
}

#ifndef _WIN32
TEST(RuntimeClassTable, RegistrationsAreUnique) {
    ASSERT_EQ(RegisterRuntimeClass(kTestClsid, &GetTestClassObject), S_OK);
    EXPECT_EQ(RegisterRuntimeClass(kTestClsid, &GetTestClassObject), CO_E_OBJISREG);
    // One removal is enough after two attempts to register, as the refused duplicate was not
    // counted; the next removal finds nothing.
    EXPECT_EQ(UnregisterRuntimeClass(kTestClsid), S_OK);
    EXPECT_EQ(UnregisterRuntimeClass(kTestClsid), CO_E_OBJNOTREG);
    // The class is free again at this point, so the refusal is due to the null function and not to
    // a duplicate.
    EXPECT_EQ(RegisterRuntimeClass(kTestClsid, nullptr), E_INVALIDARG);
}
#endif

} // namespace
