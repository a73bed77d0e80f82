// The hand-over of packets from the source filter's reader thread (the one producer) to its
// output pin's streaming thread (the one consumer), bounded by the audio time it holds. Both
// sides block on events; a borrowed abort event (the filter's stop event) ends every wait.
#pragma once

#include "baseclasses/CAMEvent.h"
#include "packets/CPacketData.h"
#include "packets/CPacketsQueue.h"

#include <atomic>

class CPacketsCache {
public:
    CPacketsCache();
    virtual ~CPacketsCache();

    CPacketsCache(const CPacketsCache&) = delete;
    CPacketsCache& operator=(const CPacketsCache&) = delete;

    virtual REFERENCE_TIME GetDuration();
    virtual BOOL HasPackets();
    virtual REFERENCE_TIME GetMaxDuration();
    virtual BOOL IsStarved();
    virtual BOOL IsFull();
    virtual BOOL WakeIfStarved();
    // h is borrowed: the cache never closes it. Set while neither producer nor consumer runs.
    virtual void SetAbortEvent(HANDLE h);
    // 0 or less: no limit.
    virtual void SetMaxDuration(REFERENCE_TIME rt);
    virtual void Flush();
    // Always takes ownership of p: queues it, or deletes it and returns false (the wait for
    // room was aborted or failed, or no list node could be had). False also for a NULL p.
    virtual bool AddPacket(CPacketData* p);
    // The oldest packet, now the caller's; NULL when aborted or when the queue was empty.
    virtual CPacketData* WaitForPacket();
    // The same, waiting at most dwTimeoutMs: NULL also when none came in that time.
    virtual CPacketData* WaitForPacket(DWORD dwTimeoutMs);

private:
    BOOL MustWaitForRoom(const CPacketData* p);
    BOOL WaitForEvent(HANDLE hEvent, DWORD dwTimeoutMs = INFINITE);

    void SignalData();
    void ResetData();

    CPacketsQueue m_Queue;
    HANDLE m_hAbort;
    CAMEvent m_evData;
    // TRUE only while m_evData is known to be signalled: set after the producer signals it and
    // cleared before the consumer resets it. A wait on it, and a second signal, would return at
    // once and change nothing, and under Wine each costs a call into the server.
    std::atomic<bool> m_bDataSignalled;
};
