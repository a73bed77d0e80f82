// SharedFormat: the wire format's checks and conversions; nothing here takes a lock.
#include "channel/SharedFormat.h"

#include <cwchar>

// Works out and checks how large a section must be, carries a media type into and out of its
// format block, and builds object names. ReadSectionGeometry passes a header's values through
// ComputeSectionSize, so a header is held to the same limits as any other caller's numbers.
// StoreMediaType writes only the fixed 88 bytes, while RebuildMediaType also takes the format
// bytes behind them. Where a function can fail, its output parameter is written only on success.
BOOL ComputeSectionSize(int nSlots, LONGLONG cbPacket, LONGLONG cbFormat, LONGLONG* pcbSection) {
    constexpr LONGLONG cbLimit = 0x7FFFFFFFFFFFFFFFLL;
    if (nSlots < 1 || nSlots > SHM_MAX_SLOTS || cbPacket < 1 || cbFormat < 0 || cbFormat > 0xFFFF ||
        cbPacket > cbLimit - SHM_SLOT_HEADER_SIZE) {
        return FALSE;
    }
    const LONGLONG cbSlot = cbPacket + SHM_SLOT_HEADER_SIZE;
    const LONGLONG cbFixed = SHM_HEADER_SIZE + cbFormat;
    // Dividing the room left avoids a product that could overflow. Six slots of 1000 bytes with a
    // format of 106 give 146 + 6 * 1040 = 6386.
    if (cbSlot > (cbLimit - cbFixed) / nSlots) {
        return FALSE;
    }
    *pcbSection = cbFixed + cbSlot * nSlots;
    return TRUE;
}

HRESULT ReadSectionGeometry(const BYTE* pView, SIZE_T cbView, SectionGeometry* pGeometry) {
    if (cbView < static_cast<SIZE_T>(SHM_HEADER_SIZE)) {
        return SHM_E_INVALID_SECTION;
    }
    SharedHeader header;
    // Working from one copy means the values checked are the values returned, even if another
    // process changes the header meanwhile.
    std::memcpy(&header, pView, sizeof header);
    LONGLONG cbSection = 0;
    if (!ComputeSectionSize(header.SlotCount, header.PacketSize, header.FormatSize, &cbSection) ||
        static_cast<ULONGLONG>(cbSection) > cbView) {
        return SHM_E_INVALID_SECTION;
    }
    pGeometry->nSlots = header.SlotCount;
    pGeometry->cbPacket = header.PacketSize;
    pGeometry->cbFormat = header.FormatSize;
    pGeometry->cbSection = cbSection;
    return S_OK;
}

void StoreMediaType(const AM_MEDIA_TYPE* pmt, BYTE* pBlock) {
    // Zeroed first, so the reserved bytes carry no stray stack contents into the section.
    SharedMediaType shared = {};
    shared.majortype = pmt->majortype;
    shared.subtype = pmt->subtype;
    shared.bFixedSizeSamples = pmt->bFixedSizeSamples;
    shared.bTemporalCompression = pmt->bTemporalCompression;
    shared.lSampleSize = pmt->lSampleSize;
    shared.formattype = pmt->formattype;
    shared.pUnk = reinterpret_cast<std::uintptr_t>(pmt->pUnk);
    shared.cbFormat = pmt->cbFormat;
    shared.pbFormat = reinterpret_cast<std::uintptr_t>(pmt->pbFormat);
    std::memcpy(pBlock, &shared, sizeof shared);
}

// S_FALSE passes SUCCEEDED, so a caller must test for S_OK before using *ppmt. On S_OK the caller
// owns both the type and its format bytes.
HRESULT RebuildMediaType(const BYTE* pBlock, WORD cbBlock, AM_MEDIA_TYPE** ppmt) {
    if (cbBlock < SHM_MEDIA_TYPE_SIZE) {
        return S_FALSE;
    }
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) {
        return E_OUTOFMEMORY;
    }
    SharedMediaType shared;
    std::memcpy(&shared, pBlock, sizeof shared);
    pmt->majortype = shared.majortype;
    pmt->subtype = shared.subtype;
    pmt->bFixedSizeSamples = shared.bFixedSizeSamples;
    pmt->bTemporalCompression = shared.bTemporalCompression;
    pmt->lSampleSize = shared.lSampleSize;
    pmt->formattype = shared.formattype;
    // The writer's pointers mean nothing in this process.
    pmt->pUnk = nullptr;
    // The length comes from the block, not from the stored cbFormat, so the copy stays inside it:
    // 106 bytes leave 18, and 88 leave none.
    pmt->cbFormat = static_cast<ULONG>(cbBlock - SHM_MEDIA_TYPE_SIZE);
    pmt->pbFormat = nullptr;
    if (pmt->cbFormat > 0) {
        pmt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmt->cbFormat));
        if (!pmt->pbFormat) {
            CoTaskMemFree(pmt);
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmt->pbFormat, pBlock + SHM_MEDIA_TYPE_SIZE, pmt->cbFormat);
    }
    *ppmt = pmt;
    return S_OK;
}

SIZE_T MappedViewSize(const void* pView) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(pView, &info, sizeof info) != sizeof info) {
        return 0;
    }
    // Counted from the page holding pView, in whole pages.
    return info.RegionSize;
}

BOOL FormatObjectName(WCHAR (&szName)[SHM_NAME_CHARS], LPCWSTR pszBase, LPCWSTR pszSuffix,
                      int nIndex) {
    WCHAR szDigits[16];
    size_t cchDigits = 0;
    if (nIndex >= 0) {
        WCHAR szReversed[16];
        unsigned int uValue = static_cast<unsigned int>(nIndex);
        // Digits come out lowest first, 12 as "21", and are reversed below; running once at least
        // gives 0 its digit.
        do {
            szReversed[cchDigits++] = static_cast<WCHAR>(L'0' + uValue % 10);
            uValue /= 10;
        } while (uValue != 0);
        for (size_t i = 0; i < cchDigits; ++i) {
            szDigits[i] = szReversed[cchDigits - 1 - i];
        }
    }
    szDigits[cchDigits] = L'\0';
    const size_t cchBase = std::wcslen(pszBase);
    const size_t cchSuffix = std::wcslen(pszSuffix);
    // Equality fails too, since the terminator needs a place: 259 characters fit, 260 do not.
    if (cchBase + cchSuffix + cchDigits >= static_cast<size_t>(SHM_NAME_CHARS)) {
        return FALSE;
    }
    std::wmemcpy(szName, pszBase, cchBase);
    std::wmemcpy(szName + cchBase, pszSuffix, cchSuffix);
    std::wmemcpy(szName + cchBase + cchSuffix, szDigits, cchDigits + 1);
    return TRUE;
}
