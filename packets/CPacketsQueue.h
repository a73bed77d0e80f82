// The first-in first-out list of packets behind the packet cache, with the audio time it spans
// and the event that says whether there is room for more.
#pragma once

#include "baseclasses/CAMEvent.h"
#include "baseclasses/CCritSec.h"
#include "baseclasses/CGenericList.h"
#include "packets/CPacketData.h"

#include <atomic>

class CPacketsQueue {
public:
    CPacketsQueue();
    virtual ~CPacketsQueue();

    CPacketsQueue(const CPacketsQueue&) = delete;
    CPacketsQueue& operator=(const CPacketsQueue&) = delete;

    // Appends p and takes ownership of it. FALSE when the list cannot hold one more node: p is
    // then deleted and the queue is unchanged.
    BOOL Push(CPacketData* p);
    // FALSE, leaving *pp untouched, when the queue is empty.
    BOOL Pop(CPacketData** pp);
    // Deletes every packet and forgets both times; the limit stays.
    void Clear();

    void SetMaxDuration(REFERENCE_TIME rt);
    REFERENCE_TIME GetMaxDuration();
    REFERENCE_TIME GetDuration();
    REFERENCE_TIME GetNewest();
    BOOL HasPackets();
    BOOL IsFull();
    HANDLE GetNotFullEvent() { return m_evNotFull; }

private:
    static REFERENCE_TIME EndOf(const CPacketData* p);
    REFERENCE_TIME SpanLocked() const;
    BOOL HasRoom();
    void UpdateRoom();
    void SignalRoom();

    CAMEvent m_evNotFull;
    CGenericList<CPacketData> m_Packets;
    CCritSec m_csQueue;
    REFERENCE_TIME m_rtNewest;
    REFERENCE_TIME m_rtMaxDuration;
    REFERENCE_TIME m_rtOldest;
    // Only the producer (Push, SetMaxDuration, Clear) resets m_evNotFull. While it has not reset
    // it since it last signalled it the event is known to be signalled, which saves a kernel
    // call for most tests and signals of the event.
    std::atomic<bool> m_bRoomMayBeTaken;
};
