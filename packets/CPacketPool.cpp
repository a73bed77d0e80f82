#include "packets/CPacketPool.h"

#include <new>

CPacketPool::CPacketPool() : m_Free(), m_nFree(0) {}

CPacketPool::~CPacketPool() {
    for (int i = 0; i < m_nFree; ++i) {
        delete[] m_Free[i].pData;
    }
}

BOOL CPacketPool::Lend(CPacketData* pPacket, LONG cb) {
    Buffer buffer = {NULL, 0};
    Buffer tooSmall[POOL_MAX_FREE];
    int nTooSmall = 0;
    {
        CAutoLock lock(&m_csLock);
        buffer = TakeFreeLocked(cb);
        if (buffer.pData == NULL) {
            nTooSmall = TakeAllFreeLocked(tooSmall);
        }
    }
    // Packets have outgrown these; kept, they would hold the places of buffers of the new size.
    for (int i = 0; i < nTooSmall; ++i) {
        delete[] tooSmall[i].pData;
    }
    // The non-throwing new[], as the other objects of the system allocate: a test can take
    // that allocation away and see a packet lost for want of a buffer.
    if (buffer.pData == NULL) {
        buffer.pData = new (std::nothrow) BYTE[static_cast<size_t>(cb)];
        buffer.cb = cb;
    }
    if (buffer.pData == NULL) {
        return FALSE;
    }
    pPacket->m_pData = buffer.pData;
    pPacket->m_pPool = this;
    pPacket->m_cbBuffer = buffer.cb;
    return TRUE;
}

CPacketPool::Buffer CPacketPool::TakeFreeLocked(LONG cb) {
    for (int i = m_nFree - 1; i >= 0; --i) {
        if (m_Free[i].cb >= cb) {
            const Buffer buffer = m_Free[i];
            // The last entry fills the gap, keeping the used entries contiguous: taking index 1 of
            // 4 moves index 3 there and leaves 3.
            m_Free[i] = m_Free[--m_nFree];
            return buffer;
        }
    }
    return {NULL, 0};
}

int CPacketPool::TakeAllFreeLocked(Buffer (&buffers)[POOL_MAX_FREE]) {
    const int n = m_nFree;
    for (int i = 0; i < n; ++i) {
        buffers[i] = m_Free[i];
    }
    m_nFree = 0;
    return n;
}

void CPacketPool::GiveBack(BYTE* pData, LONG cbBuffer) {
    {
        CAutoLock lock(&m_csLock);
        if (m_nFree < POOL_MAX_FREE) {
            m_Free[m_nFree++] = {pData, cbBuffer};
            return;
        }
    }
    delete[] pData;
}

int CPacketPool::FreeBuffers() {
    CAutoLock lock(&m_csLock);
    return m_nFree;
}
