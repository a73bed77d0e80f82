// A party's handle on one packet slot of the channel's section: the slot's bytes, its mutex
// "<full name>MutexStream<k>" (wire format), and our own holder mutex
// "<full name>HolderStream<k>", which a plain peer never takes. The slot header is read and
// written under the slot mutex; LooksAsSeen alone looks without it, holding the header mutex,
// and the pass locks whenever the look differs from what this party last found under the mutex.
// Release holds this object's m_csLock across the slot mutex, so that Close can tell when no
// Release runs. The writer's commit wakes our readers through the channel's extensions.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/CCritSec.h"
#include "channel/CAMMutex.h"
#include "channel/CSlotRules.h"

class CSharedMemory;

class CSharedStream {
public:
    // Makes the object for slot nIndex at pSlot (cbSlot bytes, header included) with its slot
    // mutex. E_INVALIDARG when the mutex name would not fit, E_OUTOFMEMORY without memory.
    static HRESULT Create(CSharedMemory* pOwner, BYTE* pSlot, LONGLONG cbSlot, int nIndex,
                          CSharedStream** ppStream);

    CSharedStream(const CSharedStream&) = delete;
    CSharedStream& operator=(const CSharedStream&) = delete;

    virtual HRESULT GetPointer(BYTE** ppData);
    virtual BOOL HasData();
    virtual LONGLONG GetActualLength();
    virtual HRESULT SetActualLength(LONGLONG cb);
    virtual HRESULT SetTime(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop);
    virtual HRESULT GetTime(REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop);
    virtual HRESULT SetFlags(WORD wFlags);
    virtual HRESULT GetFlags(WORD* pwFlags);
    virtual HRESULT ClearActualLength();
    virtual HRESULT Write(const BYTE* pData, UINT cb, UINT* pcbWritten);
    virtual ~CSharedStream();

    // Ends the holding: the writer's commit or one finished read. Returns the count left.
    LONG Release();

private:
    friend class CSharedMemory;

    CSharedStream(CSharedMemory* pOwner, BYTE* pSlot, LONGLONG cbSlot, int nIndex, CAMMutex* pMutex,
                  CAMMutex* pHolder);

    // Holding the header mutex and the owner's m_csSeen: TRUE, with the slot header in *pState,
    // when the view shows exactly what this party last found under the slot mutex, so that a
    // read under the mutex would find it too: with the header mutex held, no party may take or
    // discard an idle slot, and a held slot that its holder gives back meanwhile reads as it
    // was just before. With bReclaim (the writer), never for a slot a reader holds.
    BOOL LooksAsSeen(BOOL bReclaim, SlotState* pState) const;
    // Holding the header mutex: the slot header read under the slot mutex; with bReclaim, the
    // read of an ended reader that held the slot is given back first.
    SlotState ReadLocked(BOOL bReclaim);
    // Under the slot mutex, after this party read or changed the slot header: what it holds now.
    SlotState NoteSeen();
    // Just after this party took the slot as nState (SLOT_READING or SLOT_WRITING), finding
    // cbActual bytes in it, and before its count goes up.
    void NoteTaken(int nState, LONGLONG cbActual);

    struct PendingCommit {
        LONGLONG cbWritten;
        BOOL bTime;
        REFERENCE_TIME rtStart;
        REFERENCE_TIME rtStop;
        BOOL bFlags;
        WORD wFlags;
    };
    PendingCommit TakePendingCommit();
    void Commit(const PendingCommit& commit);
    // Under the slot mutex: one finished read of the packet; the slot is idle again.
    void FinishRead();
    // Reader, under the slot mutex, as it takes the slot: holds the holder mutex until Release.
    void HoldAsReader();
    // Writer, under the slot mutex of a slot a reader holds: a reader of ours that ended while
    // holding the slot left its holder mutex abandoned; its read is finished for it.
    void ReclaimFromEndedReader();

    LONG m_cRef;
    CSharedMemory* m_pOwner;
    CAMMutex* m_pMutex;
    int m_nIndex;
    LONGLONG m_cbWritePos;
    LONGLONG m_cbCapacity;
    LONGLONG m_cbWritten;
    BYTE* m_pData;
    CCritSec m_csLock;
    BYTE* m_pHeader;
    // Our own "<full name>HolderStream<index>", held by the reader of ours that holds the slot;
    // a peer that follows the wire format alone never takes it.
    CAMMutex* m_pHolder;
    BOOL m_bHolding;
    // Under the owner's m_csSeen: what this party last read of the slot header under the slot
    // mutex (bRead FALSE: nothing).
    SlotState m_seen;
    // Under m_csLock. A reader's packet length, read under the slot mutex as it took the slot;
    // -1 while this party holds no read.
    LONGLONG m_cbTaken;
    // Under m_csLock. The writer's times and flags for the packet it holds, stored with its
    // commit: no other party looks at a slot the writer holds.
    BOOL m_bTimeSet;
    REFERENCE_TIME m_rtStartSet;
    REFERENCE_TIME m_rtStopSet;
    BOOL m_bFlagsSet;
    WORD m_wFlagsSet;
    BOOL m_bWriting;
};
