// COM initialised for the test's thread.
#pragma once

#include "platform/com.h"

#include <gtest/gtest.h>

// Keeps COM initialised on the test's thread around a test; derived fixtures call SetUp first and
// TearDown last. Create gives the caller a reference, or null with a recorded failure.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    template <class T> T* Create(REFCLSID clsid, REFIID iid) {
        T* object = nullptr;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                         reinterpret_cast<void**>(&object)));
        return object;
    }
};
