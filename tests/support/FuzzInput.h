// Fuzz input read front to back as the values a target needs. A media type takes four bytes
// that choose its major type, subtype and format type among those a graph offers audio filters
// and give its block's length, then the block itself, held in task memory of exactly the bytes
// that are there so that a read past it is caught.
#pragma once

#include "baseclasses/CMediaType.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* pData, std::size_t cbData) : m_pData(pData), m_cbLeft(cbData) {}

    // FALSE when the input is used up before the type's header.
    bool TakeMediaType(CMediaType* pmt) {
        static const GUID* const kMajorTypes[] = {&MEDIATYPE_Audio, &MEDIATYPE_Video, &GUID_NULL};
        static const GUID* const kSubtypes[] = {&MEDIASUBTYPE_PCM, &MEDIASUBTYPE_IEEE_FLOAT,
                                                &GUID_NULL};
        static const GUID* const kFormatTypes[] = {&FORMAT_WaveFormatEx, &FORMAT_None, &GUID_NULL};
        if (m_cbLeft < 4) {
            return false;
        }
        pmt->InitMediaType();
        pmt->SetType(kMajorTypes[m_pData[0] % 3]);
        pmt->SetSubtype(kSubtypes[m_pData[1] % 3]);
        pmt->SetFormatType(kFormatTypes[m_pData[2] % 3]);
        const std::size_t cbFormat = std::min<std::size_t>(m_pData[3], m_cbLeft - 4);
        Skip(4);
        if (cbFormat > 0) {
            BYTE* pFormat = pmt->AllocFormatBuffer(static_cast<ULONG>(cbFormat));
            if (pFormat == nullptr) {
                return false;
            }
            std::copy(m_pData, m_pData + cbFormat, pFormat);
            Skip(cbFormat);
        }
        return true;
    }

    const std::uint8_t* Rest() const { return m_pData; }
    std::size_t RestLength() const { return m_cbLeft; }

private:
    void Skip(std::size_t cb) {
        m_pData += cb;
        m_cbLeft -= cb;
    }

    const std::uint8_t* m_pData;
    std::size_t m_cbLeft;
};
