// The "FilterData" value the filter mapper stores for a registered filter: its REGFILTER2
// record (either version) flattened into one little-endian byte layout of this runtime's own.
//
//   DWORD 2 (layout version), DWORD merit, DWORD pin count, then per pin:
//   DWORD flags (REG_PINFLAG_B_*), DWORD instances, DWORD media types, DWORD mediums,
//   GUID pin category (GUID_NULL when none), media types as (major GUID, minor GUID),
//   mediums as (GUID, DWORD, DWORD).
#pragma once

#include "platform/directshow.h"

#include <vector>

class CFilterData {
public:
    // E_POINTER for a record whose counts promise arrays it does not have, E_NOTIMPL for an
    // unknown record version.
    static HRESULT Encode(const REGFILTER2& filter, std::vector<BYTE>& data);
};
