#include "packets/CPacketsCache.h"

#include "CCountedPacket.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr LONG PACKETS = 100'000;
constexpr LONG STOP_AFTER_DELIVERED = PACKETS / 2;
constexpr LONGLONG BYTES_PER_SECOND = 192'000; // 48 kHz, two 16-bit channels
constexpr LONG MAX_PACKET_BYTES = 4'096;
constexpr REFERENCE_TIME TWO_SECONDS = 20'000'000;
constexpr REFERENCE_TIME UNITS_PER_SECOND = 10'000'000;
constexpr DWORD WATCHDOG_MS = 30000;

BYTE PatternOf(LONG lId) {
    return static_cast<BYTE>(lId * 31 + 7);
}

// Stands in for the source filter's reader thread: stamps each packet with the running byte
// total turned into time, adds every one of them whatever happens (the stop included), and
// flushes the cache at the end.
void Produce(CPacketsCache& cache, CPacketLedger& ledger) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<LONG> packetBytes(1, MAX_PACKET_BYTES);
    cache.SetMaxDuration(TWO_SECONDS);
    LONGLONG llBytes = 0;
    for (LONG lId = 0; lId < PACKETS; ++lId) {
        const LONG lLength = packetBytes(random);
        const REFERENCE_TIME rtStart = llBytes * UNITS_PER_SECOND / BYTES_PER_SECOND;
        llBytes += lLength;
        const REFERENCE_TIME rtStop = llBytes * UNITS_PER_SECOND / BYTES_PER_SECOND;
        CCountedPacket* p = new CCountedPacket(ledger, rtStart, rtStop, lId);
        p->m_pData = static_cast<BYTE*>(CoTaskMemAlloc(lLength));
        ASSERT_NE(p->m_pData, nullptr);
        p->m_bOwnsData = TRUE;
        p->m_lLength = lLength;
        std::memset(p->m_pData, PatternOf(lId), lLength);
        cache.AddPacket(p);
    }
    cache.Flush();
}

struct Deliveries {
    std::vector<LONG> ids;
    bool bIntact = true;
};

// Stands in for the output pin's streaming thread: takes packets until a take returns NULL
// with the stop signalled, checking order and bytes, and deletes each one it took. An empty
// cache sends the pin to the channel; here it only tries again.
void Consume(CPacketsCache& cache, HANDLE hStop, HANDLE hHalfDelivered, Deliveries& out) {
    BYTE expected[MAX_PACKET_BYTES];
    for (;;) {
        CPacketData* p = cache.TakePacket();
        if (p == NULL) {
            if (WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0) {
                return;
            }
            std::this_thread::yield();
            continue;
        }
        const LONG lId = static_cast<CCountedPacket*>(p)->Id();
        std::memset(expected, PatternOf(lId), p->m_lLength);
        out.bIntact = out.bIntact && std::memcmp(p->m_pData, expected, p->m_lLength) == 0;
        out.ids.push_back(lId);
        if (out.ids.size() == STOP_AFTER_DELIVERED) {
            SetEvent(hHalfDelivered);
        }
        delete p;
    }
}

// Every packet is either delivered once, in order, or deleted by the cache once: never both,
// never neither.
TEST(PacketsCacheStress, EveryPacketIsDeliveredInOrderOrDeletedExactlyOnce) {
    CPacketLedger ledger(PACKETS);
    Deliveries delivered;
    {
        CAMEvent evStop(TRUE);
        CAMEvent evHalfDelivered(TRUE);
        CPacketsCache cache;
        cache.SetAbortEvent(evStop);
        std::thread producer([&] { Produce(cache, ledger); });
        std::thread consumer([&] { Consume(cache, evStop, evHalfDelivered, delivered); });
        // The producer blocks only on the cache's room; a lost wake-up stalls it short of the
        // half-way mark and the watchdog then fails the test instead of hanging it.
        EXPECT_TRUE(evHalfDelivered.Wait(WATCHDOG_MS)) << "producer and consumer stalled";
        evStop.Set();
        producer.join();
        consumer.join();
    }

    EXPECT_TRUE(delivered.bIntact);
    ASSERT_GE(delivered.ids.size(), static_cast<size_t>(STOP_AFTER_DELIVERED));
    EXPECT_LT(delivered.ids.size(), static_cast<size_t>(PACKETS)) << "the stop dropped nothing";
    for (LONG i = 0; i < STOP_AFTER_DELIVERED; ++i) {
        ASSERT_EQ(delivered.ids[i], i) << "before the stop nothing may be lost";
    }
    for (size_t i = 1; i < delivered.ids.size(); ++i) {
        ASSERT_LT(delivered.ids[i - 1], delivered.ids[i]) << "delivery " << i;
    }
    EXPECT_EQ(ledger.Constructed(), PACKETS);
    EXPECT_EQ(ledger.Destroyed(), PACKETS);
    for (LONG lId = 0; lId < PACKETS; ++lId) {
        ASSERT_EQ(ledger.DestroyedTimes(lId), 1) << "packet " << lId;
    }
}

} // namespace
