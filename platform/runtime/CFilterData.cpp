/*
 * Flattens a filter registration record into a byte vector. Encode checks the record, writes a
 * header and then brings each pin, from either record version, into the common CPin form so that
 * WritePin has a single layout to produce. CWriter appends the raw bytes to the caller's vector,
 * which it empties first.
 */
#include "platform/runtime/CFilterData.h"

#include <cstring>

namespace {

class CWriter {
public:
    explicit CWriter(std::vector<BYTE>& data) : m_data(data) { m_data.clear(); }
    void Dword(DWORD value) { Bytes(&value, sizeof value); }
    // A missing GUID is written as GUID_NULL, which keeps the field at its fixed size.
    void Guid(const GUID* guid) { Bytes(guid != nullptr ? guid : &GUID_NULL, sizeof(GUID)); }

private:
    // Copies the value as it lies in memory, so numbers take the byte order of the host.
    void Bytes(const void* bytes, size_t size) {
        const BYTE* first = static_cast<const BYTE*>(bytes);
        m_data.insert(m_data.end(), first, first + size);
    }
    std::vector<BYTE>& m_data;
};

struct CPin {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

// Version 1 pins state their properties as separate BOOLs and know no instance count, mediums or
// category; those become 0, none and null.
CPin FromVersion1(const REGFILTERPINS& pin) {
    DWORD flags = (pin.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                  (pin.bOutput ? REG_PINFLAG_B_OUTPUT : 0) | (pin.bZero ? REG_PINFLAG_B_ZERO : 0) |
                  (pin.bMany ? REG_PINFLAG_B_MANY : 0);
    return {flags, 0, pin.nMediaTypes, pin.lpMediaType, 0, nullptr, nullptr};
}

CPin FromVersion2(const REGFILTERPINS2& pin) {
    return {pin.dwFlags,  pin.cInstances, pin.nMediaTypes,   pin.lpMediaType,
            pin.nMediums, pin.lpMedium,   pin.clsPinCategory};
}

// Checks both arrays before writing, so a refused pin adds no bytes of its own. A pin with one
// media type and no medium takes 16 bytes of counts, 16 of category and 32 of types, 64 in all.
HRESULT WritePin(CWriter& out, const CPin& pin) {
    if ((pin.nMediaTypes != 0 && pin.lpMediaType == nullptr) ||
        (pin.nMediums != 0 && pin.lpMedium == nullptr)) {
        return E_POINTER;
    }
    out.Dword(pin.dwFlags);
    out.Dword(pin.cInstances);
    out.Dword(pin.nMediaTypes);
    out.Dword(pin.nMediums);
    out.Guid(pin.clsPinCategory);
    for (UINT i = 0; i < pin.nMediaTypes; ++i) {
        out.Guid(pin.lpMediaType[i].clsMajorType);
        out.Guid(pin.lpMediaType[i].clsMinorType);
    }
    for (UINT i = 0; i < pin.nMediums; ++i) {
        out.Guid(&pin.lpMedium[i].clsMedium);
        out.Dword(pin.lpMedium[i].dw1);
        out.Dword(pin.lpMedium[i].dw2);
    }
    return S_OK;
}

} // namespace

HRESULT CFilterData::Encode(const REGFILTER2& filter, std::vector<BYTE>& data) {
    if (filter.dwVersion != 1 && filter.dwVersion != 2) {
        return E_NOTIMPL; // the system's mapper gives the same for a version it does not know
    }
    ULONG pins = filter.dwVersion == 1 ? filter.cPins : filter.cPins2;
    const void* array = filter.dwVersion == 1 ? static_cast<const void*>(filter.rgPins)
                                              : static_cast<const void*>(filter.rgPins2);
    if (pins != 0 && array == nullptr) {
        return E_POINTER;
    }
    // Constructed only after the checks above, since it empties data. If a later pin is refused,
    // data keeps the part written so far, so use it only on success.
    CWriter out(data);
    // The layout version, written as 2 whichever version the input record has.
    out.Dword(2);
    out.Dword(filter.dwMerit);
    out.Dword(pins);
    for (ULONG i = 0; i < pins; ++i) {
        CPin pin = filter.dwVersion == 1 ? FromVersion1(filter.rgPins[i])
                                         : FromVersion2(filter.rgPins2[i]);
        HRESULT hr = WritePin(out, pin);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}
