#include "packets/CPacketsCache.h"

CPacketsCache::CPacketsCache() : m_hAbort(NULL), m_evData(TRUE), m_bDataSignalled(false) {}

// Members go in reverse order: m_evData first, then the queue with the packets still in it.
CPacketsCache::~CPacketsCache() {}

REFERENCE_TIME CPacketsCache::GetDuration() {
    return m_Queue.GetDuration();
}

BOOL CPacketsCache::HasPackets() {
    return m_Queue.HasPackets();
}

REFERENCE_TIME CPacketsCache::GetMaxDuration() {
    return m_Queue.GetMaxDuration();
}

BOOL CPacketsCache::IsStarved() {
    return !m_bDataSignalled.load() && !m_evData.Check() && !m_Queue.HasPackets();
}

BOOL CPacketsCache::IsFull() {
    return m_Queue.IsFull();
}

BOOL CPacketsCache::WakeIfStarved() {
    if (!IsStarved()) {
        return FALSE;
    }
    SignalData();
    return TRUE;
}

void CPacketsCache::SetAbortEvent(HANDLE h) {
    m_hAbort = h;
}

void CPacketsCache::SetMaxDuration(REFERENCE_TIME rt) {
    m_Queue.SetMaxDuration(rt);
}

void CPacketsCache::Flush() {
    m_Queue.Clear();
    ResetData();
}

bool CPacketsCache::AddPacket(CPacketData* p) {
    if (p == NULL) {
        return false;
    }
    // After the wait the packet goes in without a second test: each take lets one add through.
    if (MustWaitForRoom(p) && !WaitForEvent(m_Queue.GetNotFullEvent())) {
        delete p;
        return false;
    }
    if (!m_Queue.Push(p)) {
        return false;
    }
    SignalData();
    return true;
}

CPacketData* CPacketsCache::WaitForPacket() {
    return WaitForPacket(INFINITE);
}

CPacketData* CPacketsCache::WaitForPacket(DWORD dwTimeoutMs) {
    // The data event comes first in the wait, so queued packets are still handed out after the
    // abort event is signalled. Known to be signalled, it needs no wait.
    if (!m_bDataSignalled.load() && !WaitForEvent(m_evData, dwTimeoutMs)) {
        return NULL;
    }
    CPacketData* p = NULL;
    if (m_Queue.Pop(&p)) {
        return p;
    }
    ResetData();
    // An add may have come between the failed take and the reset; its signal must stand.
    if (m_Queue.HasPackets()) {
        SignalData();
    }
    return NULL;
}

void CPacketsCache::SignalData() {
    if (!m_bDataSignalled.exchange(true)) {
        m_evData.Set();
    }
}

void CPacketsCache::ResetData() {
    m_bDataSignalled.store(false);
    m_evData.Reset();
}

// Packets without a start time, or that start before the newest end, are never held back.
BOOL CPacketsCache::MustWaitForRoom(const CPacketData* p) {
    if (!m_Queue.IsFull()) {
        return FALSE;
    }
    const REFERENCE_TIME rtNewest = m_Queue.GetNewest();
    return p->m_rtStart >= (rtNewest == -1 ? 0 : rtNewest);
}

// The abort event, when there is one, ends the wait early. A failed wait counts as an abort.
BOOL CPacketsCache::WaitForEvent(HANDLE hEvent, DWORD dwTimeoutMs) {
    const HANDLE ahWait[2] = {hEvent, m_hAbort};
    const DWORD nWait = m_hAbort != NULL ? 2 : 1;
    return WaitForMultipleObjects(nWait, ahWait, FALSE, dwTimeoutMs) == WAIT_OBJECT_0;
}
