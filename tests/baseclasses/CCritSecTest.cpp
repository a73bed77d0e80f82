/*
 * Checks that the thread holding the lock can take it again, that another thread gets in only
 * after the matching number of unlocks, and that contended increments under CAutoLock lose no
 * update.
 */
#include "baseclasses/CCritSec.h"
#include "baseclasses/CAMEvent.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(CCritSec, IsRecursiveAndHeldUntilTheLastUnlock) {
    CCritSec cs;
    cs.Lock();
    cs.Lock();
    cs.Unlock();
    CAMEvent entered(TRUE);
    std::thread other([&] {
        CAutoLock lock(&cs);
        entered.Set();
    });
    EXPECT_FALSE(entered.Wait(50)) << "one Unlock of two must keep the lock";
    cs.Unlock();
    EXPECT_TRUE(entered.Wait(10000));
    other.join();
}

TEST(CCritSec, AutoLockSerialisesThreads) {
    CCritSec cs;
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CAutoLock lock(&cs);
                // Read and write are separate statements, so an unserialised thread would
                // overwrite another's increment; 4 threads of 20000 rounds must give 80000.
                long seen = counter;
                counter = seen + 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}
