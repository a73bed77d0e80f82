// The fixture of the tests that run the card in other processes: the card is registered from
// the module beside the test program for that program's run only.
#pragma once

#include <gtest/gtest.h>

class RegisteredCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
};
