// A reader's watch on a writer that follows the wire format alone: such a writer gives no sign
// of life, so a reader learns that it has died only from the commits it stops making. The watch
// notes, pass by pass, when a slot last showed a packet it had not shown before, and judges the
// writer silent after a few seconds of none, or after a moment when a writer of ours waits to
// make the channel. A reader that leaves a silent writer's section remembers what its slots
// showed, so that it joins that section again only once it shows a commit made since: a paused
// writer that goes on is followed again, a dead one's section goes away with its last reader.
// No kernel object here: the channel reads the slot headers and asks.
#pragma once

#include "channel/CSlotRules.h"

// The section's header as a reader read it.
struct SectionLook {
    int nSlots;
    LONGLONG cbPacket;
    WORD cbFormat;
    BOOL bStopped;
};

class CWriterSilence {
public:
    CWriterSilence();

    // The reader joins a section whose packets last dwPacketMs each at the published rate.
    void Join(const SlotState* pSlots, int nSlots, DWORD dwPacketMs, DWORD dwNow);
    // A pass read the slots.
    void Saw(const SlotState* pSlots, int nSlots, DWORD dwNow);
    // A writer of ours has asked for the channel.
    void SuccessorAsked(DWORD dwNow);
    // Whether the writer has been silent long enough for the reader to leave: while running
    // for a few packets' time (at least PLAIN_SILENCE_MS), or while stopped or running for one
    // and a half packets' time (at least SUCCESSOR_SILENCE_MS) once a writer of ours has asked
    // lately. A stopped writer that nobody waits for is never left: it may go on.
    BOOL IsSilent(BOOL bStopped, DWORD dwNow) const;
    // The reader leaves the section it joined last because its writer is silent.
    void Leave(const SectionLook& look);
    // Whether a section may be joined: any but the one left, and that one once a slot shows a
    // packet it did not show then.
    BOOL MayJoin(const SectionLook& look, const SlotState* pSlots, int nSlots) const;
    // Joining the section left: whether the slot shows a packet it did not show then, one the
    // writer committed while the reader was away.
    BOOL CameSinceLeft(const SectionLook& look, int nSlot, const SlotState& slot) const;
    // Forgets the section left.
    void ForgetLeft();

private:
    // What a slot showed of its packet; a packet is told apart by its length and tick.
    struct Shown {
        LONGLONG cbActual;
        DWORD dwTick;
    };

    static Shown ShownBy(const SlotState& slot);
    BOOL IsSectionLeft(const SectionLook& look) const;
    static BOOL IsNewPacket(const Shown& before, const Shown& now);

    Shown m_shown[SHM_MAX_SLOTS];
    int m_nSlots;
    DWORD m_dwPacketMs;
    DWORD m_dwLastCommit;
    BOOL m_bSuccessorAsked;
    DWORD m_dwSuccessorAsked;

    BOOL m_bLeft;
    SectionLook m_left;
    Shown m_shownWhenLeft[SHM_MAX_SLOTS];
};
