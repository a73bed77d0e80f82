// The opener's reading of a section another process wrote: the header checked against the
// bytes really there, the format block rebuilt into a media type, and every slot header that
// the checked geometry places inside those bytes.
#include "baseclasses/MediaTypeFunctions.h"
#include "channel/SharedFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    SectionGeometry geometry;
    if (FAILED(ReadSectionGeometry(pData, cbData, &geometry))) {
        return 0;
    }
    AM_MEDIA_TYPE* pmt = nullptr;
    if (RebuildMediaType(pData + SHM_HEADER_SIZE, geometry.cbFormat, &pmt) == S_OK) {
        // The rebuilt type must be self-contained: its block is ours and as long as it says.
        if (pmt->pUnk || (pmt->cbFormat > 0) != (pmt->pbFormat != nullptr) ||
            pmt->cbFormat + SHM_MEDIA_TYPE_SIZE != geometry.cbFormat) {
            __builtin_trap();
        }
        volatile BYTE last = pmt->cbFormat ? pmt->pbFormat[pmt->cbFormat - 1] : 0;
        (void)last;
        DeleteMediaType(pmt);
    }
    const BYTE* pSlots = pData + SHM_HEADER_SIZE + geometry.cbFormat;
    const LONGLONG cbSlot = geometry.cbPacket + SHM_SLOT_HEADER_SIZE;
    // Unsigned sums: the values are arbitrary, only the reads matter.
    volatile ULONGLONG uSeen = 0;
    for (int i = 0; i < geometry.nSlots; ++i) {
        const BYTE* pSlot = pSlots + i * cbSlot;
        uSeen = uSeen + static_cast<ULONGLONG>(SlotLoad<SLOT_FIELD(ActualLength)>(pSlot)) +
                static_cast<ULONGLONG>(SlotLoad<SLOT_FIELD(Tick)>(pSlot)) +
                static_cast<ULONGLONG>(SlotLoad<SLOT_FIELD(StopTime)>(pSlot)) + pSlot[cbSlot - 1];
    }
    return 0;
}
