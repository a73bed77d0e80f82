// A party's handle on one packet slot of the channel's section.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/CCritSec.h"
#include "channel/CAMMutex.h"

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
};
