/*
 * Registers the card's module once before a suite's first test and unregisters it after the last,
 * so that processes the tests start can create the card through COM.
 */
#include "tests/tools/RegisteredCardTest.h"

#include "tools/card/CModuleRegistration.h"

#include <string>

void RegisteredCardTest::SetUpTestSuite() {
    std::wstring module;
    std::wstring problem;
    bool bCalled = false;
    // A registration left by an earlier run that ended early goes first.
    CModuleRegistration::Call(CModuleRegistration::DefaultModulePath(), false, &module, &bCalled,
                              &problem);
    // Only this result is checked; that of the removal above is dropped, as there may be nothing
    // to remove.
    ASSERT_EQ(S_OK, CModuleRegistration::Call(CModuleRegistration::DefaultModulePath(), true,
                                              &module, &bCalled, &problem))
        << problem;
}

void RegisteredCardTest::TearDownTestSuite() {
    std::wstring module;
    std::wstring problem;
    bool bCalled = false;
    // False as the second argument unregisters, where set-up passes true.
    EXPECT_EQ(S_OK, CModuleRegistration::Call(CModuleRegistration::DefaultModulePath(), false,
                                              &module, &bCalled, &problem))
        << problem;
}
