#include "packets/CPacketsCache.h"

#include "CCountedPacket.h"
#include "CFailingNodeAllocation.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr REFERENCE_TIME TWO_SECONDS = 20'000'000;
constexpr REFERENCE_TIME PACKET_UNITS = 250'000;
// Packets of 250,000 units from time 0 fill a two-second cache after this many adds, because
// the newest end lags the true end by one packet on every other add.
constexpr int PACKETS_TO_FILL = 81;

// One call of the cache on its own thread. If the test leaves while the call still waits, the
// abort event releases it, so a fault shows as a failure and never as a hang.
template <class RESULT> class CBackgroundCall {
public:
    CBackgroundCall(HANDLE hAbort, std::function<RESULT()> call)
        : m_hAbort(hAbort), m_Result(std::async(std::launch::async, std::move(call))) {}
    ~CBackgroundCall() {
        if (m_Result.valid() && m_Result.wait_for(0s) != std::future_status::ready) {
            SetEvent(m_hAbort);
        }
    }
    CBackgroundCall(const CBackgroundCall&) = delete;
    CBackgroundCall& operator=(const CBackgroundCall&) = delete;

    bool IsStillWaiting() { return m_Result.wait_for(100ms) == std::future_status::timeout; }
    bool Finishes() { return m_Result.wait_for(10s) == std::future_status::ready; }
    RESULT Get() { return m_Result.get(); }

private:
    HANDLE m_hAbort;
    std::future<RESULT> m_Result;
};

class PacketsCacheTest : public ::testing::Test {
protected:
    PacketsCacheTest() { m_Cache.SetAbortEvent(m_evAbort); }

    CCountedPacket* Packet(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
        return new CCountedPacket(m_Ledger, rtStart, rtStop);
    }
    // The i-th of a run of packets that follow each other without gaps from time 0.
    CCountedPacket* Contiguous(int i) { return Packet(i * PACKET_UNITS, (i + 1) * PACKET_UNITS); }
    // While the abort event is signalled an add that would have to wait for room returns false
    // at once, so this tells whether the add would have been held back without hanging.
    bool AddsWithoutWaiting(CPacketData* p) {
        m_evAbort.Set();
        const bool bAdded = m_Cache.AddPacket(p);
        m_evAbort.Reset();
        return bAdded;
    }
    void FillToLimit() {
        m_Cache.SetMaxDuration(TWO_SECONDS);
        for (int i = 0; i < PACKETS_TO_FILL; ++i) {
            ASSERT_TRUE(AddsWithoutWaiting(Contiguous(i))) << "add " << i;
        }
        ASSERT_TRUE(m_Cache.IsFull());
    }
    CBackgroundCall<bool> AddInBackground(CPacketData* p) {
        return {m_evAbort, [this, p] { return m_Cache.AddPacket(p); }};
    }

    // Declared before the cache: the cache deletes its packets into the ledger.
    CPacketLedger m_Ledger;
    CAMEvent m_evAbort{TRUE};
    CPacketsCache m_Cache;
};

TEST_F(PacketsCacheTest, ALimitedCacheHoldsAddsBackOneForOneWithTakes) {
    ASSERT_NO_FATAL_FAILURE(FillToLimit());
    // After the 81st add the newest end is 20,250,000 and the oldest time 0.
    EXPECT_EQ(m_Cache.GetDuration(), 20'250'000);

    auto add = AddInBackground(Contiguous(PACKETS_TO_FILL));
    EXPECT_TRUE(add.IsStillWaiting());

    CPacketData* pTaken = m_Cache.TakePacket();
    ASSERT_NE(pTaken, nullptr);
    EXPECT_EQ(pTaken->m_rtStart, 0);
    delete pTaken;
    ASSERT_TRUE(add.Finishes());
    EXPECT_TRUE(add.Get());

    EXPECT_EQ(m_Ledger.Live(), PACKETS_TO_FILL);
    // The 82nd packet starts exactly at the newest end, which therefore stays where it was.
    EXPECT_EQ(m_Cache.GetDuration(), TWO_SECONDS);
    EXPECT_TRUE(m_Cache.IsFull());
    EXPECT_FALSE(AddsWithoutWaiting(Contiguous(PACKETS_TO_FILL + 1)));
    EXPECT_EQ(m_Ledger.Live(), PACKETS_TO_FILL) << "the aborted add deletes its packet";
}

struct NoLimitCase {
    const char* pszName;
    bool bFilledUnderALimitFirst;
    REFERENCE_TIME rtLimit;
};

// A cache without a positive limit never holds the producer back.
class PacketsCacheWithoutLimitTest : public PacketsCacheTest,
                                     public ::testing::WithParamInterface<NoLimitCase> {};

TEST_P(PacketsCacheWithoutLimitTest, NeverHoldsAnAddBack) {
    if (GetParam().bFilledUnderALimitFirst) {
        ASSERT_NO_FATAL_FAILURE(FillToLimit());
        m_Cache.SetMaxDuration(GetParam().rtLimit);
    }
    EXPECT_FALSE(m_Cache.IsFull());
    EXPECT_EQ(m_Cache.GetMaxDuration(), 0);
    for (int i = PACKETS_TO_FILL; i < 3 * PACKETS_TO_FILL; ++i) {
        ASSERT_TRUE(AddsWithoutWaiting(Contiguous(i))) << "add " << i;
    }
    EXPECT_FALSE(m_Cache.IsFull());
}

