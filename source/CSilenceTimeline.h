// The one timeline of a run whose gaps are filled with silence: the packets read from the
// channel and the silence made between them follow each other without a gap or an overlap, so
// that the stream's length is the time it ran. A packet after silence goes where its arrival puts
// it, the time before it filled with silence, or straight after the end where that is later.
#pragma once

#include "packets/CPacketData.h"

class CSilenceTimeline {
public:
    // Nothing on the timeline: it begins at stream time 0.
    void Reset();
    // Whether silence must come before the packet first: it follows silence, and its arrival
    // stamps start later than the end by more than their tolerance. Within a player's stream
    // the packets follow each other whatever their stamps' jitter.
    BOOL LagsBehind(const CPacketData& packet) const;
    // A packet read from the channel goes on from the end, lasting its bytes at dwByteRate; the
    // first after silence begins a sample.
    void Continue(CPacketData* pPacket, DWORD dwByteRate);
    // The stream time from which silence goes on: one silence packet past the end while silence
    // plays; while a writer plays, two of its packets and 100 ms past the end, so that a writer
    // that is only late is not cut into. Silence then fills all the time up to now.
    REFERENCE_TIME SilenceDue() const;
    // The silence that lies between the end and rtUntil (now, or a packet's start), up to one
    // silence packet, as a packet of the format (a whole number of its blocks, at least one);
    // NULL without memory.
    CPacketData* MakeSilence(const WAVEFORMATEX& wfx, DWORD dwByteRate, REFERENCE_TIME rtUntil);

private:
    void Append(CPacketData* pPacket, DWORD dwByteRate);

    REFERENCE_TIME m_rtEnd = 0;
    // What went last was silence.
    bool m_bSilent = true;
    // How long after the end silence is due.
    REFERENCE_TIME m_rtGrace = 0;
};
