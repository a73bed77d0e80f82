// The packet buffers of one source filter: the reader thread borrows a buffer for each packet it
// copies out of the channel, and deleting the packet (the output pin does, once it has copied
// the bytes on) gives the buffer back for a later packet. A stream thus goes round a few
// buffers of its packets' size instead of allocating one per packet, which for the large
// packets of a fast stream the heap would return to the system and fault in again each time.
// It keeps at most POOL_MAX_FREE buffers unused; the ones beyond are freed when given back. Any
// thread may borrow and give back. The pool must outlive every packet it lent to.
#pragma once

#include "baseclasses/CCritSec.h"
#include "packets/CPacketData.h"

class CPacketPool {
public:
    static constexpr int POOL_MAX_FREE = 8;

    CPacketPool();
    ~CPacketPool();
    CPacketPool(const CPacketPool&) = delete;
    CPacketPool& operator=(const CPacketPool&) = delete;

    // Lends pPacket, which has no buffer yet, one of at least cb bytes (cb > 0): an unused one
    // that is large enough, else a new one, and then the unused ones, all smaller, are freed.
    // FALSE, the packet untouched, when no memory is had.
    BOOL Lend(CPacketData* pPacket, LONG cb);
    // From the packet's destructor: pData, of cbBuffer bytes, is unused again.
    void GiveBack(BYTE* pData, LONG cbBuffer);
    // How many unused buffers the pool keeps.
    int FreeBuffers();

private:
    struct Buffer {
        BYTE* pData;
        LONG cb;
    };

    // Under m_csLock: the most recently given back buffer of at least cb bytes, taken out of
    // the free ones; {NULL, 0} when there is none.
    Buffer TakeFreeLocked(LONG cb);
    // Under m_csLock: every free buffer, taken out; returns how many.
    int TakeAllFreeLocked(Buffer (&buffers)[POOL_MAX_FREE]);

    CCritSec m_csLock;
    Buffer m_Free[POOL_MAX_FREE];
    int m_nFree;
};
