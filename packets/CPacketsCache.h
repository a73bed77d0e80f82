// The source filter's packets read from the channel and not yet delivered, bounded by the audio
// time they hold. Whichever of the filter's threads reads the channel adds what it read here (one
// at a time, under the filter's reading lock); the output pin's streaming thread takes them off,
// never waiting: when the cache is empty it reads the channel itself. Only an add waits, for room,
// and a borrowed abort event (the filter's stop event) ends that wait.
#pragma once

#include "packets/CPacketData.h"
#include "packets/CPacketsQueue.h"

class CPacketsCache {
public:
    CPacketsCache();
    virtual ~CPacketsCache();

    CPacketsCache(const CPacketsCache&) = delete;
    CPacketsCache& operator=(const CPacketsCache&) = delete;

    virtual REFERENCE_TIME GetDuration();
    virtual BOOL HasPackets();
    virtual REFERENCE_TIME GetMaxDuration();
    virtual BOOL IsFull();
    // h is borrowed: the cache never closes it. Set while no add runs.
    virtual void SetAbortEvent(HANDLE h);
    // 0 or less: no limit.
    virtual void SetMaxDuration(REFERENCE_TIME rt);
    virtual void Flush();
    // Always takes ownership of p: queues it, or deletes it and returns false (the wait for
    // room was aborted or failed, or no list node could be had). False also for a NULL p.
    virtual bool AddPacket(CPacketData* p);
    // The oldest packet, now the caller's; NULL when the cache is empty. Never waits, and makes
    // no kernel call unless a producer waits for the room it frees.
    virtual CPacketData* TakePacket();

private:
    BOOL MustWaitForRoom(const CPacketData* p);
    BOOL WaitForRoom();

    CPacketsQueue m_Queue;
    HANDLE m_hAbort;
};
