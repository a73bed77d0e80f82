// Reading the card's section into one snapshot of the channel: the header always under the
// header mutex, the slots under their own mutexes (Take) or without them (Look).
#include "tools/card/CChannelSnapshot.h"

#include "baseclasses/MediaTypeFunctions.h"
#include "channel/SharedFormat.h"
#include "tools/card/CHeldMutex.h"

#include <cstring>

namespace {

// How long Take waits for a lock another process holds; the channel's own holders keep them
// for microseconds.
constexpr DWORD kLockTimeoutMs = 2000;

LONGLONG SlotBytes(LONGLONG cbPacket) {
    return cbPacket + SHM_SLOT_HEADER_SIZE;
}

} // namespace

HRESULT CChannelSnapshot::Take(LPCWSTR pszSectionName) {
    m_slots.clear();
    CChannelSection section;
    HRESULT hr = section.Open(pszSectionName);
    if (FAILED(hr)) {
        return hr;
    }
    const BYTE* pFirstSlot = nullptr;
    {
        const CHeldMutex header(section.HeaderMutex(), kLockTimeoutMs);
        if (!header.Held()) {
            return VFW_E_TIMEOUT;
        }
        hr = ReadHeader(section, &pFirstSlot);
        if (FAILED(hr)) {
            return hr;
        }
    }
    ReadSlotsHeld(section, pFirstSlot);
    return S_OK;
}

HRESULT CChannelSnapshot::Look(const CChannelSection& section) {
    m_slots.clear();
    const BYTE* pFirstSlot = nullptr;
    {
        const CHeldMutex header(section.HeaderMutex(), 0);
        if (!header.Held()) {
            return VFW_E_TIMEOUT;
        }
        const HRESULT hr = ReadHeader(section, &pFirstSlot);
        if (FAILED(hr)) {
            return hr;
        }
    }
    ReadSlotsUnheld(pFirstSlot);
    return S_OK;
}

HRESULT CChannelSnapshot::ReadHeader(const CChannelSection& section, const BYTE** ppFirstSlot) {
    m_format = CWaveFormat();
    m_strFormatProblem.clear();
    const BYTE* pView = section.View();
    SectionGeometry geometry;
    const HRESULT hr = ReadSectionGeometry(pView, section.ViewBytes(), &geometry);
    if (FAILED(hr)) {
        return hr;
    }
    SharedHeader fields;
    std::memcpy(&fields, pView, sizeof fields);
    m_cbSection = geometry.cbSection;
    m_nSlots = geometry.nSlots;
    m_cbPacket = geometry.cbPacket;
    m_nReaders = fields.ReaderCount;
    m_bWriterPresent = fields.WriterPresent != 0;
    m_bPresenceAnnounced = (fields.Extensions & SHM_EXT_WRITER_PRESENCE) != 0;
    m_bStopped = (fields.Status & SHM_STATUS_STOPPED) != 0;
    m_bMultiReader = fields.MultiReader != 0;
    ReadFormat(pView + SHM_HEADER_SIZE, geometry.cbFormat);
    m_dwTakenAt = GetTickCount();
    *ppFirstSlot = pView + SHM_HEADER_SIZE + geometry.cbFormat;
    return S_OK;
}

void CChannelSnapshot::ReadSlotsHeld(const CChannelSection& section, const BYTE* pFirstSlot) {
    const CSlotReader reader = SlotReader();
    const BYTE* pSlot = pFirstSlot;
    for (int i = 0; i < m_nSlots; ++i, pSlot += SlotBytes(m_cbPacket)) {
        Slot slot = {false, 0, 0, 0, 0, 0, 0, 0, {}};
        WCHAR szName[SHM_NAME_CHARS];
        CNamedMutex mutex;
        if (FormatObjectName(szName, section.Name().c_str(), L"MutexStream", i) &&
            mutex.Open(szName)) {
            const CHeldMutex held(mutex, kLockTimeoutMs);
            if (held.Held()) {
                slot = reader.ReadHeld(pSlot);
            }
        }
        m_slots.push_back(std::move(slot));
    }
}

void CChannelSnapshot::ReadSlotsUnheld(const BYTE* pFirstSlot) {
    const CSlotReader reader = SlotReader();
    const BYTE* pSlot = pFirstSlot;
    for (int i = 0; i < m_nSlots; ++i, pSlot += SlotBytes(m_cbPacket)) {
        m_slots.push_back(reader.ReadUnheld(
            pSlot, [](BYTE* pTo, const BYTE* pFrom, size_t cb) { std::memcpy(pTo, pFrom, cb); }));
    }
}

CSlotReader CChannelSnapshot::SlotReader() const {
    return CSlotReader(m_cbPacket, m_bKeepPackets, m_dwKeepAfter);
}

void CChannelSnapshot::ReadFormat(const BYTE* pBlock, WORD cbBlock) {
    AM_MEDIA_TYPE* pmt = nullptr;
    const HRESULT hr = RebuildMediaType(pBlock, cbBlock, &pmt);
    if (hr != S_OK) {
        m_strFormatProblem = FAILED(hr) ? L"out of memory" : L"none published";
        return;
    }
    CWaveFormat::FromMediaType(*pmt, &m_format, &m_strFormatProblem);
    DeleteMediaType(pmt);
}