INSTANTIATE_TEST_SUITE_P(Limits, PacketsCacheWithoutLimitTest,
                         ::testing::Values(NoLimitCase{"NeverSet", false, 0},
                                           NoLimitCase{"SetToZeroWhenFull", true, 0},
                                           NoLimitCase{"SetNegativeWhenFull", true, -1}),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct HeldBackCase {
    const char* pszName;
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    bool bHeldBack;
};

class PacketsCacheFullTest : public PacketsCacheTest,
                             public ::testing::WithParamInterface<HeldBackCase> {};

// On a full cache (newest end 20,250,000) only a packet that starts at or after the newest end
// waits for room.
TEST_P(PacketsCacheFullTest, HoldsBackOnlyPacketsFromTheNewestEndOn) {
    ASSERT_NO_FATAL_FAILURE(FillToLimit());
    const HeldBackCase& c = GetParam();
    EXPECT_EQ(AddsWithoutWaiting(Packet(c.rtStart, c.rtStop)), !c.bHeldBack);
    EXPECT_EQ(m_Ledger.Live(), PACKETS_TO_FILL + (c.bHeldBack ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Packets, PacketsCacheFullTest,
    ::testing::Values(HeldBackCase{"NoTimes", -1, -1, false},
                      HeldBackCase{"BeforeNewestEnd", 20'249'999, 20'499'999, false},
                      HeldBackCase{"AtNewestEnd", 20'250'000, 20'500'000, true},
                      HeldBackCase{"AfterNewestEnd", 30'000'000, 30'250'000, true}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A take never waits: it hands out what is queued, in order, then NULL, the stop signalled or not.
class PacketsCacheTakeTest : public PacketsCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PacketsCacheTakeTest, HandsOutQueuedPacketsThenNullWithoutWaiting) {
    if (GetParam()) {
        m_evAbort.Set();
    }
    EXPECT_EQ(m_Cache.TakePacket(), nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_Cache.AddPacket(Contiguous(i)));
    }
    for (int i = 0; i < 3; ++i) {
        CPacketData* pTaken = m_Cache.TakePacket();
        ASSERT_NE(pTaken, nullptr);
        EXPECT_EQ(pTaken->m_rtStart, i * PACKET_UNITS);
        delete pTaken;
    }
    EXPECT_EQ(m_Cache.TakePacket(), nullptr);
    EXPECT_EQ(m_Ledger.Live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stop, PacketsCacheTakeTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Signalled" : "NotSignalled");
                         });

TEST_F(PacketsCacheTest, AbortReleasesAWaitingProducer) {
    ASSERT_NO_FATAL_FAILURE(FillToLimit());
    auto add = AddInBackground(Contiguous(PACKETS_TO_FILL));
    EXPECT_TRUE(add.IsStillWaiting());
    m_evAbort.Set();
    ASSERT_TRUE(add.Finishes());
    EXPECT_FALSE(add.Get());
    EXPECT_EQ(m_Ledger.Live(), PACKETS_TO_FILL);
}

TEST_F(PacketsCacheTest, FlushDeletesThePacketsAndKeepsTheLimit) {
    ASSERT_NO_FATAL_FAILURE(FillToLimit());
    m_Cache.Flush();
    EXPECT_EQ(m_Ledger.Live(), 0);
    EXPECT_FALSE(m_Cache.HasPackets());
    EXPECT_FALSE(m_Cache.IsFull());
    EXPECT_EQ(m_Cache.GetDuration(), 0);
    EXPECT_EQ(m_Cache.GetMaxDuration(), TWO_SECONDS);
    ASSERT_NO_FATAL_FAILURE(FillToLimit());
}

TEST(PacketsCache, DestructionDeletesQueuedPackets) {
    CPacketLedger ledger;
    {
        CPacketsCache cache;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(cache.AddPacket(new CCountedPacket(ledger, i, i + 1)));
        }
    }
    EXPECT_EQ(ledger.Constructed(), 5);
    EXPECT_EQ(ledger.Live(), 0);
}

TEST_F(PacketsCacheTest, AddThatCannotGetAListNodeDeletesItsPacket) {
    EXPECT_FALSE(m_Cache.AddPacket(nullptr));
    ASSERT_TRUE(m_Cache.AddPacket(Packet(0, 100)));
    {
        CFailingNodeAllocation failing;
        EXPECT_FALSE(m_Cache.AddPacket(Packet(200, 5'000'000)));
    }
    EXPECT_EQ(m_Ledger.Live(), 1);
    EXPECT_EQ(m_Cache.GetDuration(), 100) << "the lost add must not move the newest end";
    CPacketData* pTaken = m_Cache.TakePacket();
    ASSERT_NE(pTaken, nullptr);
    EXPECT_EQ(pTaken->m_rtStart, 0);
    delete pTaken;
    EXPECT_EQ(m_Cache.TakePacket(), nullptr);
}

// A packet whose stop time lies before its start counts as ending at its start both for the
// newest end and for the oldest time; otherwise taking it would never move the oldest time and
// the drained cache would stay full, holding the producer back for ever.
TEST_F(PacketsCacheTest, PacketsWithBadStopTimesCannotLeaveADrainedCacheFull) {
    m_Cache.SetMaxDuration(100);
    ASSERT_TRUE(AddsWithoutWaiting(Packet(0, 50)));
    ASSERT_TRUE(AddsWithoutWaiting(Packet(200, 10)));
    EXPECT_TRUE(m_Cache.IsFull());
    delete m_Cache.TakePacket();
    ASSERT_TRUE(AddsWithoutWaiting(Packet(250, 10)));
    delete m_Cache.TakePacket();
    delete m_Cache.TakePacket();
    EXPECT_EQ(m_Ledger.Live(), 0);
    EXPECT_FALSE(m_Cache.IsFull());
    EXPECT_TRUE(AddsWithoutWaiting(Packet(300, 400)));
}

} // namespace
