// The card's channel as it is at one moment, read from its section without attaching to it: the
// snapshot counts as no reader and owes no packet. Asked to, it copies the bytes of the newest
// packets too, for a meter. Take is the one-shot look of vacard status, under the header and
// slot mutexes; Look is the panel's, at a section it keeps open, which waits for no lock and
// takes no slot mutex (CSlotReader::ReadUnheld).
#pragma once

#include "platform/win32.h"
#include "convert/CWaveFormat.h"
#include "tools/card/CChannelSection.h"
#include "tools/card/CSlotReader.h"

#include <string>
#include <vector>

class CChannelSnapshot {
public:
    using Slot = SlotSnapshot;

    // From the next Take or Look on, the bytes of each packet committed after dwTick are copied
    // with its slot; without a call no bytes are copied.
    void KeepPacketsAfter(DWORD dwTick) {
        m_bKeepPackets = true;
        m_dwKeepAfter = dwTick;
    }

    // Opens the section named pszSectionName ("X64" and the channel's name), reads it under its
    // mutexes, waiting up to 2 s for each, and lets it go. S_OK; CChannelSection::Open's codes
    // (ERROR_FILE_NOT_FOUND's when the section does not exist); VFW_E_TIMEOUT when its header
    // stays locked; the channel's invalid-section code for a header that does not fit the
    // section.
    HRESULT Take(LPCWSTR pszSectionName);
    // Reads the open section: its header under the header mutex if that is free now, else
    // VFW_E_TIMEOUT and nothing read; the slots without their mutexes. Otherwise as Take.
    HRESULT Look(const CChannelSection& section);

    LONGLONG SectionBytes() const { return m_cbSection; }
    int SlotCount() const { return m_nSlots; }
    LONGLONG PacketSize() const { return m_cbPacket; }
    int ReaderCount() const { return m_nReaders; }
    bool WriterPresent() const { return m_bWriterPresent; }
    // The writer holds its presence mutex while attached (a writer of ours).
    bool WriterAnnouncesPresence() const { return m_bPresenceAnnounced; }
    bool Stopped() const { return m_bStopped; }
    bool MultiReader() const { return m_bMultiReader; }
    // The published format; invalid, with FormatProblem saying why, when none can be read.
    const CWaveFormat& Format() const { return m_format; }
    const std::wstring& FormatProblem() const { return m_strFormatProblem; }
    const std::vector<Slot>& Slots() const { return m_slots; }
    // The tick count when the snapshot was taken, for the slots' ages.
    DWORD TakenAt() const { return m_dwTakenAt; }

private:
    // Holding the header mutex: the header's fields and the format; the slots' place in the view.
    HRESULT ReadHeader(const CChannelSection& section, const BYTE** ppFirstSlot);
    void ReadFormat(const BYTE* pBlock, WORD cbBlock);
    // Each slot under its own mutex, or without any.
    void ReadSlotsHeld(const CChannelSection& section, const BYTE* pFirstSlot);
    void ReadSlotsUnheld(const BYTE* pFirstSlot);
    CSlotReader SlotReader() const;

    LONGLONG m_cbSection = 0;
    int m_nSlots = 0;
    LONGLONG m_cbPacket = 0;
    int m_nReaders = 0;
    bool m_bWriterPresent = false;
    bool m_bPresenceAnnounced = false;
    bool m_bStopped = false;
    bool m_bMultiReader = false;
    CWaveFormat m_format;
    std::wstring m_strFormatProblem;
    std::vector<Slot> m_slots;
    DWORD m_dwTakenAt = 0;
    bool m_bKeepPackets = false;
    DWORD m_dwKeepAfter = 0;
};
