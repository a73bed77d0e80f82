#include "packets/CPacketPool.h"

#include "packets/CPacketsCache.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

// Writes every byte the packet is meant to hold: a buffer shorter than that shows in the
// sanitizer builds as an overflow.
void Fill(CPacketData* pPacket, LONG cb, BYTE bValue) {
    std::memset(pPacket->m_pData, bValue, static_cast<size_t>(cb));
    pPacket->m_lLength = cb;
}

struct ReuseCase {
    const char* pszName;
    LONG cbFirst;
    LONG cbSecond;
    bool bReused;
};

class PacketPoolReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(PacketPoolReuse, AGivenBackBufferServesTheNextPacketItHolds) {
    const ReuseCase& c = GetParam();
    CPacketPool pool;
    CPacketData* pFirst = new CPacketData;
    ASSERT_TRUE(pool.Lend(pFirst, c.cbFirst));
    Fill(pFirst, c.cbFirst, 0x11);
    const BYTE* pFirstBuffer = pFirst->m_pData;
    delete pFirst;
    ASSERT_EQ(pool.FreeBuffers(), 1);

    CPacketData* pSecond = new CPacketData;
    ASSERT_TRUE(pool.Lend(pSecond, c.cbSecond));
    Fill(pSecond, c.cbSecond, 0x22);
    // A buffer too small for the packet is not kept either: the stream's packets outgrew it.
    EXPECT_EQ(pool.FreeBuffers(), 0);
    if (c.bReused) {
        EXPECT_EQ(pSecond->m_pData, pFirstBuffer);
    }
    delete pSecond;
    EXPECT_EQ(pool.FreeBuffers(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PacketPoolReuse,
                         testing::Values(ReuseCase{"SameLength", 1764, 1764, true},
                                         ReuseCase{"Shorter", 176400, 1764, true},
                                         ReuseCase{"Longer", 1764, 176400, false}),
                         [](const testing::TestParamInfo<ReuseCase>& info) {
                             return std::string(info.param.pszName);
                         });

// Buffers given back beyond the bound are freed (the sanitizer builds show a leak otherwise).
TEST(PacketPool, KeepsAtMostItsBoundOfUnusedBuffers) {
    CPacketPool pool;
    constexpr int PACKETS = CPacketPool::POOL_MAX_FREE * 3;
    CPacketData* packets[PACKETS];
    for (CPacketData*& pPacket : packets) {
        pPacket = new CPacketData;
        ASSERT_TRUE(pool.Lend(pPacket, 4410));
    }
    for (CPacketData* pPacket : packets) {
        delete pPacket;
    }
    EXPECT_EQ(pool.FreeBuffers(), CPacketPool::POOL_MAX_FREE);
}

// The reader thread's and the pin's way: one thread lends and fills, the cache carries the
// packets to another that checks and deletes them, and the cache's flush deletes the rest. A
// buffer lent while a packet still holds it shows as damaged bytes (and under TSan as a race).
TEST(PacketPool, PacketsCrossingThreadsKeepTheirBytes) {
    constexpr LONG PACKETS = 20000;
    constexpr LONG MAX_BYTES = 4096;
    // Each packet spans a millisecond, so that the cache holds at most 200 of them.
    constexpr REFERENCE_TIME MS = 10000;
    CPacketPool pool;
    CAMEvent evStop(TRUE);
    bool bIntact = true;
    LONG lTaken = 0;
    {
        CPacketsCache cache;
        cache.SetAbortEvent(evStop);
        cache.SetMaxDuration(200 * MS);
        std::thread consumer([&] {
            BYTE expected[MAX_BYTES];
            for (;;) {
                CPacketData* pPacket = cache.TakePacket();
                if (pPacket == nullptr) {
                    if (evStop.Check()) {
                        return;
                    }
                    std::this_thread::yield();
                    continue;
                }
                std::memset(expected, static_cast<BYTE>(pPacket->m_rtStart / MS), MAX_BYTES);
                bIntact = bIntact && std::memcmp(pPacket->m_pData, expected,
                                                 static_cast<size_t>(pPacket->m_lLength)) == 0;
                ++lTaken;
                delete pPacket;
            }
        });
        std::mt19937 random(20261226);
        std::uniform_int_distribution<LONG> bytes(1, MAX_BYTES);
        for (LONG lId = 0; lId < PACKETS; ++lId) {
            CPacketData* pPacket = new CPacketData;
            const LONG cb = bytes(random);
            ASSERT_TRUE(pool.Lend(pPacket, cb));
            Fill(pPacket, cb, static_cast<BYTE>(lId));
            pPacket->m_rtStart = lId * MS;
            pPacket->m_rtStop = (lId + 1) * MS;
            cache.AddPacket(pPacket);
        }
        evStop.Set();
        consumer.join();
        cache.Flush();
    }
    EXPECT_TRUE(bIntact);
    EXPECT_GT(lTaken, 0);
    EXPECT_LE(pool.FreeBuffers(), CPacketPool::POOL_MAX_FREE);
}

} // namespace
