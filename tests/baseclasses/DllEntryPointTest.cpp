/*
 * Exercises the module's entry points against the template table linked into this executable:
 * handing out class factories, judging whether the module may unload, and running the init
 * routines. The tests share the module's process-wide count of live objects and locks, so each has
 * to give back what it takes; the unload test starts by demanding S_OK. The init balance is shared
 * as well and is reset before use.
 */
#include "baseclasses/DllEntryPoint.h"

#include "TestModule.h"

#include <gtest/gtest.h>

#include <string>

using namespace testmodule;

// The interface is judged before the class: CLSID_Unknown asked for IID_IPersist gives
// E_NOINTERFACE, not CLASS_E_CLASSNOTAVAILABLE.
TEST(DllGetClassObject, AnswersClassFactoriesOfTheTableOnly) {
    const struct {
        const char* name;
        const GUID* clsid;
        const GUID* iid;
        HRESULT expected;
    } cases[] = {
        {"factory", &CLSID_Persist, &IID_IClassFactory, S_OK},
        {"factory as IUnknown", &CLSID_Persist, &IID_IUnknown, S_OK},
        {"another interface", &CLSID_Persist, &IID_IPersist, E_NOINTERFACE},
        {"class not in the table", &CLSID_Unknown, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"class not in the table, other interface", &CLSID_Unknown, &IID_IPersist, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        // Starting from a non-null value shows that a failing call clears the pointer itself.
        IUnknown* pUnk = reinterpret_cast<IUnknown*>(&pUnk);
        EXPECT_EQ(DllGetClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&pUnk)), c.expected)
            << c.name;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(pUnk, nullptr) << c.name;
            IClassFactory* pFactory = nullptr;
            EXPECT_EQ(pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pFactory)),
                      S_OK);
            pFactory->Release();
            // The reference QueryInterface added is already gone, so reaching 0 shows the factory
            // was handed out with exactly one.
            EXPECT_EQ(pUnk->Release(), 0u) << c.name;
        } else {
            EXPECT_EQ(pUnk, nullptr) << c.name;
        }
    }
    EXPECT_EQ(DllGetClassObject(CLSID_Persist, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(DllCanUnloadNow, OnlyWithoutLiveObjectsFactoriesOrLocks) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        DllGetClassObject(CLSID_Persist, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a class factory is alive";

    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    // The lock belongs to the module and outlives this factory, which is why a different factory
    // can undo it below.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "an object is alive and the module locked";
    object->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the module is locked";

    ASSERT_EQ(
        DllGetClassObject(CLSID_Persist, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Two of the four table entries have an init routine: process attach takes the balance from 0 to
// 2, thread attach leaves it there, and process detach returns it to 0.
TEST(DllEntryPoint, CallsTheInitRoutinesOnAttachAndDetach) {
    g_iInitBalance = 0;
    EXPECT_TRUE(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(g_iInitBalance, 2) << "both entries with an init routine were told of loading";
    EXPECT_TRUE(DllEntryPoint(nullptr, DLL_THREAD_ATTACH, nullptr));
    EXPECT_EQ(g_iInitBalance, 2);
    EXPECT_TRUE(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(g_iInitBalance, 0);
}
