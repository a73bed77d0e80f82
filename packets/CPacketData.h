// One packet of audio inside the source filter. It has exactly one holder at a time (the thread
// that read it, then the cache, then the output pin), and that holder deletes it when done.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"
#include "baseclasses/CMediaType.h"

class CPacketPool;

class CPacketData {
public:
    CPacketData();
    // Virtual so that any holder can delete the record through this type.
    virtual ~CPacketData();

    CPacketData(const CPacketData&) = delete;
    CPacketData& operator=(const CPacketData&) = delete;

    // Trades buffers (with their lengths and owners) with other, a record that holds the same
    // packet's bytes in another form.
    void SwapData(CPacketData& other);

    BOOL m_bOwnsData;         // m_pData came from CoTaskMemAlloc for this packet
    REFERENCE_TIME m_rtStart; // negative: the packet carries no time
    REFERENCE_TIME m_rtStop;  // negative: no stop time
    LONG m_lLength;
    BOOL m_bSyncPoint;
    // The packet does not follow the one before it on the stream's timeline: the stream's times
    // were anchored anew (a gap), so no sample may hold both.
    BOOL m_bDiscontinuity;
    // The packet follows the one before it, but begins a sample all the same: a player's first
    // after silence, so that the recording shows where its stream begins.
    BOOL m_bBeginsSample;
    BYTE* m_pData;
    // Owned, NULL for most: the first packet of a new stream format holds that format, and the
    // sample that carries its first bytes carries the format too.
    CMediaType* m_pNewType;
    // Set when m_pData is lent by a pool (of m_cbBuffer bytes): deleting the packet gives it
    // back there.
    CPacketPool* m_pPool;
    LONG m_cbBuffer;
};
