// How a look at the section reads one slot: its header, and the bytes of a packet committed
// since a given tick when asked to. The status reader holds the slot's mutex; the panel holds
// none and reads the header twice around the copy instead, keeping only what did not change.
#pragma once

#include "platform/win32.h"
#include "channel/SharedFormat.h"

#include <atomic>
#include <cstring>
#include <vector>

struct SlotSnapshot {
    bool bRead; // false when the slot's mutex could not be had in time, or it changed meanwhile
    int state;
    LONGLONG length;
    WORD pendingReads;
    WORD flags;
    DWORD tick;
    LONGLONG rtStart; // the packet's stream times, in 100-ns units
    LONGLONG rtStop;
    // The packet's bytes, when it was committed after the tick the reader keeps packets after.
    std::vector<BYTE> data;
};

class CSlotReader {
public:
    // Slots of packets of cbPacket bytes; with bKeepPackets the bytes of each packet committed
    // after dwKeepAfter are copied.
    CSlotReader(LONGLONG cbPacket, bool bKeepPackets, DWORD dwKeepAfter)
        : m_cbPacket(cbPacket), m_bKeepPackets(bKeepPackets), m_dwKeepAfter(dwKeepAfter) {}

    // Holding the slot's mutex.
    SlotSnapshot ReadHeld(const BYTE* pSlot) const;

    // Without the slot's mutex: the header, the packet's bytes through copy(pTo, pFrom, cb) if it
    // is one to keep, and the header again. A slot whose packet a writer took meanwhile (its
    // state, tick or length changed, or it is being written) comes back unread, without bytes:
    // what was copied may be half of two packets.
    template <typename Copy> SlotSnapshot ReadUnheld(const BYTE* pSlot, Copy copy) const {
        SlotSnapshot slot = ReadHeader(pSlot);
        const bool bKeep = Keeps(slot);
        if (bKeep) {
            slot.data.resize(static_cast<size_t>(slot.length));
            // The writer marks a slot written before it writes a byte, and the processors we
            // build for see another's stores and make their own loads in program order: the
            // compiler alone must not move the copy out from between the two looks.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            copy(slot.data.data(), pSlot + SHM_SLOT_HEADER_SIZE, slot.data.size());
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        const SlotSnapshot again = ReadHeader(pSlot);
        if (again.state == SLOT_WRITING || (bKeep && !ShowsSamePacket(slot, again))) {
            return Unread();
        }
        // A header without bytes is only shown: it is the second look's, whole unless a commit
        // was half made at both looks.
        return bKeep ? slot : again;
    }

private:
    static SlotSnapshot ReadHeader(const BYTE* pSlot);
    static SlotSnapshot Unread();
    static bool ShowsSamePacket(const SlotSnapshot& first, const SlotSnapshot& second);
    // A committed packet's bytes stay as they are until a writer takes its slot; a length beyond
    // the packet size is a header no writer of the format leaves.
    bool Keeps(const SlotSnapshot& slot) const;

    LONGLONG m_cbPacket;
    bool m_bKeepPackets;
    DWORD m_dwKeepAfter;
};
