#include "packets/CPacketsCache.h"

CPacketsCache::CPacketsCache() : m_hAbort(NULL) {}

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

BOOL CPacketsCache::IsFull() {
    return m_Queue.IsFull();
}

void CPacketsCache::SetAbortEvent(HANDLE h) {
    m_hAbort = h;
}

void CPacketsCache::SetMaxDuration(REFERENCE_TIME rt) {
    m_Queue.SetMaxDuration(rt);
}

void CPacketsCache::Flush() {
    m_Queue.Clear();
}

bool CPacketsCache::AddPacket(CPacketData* p) {
    if (p == NULL) {
        return false;
    }
    // After the wait the packet goes in without a second test: each take lets one add through.
    if (MustWaitForRoom(p) && !WaitForRoom()) {
        delete p;
        return false;
    }
    return m_Queue.Push(p) != FALSE;
}

CPacketData* CPacketsCache::TakePacket() {
    CPacketData* p = NULL;
    return m_Queue.Pop(&p) ? p : NULL;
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
BOOL CPacketsCache::WaitForRoom() {
    const HANDLE ahWait[2] = {m_Queue.GetNotFullEvent(), m_hAbort};
    const DWORD nWait = m_hAbort != NULL ? 2 : 1;
    return WaitForMultipleObjects(nWait, ahWait, FALSE, INFINITE) == WAIT_OBJECT_0;
}
