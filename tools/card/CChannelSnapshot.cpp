// Reading the card's section under its header and slot mutexes into one snapshot of the channel.
#include "tools/card/CChannelSnapshot.h"

#include "baseclasses/MediaTypeFunctions.h"
#include "channel/SharedFormat.h"
#include "tools/card/CHeldMutex.h"

#include <cstring>
#include <utility>

namespace {

// How long the snapshot waits for a lock another process holds; the channel's own holders keep
// them for microseconds.
constexpr DWORD kLockTimeoutMs = 2000;

// The region is counted in whole pages, so this may exceed the size the section was created with:
// 5000 bytes give 8192 with 4096-byte pages. It is 0 when the query fails.
SIZE_T ViewSize(const void* pView) {
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(pView, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
}

// A last error of 0 becomes E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and would pass a failure
// off as success.
HRESULT LastErrorResult() {
    const DWORD dwError = GetLastError();
    return dwError != 0 ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
}

} // namespace

// Maps the section just for this call; what the snapshot keeps is copied out before the view goes.
// Sizes, counts and flags are not reset here, so after a failure they are still those of an
// earlier Take: read them only after S_OK.
HRESULT CChannelSnapshot::Take(LPCWSTR pszSectionName) {
    m_slots.clear();
    m_format = CWaveFormat();
    m_strFormatProblem.clear();
    HANDLE hSection = OpenFileMappingW(FILE_MAP_READ, FALSE, pszSectionName);
    if (hSection == nullptr) {
        return LastErrorResult();
    }
    const BYTE* pView = static_cast<const BYTE*>(MapViewOfFile(hSection, FILE_MAP_READ, 0, 0, 0));
    HRESULT hr = pView != nullptr ? S_OK : LastErrorResult();
    if (SUCCEEDED(hr)) {
        hr = ReadLocked(pView, ViewSize(pView), pszSectionName);
        UnmapViewOfFile(pView);
    }
    CloseHandle(hSection);
    return hr;
}

HRESULT CChannelSnapshot::ReadLocked(const BYTE* pView, SIZE_T cbView, LPCWSTR pszSectionName) {
    WCHAR szName[SHM_NAME_CHARS];
    if (!FormatObjectName(szName, pszSectionName, L"Mutex", -1)) {
        return E_INVALIDARG;
    }
    // Held until the return, across the slots too, while slot mutexes are taken one at a time
    // inside it. With 4 slots the waits can add up to 5 times 2 seconds.
    const CHeldMutex header(szName, kLockTimeoutMs);
    if (!header.Held()) {
        return VFW_E_TIMEOUT;
    }
    SectionGeometry geometry;
    const HRESULT hr = ReadSectionGeometry(pView, cbView, &geometry);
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
    m_bStopped = (fields.Status & SHM_STATUS_STOPPED) != 0;
    m_bMultiReader = fields.MultiReader != 0;
    // An unreadable format does not fail the snapshot; it only leaves its reason in
    // m_strFormatProblem.
    ReadFormat(pView + SHM_HEADER_SIZE, geometry.cbFormat);
    m_dwTakenAt = GetTickCount();
    const BYTE* pSlot = pView + SHM_HEADER_SIZE + geometry.cbFormat;
    // Slots lie end to end after the format block, each a slot header followed by a full packet's
    // room, however few bytes are in use.
    for (int i = 0; i < m_nSlots; ++i, pSlot += m_cbPacket + SHM_SLOT_HEADER_SIZE) {
        Slot slot = {false, 0, 0, 0, 0, 0, 0, 0, {}};
        if (FormatObjectName(szName, pszSectionName, L"MutexStream", i)) {
            const CHeldMutex held(szName, kLockTimeoutMs);
            if (held.Held()) {
                slot = ReadSlot(pSlot);
            }
        }
        // A slot that could not be locked is still added, with bRead false and zeros, so that the
        // index in m_slots remains the slot's number.
        m_slots.push_back(std::move(slot));
    }
    return S_OK;
}

CChannelSnapshot::Slot CChannelSnapshot::ReadSlot(const BYTE* pSlot) const {
    // The values are matched to Slot's members by position, so both must keep the same order.
    Slot slot = {true,
                 SlotLoad<SLOT_FIELD(State)>(pSlot),
                 SlotLoad<SLOT_FIELD(ActualLength)>(pSlot),
                 SlotLoad<SLOT_FIELD(PendingReads)>(pSlot),
                 SlotLoad<SLOT_FIELD(Flags)>(pSlot),
                 SlotLoad<SLOT_FIELD(Tick)>(pSlot),
                 SlotLoad<SLOT_FIELD(StartTime)>(pSlot),
                 SlotLoad<SLOT_FIELD(StopTime)>(pSlot),
                 {}};
    // Only a committed packet's bytes stay as they are while the slot is not held; a length
    // beyond the packet size is a header no writer of the format leaves.
    if (m_bKeepPackets && slot.state == SLOT_IDLE && slot.length > 0 && slot.length <= m_cbPacket &&
        slot.tick != 0 && TickIsBefore(m_dwKeepAfter, slot.tick)) {
        const BYTE* pData = pSlot + SHM_SLOT_HEADER_SIZE;
        slot.data.assign(pData, pData + slot.length);
    }
    return slot;
}

void CChannelSnapshot::ReadFormat(const BYTE* pBlock, WORD cbBlock) {
    AM_MEDIA_TYPE* pmt = nullptr;
    const HRESULT hr = RebuildMediaType(pBlock, cbBlock, &pmt);
    // A success code other than S_OK means there is no format, and pmt is then not used.
    if (hr != S_OK) {
        m_strFormatProblem = FAILED(hr) ? L"out of memory" : L"none published";
        return;
    }
    CWaveFormat::FromMediaType(*pmt, &m_format, &m_strFormatProblem);
    DeleteMediaType(pmt);
}
