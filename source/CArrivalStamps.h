// The times of the packets a run reads from the channel. A stream's packets follow each other
// without a gap or an overlap, each lasting its bytes at its format's rate, and the count is
// anchored to the stream time at which the audio arrived. When a packet arrived is known only
// within bounds: not before the reader last saw nothing owed to it (a read pass that found no
// more, or a wait for a commit that blocked until woken), and not after it was read. The count is
// anchored anew at a joint (Restart: a run, a new stream or format), at a gap (a packet that
// cannot have come before it is late by GAP: the writer stopped for a while), and when for a whole
// window every packet came surely later, or surely earlier, than the count says, which is how the
// writer's clock and the graph's drift apart: the count then moves by the least of those
// differences, so that the stamps follow the graph's clock whatever the two clocks do. A recorder
// that falls behind leaves packets waiting in the channel; their bounds keep them on the count.
// The first window after an anchor is short: an anchor on a packet read late, or on audio that
// came before the stream's start (stamped from the start: a graph may start its clock a little
// after its filters run), is put right within it.
#pragma once

#include "packets/CPacketData.h"

class CArrivalStamps {
public:
    // A packet that cannot have arrived before it is due by this much starts a gap.
    static constexpr REFERENCE_TIME GAP = 200000;
    // How far the count may stay from the arrivals before it follows them, and over how long.
    static constexpr REFERENCE_TIME TOLERANCE = 20000;
    static constexpr REFERENCE_TIME WINDOW = 10000000;
    static constexpr REFERENCE_TIME FIRST_WINDOW = 2000000;

    // The next packet anchors the count where it arrives.
    void Restart() { m_bAnchored = FALSE; }
    // Gives pPacket (of m_lLength bytes at dwByteRate, not 0) its times: it arrived no earlier
    // than stream time rtNotBefore and was read at rtRead. A packet at which the count was
    // anchored anew, but for the first after Restart, is marked a discontinuity.
    void Stamp(CPacketData* pPacket, DWORD dwByteRate, REFERENCE_TIME rtNotBefore,
               REFERENCE_TIME rtRead);

private:
    // The stream time at which byte llBytes of the count has arrived.
    REFERENCE_TIME TimeAt(LONGLONG llBytes) const;
    // The count goes on from rtStart (its byte 0) with a fresh window from rtNow.
    void Anchor(REFERENCE_TIME rtStart, REFERENCE_TIME rtNow);
    // Notes how late the packet surely was (rtLeast) and at most was (rtMost); TRUE when the
    // window has seen every packet surely late, or surely early, by more than the tolerance and
    // the count has moved.
    BOOL FollowDrift(REFERENCE_TIME rtLeast, REFERENCE_TIME rtMost, REFERENCE_TIME rtNow);

    BOOL m_bAnchored = FALSE;
    DWORD m_dwByteRate = 0;
    // Byte 0 of the count arrived at m_rtAnchor; whole seconds of it are folded into the anchor.
    REFERENCE_TIME m_rtAnchor = 0;
    LONGLONG m_llBytes = 0;
    // The window: since when, the least of its packets' sure lateness and the most of their
    // possible lateness (negative: early).
    REFERENCE_TIME m_rtWindowStart = 0;
    REFERENCE_TIME m_rtWindow = FIRST_WINDOW;
    REFERENCE_TIME m_rtLeastLate = 0;
    REFERENCE_TIME m_rtMostLate = 0;
    BOOL m_bWindowEmpty = TRUE;
};
