// The card's channel as it is at one moment, read from its section under the header and slot
// mutexes without attaching to it: the snapshot counts as no reader and owes no packet. Asked
// to, it copies the bytes of the newest packets too, for a meter, under the same slot mutexes.
#pragma once

#include "platform/win32.h"
#include "convert/CWaveFormat.h"

#include <string>
#include <vector>

class CChannelSnapshot {
public:
    struct Slot {
        bool bRead; // false when the slot's mutex could not be had in time
        int state;
        LONGLONG length;
        WORD pendingReads;
        WORD flags;
        DWORD tick;
        LONGLONG rtStart; // the packet's stream times, in 100-ns units
        LONGLONG rtStop;
        // The packet's bytes, when it was committed after the tick KeepPacketsAfter named.
        std::vector<BYTE> data;
    };

    // From the next Take on, the bytes of each packet committed after dwTick are copied with
    // its slot; without a call no bytes are copied.
    void KeepPacketsAfter(DWORD dwTick) {
        m_bKeepPackets = true;
        m_dwKeepAfter = dwTick;
    }

    // Reads the section named pszSectionName ("X64" and the channel's name). S_OK; the code of
    // ERROR_FILE_NOT_FOUND when the section does not exist; VFW_E_TIMEOUT when its header stays
    // locked; the channel's invalid-section code for a header that does not fit the section.
    HRESULT Take(LPCWSTR pszSectionName);

    LONGLONG SectionBytes() const { return m_cbSection; }
    int SlotCount() const { return m_nSlots; }
    LONGLONG PacketSize() const { return m_cbPacket; }
    int ReaderCount() const { return m_nReaders; }
    bool WriterPresent() const { return m_bWriterPresent; }
    bool Stopped() const { return m_bStopped; }
    bool MultiReader() const { return m_bMultiReader; }
    // The published format; invalid, with FormatProblem saying why, when none can be read.
    const CWaveFormat& Format() const { return m_format; }
    const std::wstring& FormatProblem() const { return m_strFormatProblem; }
    const std::vector<Slot>& Slots() const { return m_slots; }
    // The tick count when the snapshot was taken, for the slots' ages.
    DWORD TakenAt() const { return m_dwTakenAt; }

private:
    HRESULT ReadLocked(const BYTE* pView, SIZE_T cbView, LPCWSTR pszSectionName);
    void ReadFormat(const BYTE* pBlock, WORD cbBlock);
    // Holding the slot's mutex.
    Slot ReadSlot(const BYTE* pSlot) const;

    LONGLONG m_cbSection = 0;
    int m_nSlots = 0;
    LONGLONG m_cbPacket = 0;
    int m_nReaders = 0;
    bool m_bWriterPresent = false;
    bool m_bStopped = false;
    bool m_bMultiReader = false;
    CWaveFormat m_format;
    std::wstring m_strFormatProblem;
    std::vector<Slot> m_slots;
    DWORD m_dwTakenAt = 0;
    bool m_bKeepPackets = false;
    DWORD m_dwKeepAfter = 0;
};
