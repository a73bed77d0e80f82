#include "platform/com.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Each test runs on a thread of its own, so that no state of the test runner's thread counts.
template <typename Body> void OnNewThread(Body body) {
    std::thread(body).join();
}

TEST(Apartment, InitialisationIsCountedPerThreadModel) {
    OnNewThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // The other model is refused and not counted: three calls to balance, not four.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        CoUninitialize();
        // Fully uninitialised now, so the thread may choose the other model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(Apartment, UnbalancedUninitialiseIsHarmless) {
    OnNewThread([] {
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    });
}

TEST(Apartment, EachThreadInitialisesItself) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        HRESULT other = E_FAIL;
        OnNewThread([&] {
            other = CoInitialize(nullptr);
            CoUninitialize();
        });
        EXPECT_EQ(other, S_OK);
        CoUninitialize();
    });
}

} // namespace
