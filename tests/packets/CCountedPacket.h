// A packet that records its constructions and destructions in a ledger, so that a test sees
// which packets the cache deleted and that none was deleted twice.
#pragma once

#include "packets/CPacketData.h"

#include <atomic>
#include <memory>

class CPacketLedger {
public:
    explicit CPacketLedger(LONG lIds = 0) : m_pDestroyedById(new std::atomic<int>[lIds]()) {}

    long Constructed() const { return m_lConstructed; }
    long Destroyed() const { return m_lDestroyed; }
    long Live() const { return m_lConstructed - m_lDestroyed; }
    int DestroyedTimes(LONG lId) const { return m_pDestroyedById[lId]; }

private:
    friend class CCountedPacket;
    std::atomic<long> m_lConstructed{0};
    std::atomic<long> m_lDestroyed{0};
    std::unique_ptr<std::atomic<int>[]> m_pDestroyedById;
};

class CCountedPacket : public CPacketData {
public:
    // lId indexes the ledger's per-packet count when the ledger was made with room for it.
    CCountedPacket(CPacketLedger& ledger, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop,
                   LONG lId = -1)
        : m_Ledger(ledger), m_lId(lId) {
        m_rtStart = rtStart;
        m_rtStop = rtStop;
        ++m_Ledger.m_lConstructed;
    }
    ~CCountedPacket() override {
        if (m_lId >= 0) {
            ++m_Ledger.m_pDestroyedById[m_lId];
        }
        ++m_Ledger.m_lDestroyed;
    }

    LONG Id() const { return m_lId; }

private:
    CPacketLedger& m_Ledger;
    const LONG m_lId;
};
