#include "packets/CPacketsQueue.h"

CPacketsQueue::CPacketsQueue()
    : m_evNotFull(TRUE), m_Packets(TEXT("Packets")), m_rtNewest(-1), m_rtMaxDuration(-1),
      m_rtOldest(-1), m_bRoomMayBeTaken(false) {
    m_evNotFull.Set();
}

CPacketsQueue::~CPacketsQueue() {
    Clear();
}

BOOL CPacketsQueue::Push(CPacketData* p) {
    {
        CAutoLock lock(&m_csQueue);
        const BOOL bWasEmpty = m_Packets.GetCount() == 0;
        if (m_Packets.AddTail(p) == NULL) {
            delete p;
            return FALSE;
        }
        if (p->m_rtStart >= 0) {
            // Only a packet that starts strictly after the newest end moves it, so on contiguous
            // packets the newest end lags by at most one packet.
            if (m_rtNewest < p->m_rtStart) {
                m_rtNewest = EndOf(p);
            }
            if (bWasEmpty || m_rtOldest == -1) {
                m_rtOldest = p->m_rtStart;
            }
        }
    }
    UpdateRoom();
    return TRUE;
}

BOOL CPacketsQueue::Pop(CPacketData** pp) {
    BOOL bAdvanced = FALSE;
    {
        CAutoLock lock(&m_csQueue);
        if (m_Packets.GetCount() == 0) {
            return FALSE;
        }
        CPacketData* p = m_Packets.RemoveHead();
        const REFERENCE_TIME rtEnd = EndOf(p);
        if (rtEnd >= 0 && rtEnd > m_rtOldest) {
            m_rtOldest = rtEnd;
            bAdvanced = TRUE;
        }
        *pp = p;
    }
    // Every take that moves the oldest time lets one waiting add through, whatever the span.
    // The producer raises m_bRoomMayBeTaken before it resets the event and tests the span again
    // after, so a take that sees it down has nothing to signal.
    if (bAdvanced && m_bRoomMayBeTaken) {
        m_evNotFull.Set();
    }
    return TRUE;
}

void CPacketsQueue::Clear() {
    {
        CAutoLock lock(&m_csQueue);
        while (CPacketData* p = m_Packets.RemoveHead()) {
            delete p;
        }
        m_rtNewest = -1;
        m_rtOldest = -1;
    }
    SignalRoom();
}

void CPacketsQueue::SetMaxDuration(REFERENCE_TIME rt) {
    {
        CAutoLock lock(&m_csQueue);
        m_rtMaxDuration = rt;
    }
    UpdateRoom();
}

REFERENCE_TIME CPacketsQueue::GetMaxDuration() {
    CAutoLock lock(&m_csQueue);
    return m_rtMaxDuration > 0 ? m_rtMaxDuration : 0;
}

REFERENCE_TIME CPacketsQueue::GetDuration() {
    CAutoLock lock(&m_csQueue);
    return SpanLocked();
}

REFERENCE_TIME CPacketsQueue::GetNewest() {
    CAutoLock lock(&m_csQueue);
    return m_rtNewest;
}

BOOL CPacketsQueue::HasPackets() {
    CAutoLock lock(&m_csQueue);
    return m_Packets.GetCount() != 0;
}

BOOL CPacketsQueue::IsFull() {
    return m_bRoomMayBeTaken && !m_evNotFull.Check();
}

// A packet's end is its stop time when that is a real stop after its start, else its start, the
// same rule for the newest end and the oldest time: with two different rules a packet with a
// bad stop time could raise the newest end and never let the oldest time catch up, leaving a
// drained queue full for ever.
REFERENCE_TIME CPacketsQueue::EndOf(const CPacketData* p) {
    return p->m_rtStop > 0 && p->m_rtStop > p->m_rtStart ? p->m_rtStop : p->m_rtStart;
}

REFERENCE_TIME CPacketsQueue::SpanLocked() const {
    if (m_rtNewest == -1 || m_rtOldest == -1 || m_rtNewest <= m_rtOldest) {
        return 0;
    }
    return m_rtNewest - m_rtOldest;
}

BOOL CPacketsQueue::HasRoom() {
    CAutoLock lock(&m_csQueue);
    return m_rtMaxDuration <= 0 || SpanLocked() < m_rtMaxDuration;
}

// The events are set outside the lock, so a take can make room between our test and our
// reset; testing again after the reset keeps its signal from being lost.
void CPacketsQueue::UpdateRoom() {
    if (HasRoom()) {
        if (m_bRoomMayBeTaken) {
            SignalRoom();
        }
        return;
    }
    m_bRoomMayBeTaken = true;
    m_evNotFull.Reset();
    if (HasRoom()) {
        SignalRoom();
    }
}

void CPacketsQueue::SignalRoom() {
    m_evNotFull.Set();
    m_bRoomMayBeTaken = false;
}
