// The reader thread's conversion of the packets it reads, from the channel's format (what plays)
// into the stream's format (what the recorder gets): one converter, set up again at each change
// of either, drained when a stream of the channel ends so that nothing of its tail is lost.
// Where the two formats are the same the bytes pass as they are. Only the reader thread uses
// it, and Pause before the reader starts.
#pragma once

#include "baseclasses/CMediaType.h"
#include "convert/CAudioConverter.h"
#include "packets/CPacketPool.h"

class CStreamConversion {
public:
    CStreamConversion() = default;
    CStreamConversion(const CStreamConversion&) = delete;
    CStreamConversion& operator=(const CStreamConversion&) = delete;

    // Whether audio of the channel's format mtChannel can be delivered in the stream's format
    // mtStream: the same format, or two the converter takes.
    static BOOL CanDeliver(const CMediaType& mtChannel, const CMediaType& mtStream);

    // A run begins: its packets are of the stream's format mtStream (the connection's), and no
    // channel format is followed yet.
    HRESULT Start(const CMediaType& mtStream);
    // Whether the channel format of that version is the one followed.
    BOOL IsFollowing(DWORD dwChannelVersion) const {
        return m_bFollowing && dwChannelVersion == m_dwChannelVersion;
    }
    // From now on packets come in mtChannel (version dwChannelVersion) and go out in mtStream,
    // which CanDeliver must allow: S_OK, E_INVALIDARG when it does not, or E_OUTOFMEMORY. A
    // stream format other than that of the packets handed on so far goes with the next packet
    // that has bytes.
    HRESULT Follow(const CMediaType& mtChannel, DWORD dwChannelVersion, const CMediaType& mtStream);

    // Converts the bytes of a packet read from the channel in place, its buffer from the pool,
    // and gives it the stream format to carry if it is the first of one: FALSE when the packet
    // has nothing to hand on (the converter holds its input for the next one, or no memory).
    BOOL Convert(CPacketData* pPacket, CPacketPool* pPool);
    // The stream of the channel has ended: the converter's tail as a packet to hand on, or NULL
    // when there is none.
    CPacketData* Drain(CPacketPool* pPool);

    const CMediaType& StreamType() const { return m_mtStream; }

private:
    // Gives the first packet of a new stream format that format: FALSE without memory for it.
    BOOL CarryStreamType(CPacketData* pPacket);

    CAudioConverter m_Converter;
    // The converter is in use: the channel's and the stream's formats differ.
    BOOL m_bConverting = FALSE;
    BOOL m_bFollowing = FALSE;
    DWORD m_dwChannelVersion = 0;
    // The format Convert writes, and that of the packets handed on so far.
    CMediaType m_mtStream;
    CMediaType m_mtDelivered;
};
