#include "platform/win32.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Each operation's result: the new value for increment and decrement, the old value for the
// others; a compare-exchange stores only on a match.
TEST(Interlocked, ReturnsWhatWin32Returns) {
    volatile LONG value = 5;
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, -4), 9);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, 4), 5); // no match
    EXPECT_EQ(value, 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 7, 5), 5); // match
    EXPECT_EQ(value, 7);
    value = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&value), LONG(-2147483647 - 1)); // wraps like a 32-bit LONG
}

TEST(Interlocked, IncrementsFromManyThreadsAddUp) {
    volatile LONG value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                InterlockedIncrement(&value);
                InterlockedExchangeAdd(&value, 2);
                InterlockedDecrement(&value);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(value, 4 * 50000 * 2);
}

} // namespace
