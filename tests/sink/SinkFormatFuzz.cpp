// The media types a graph offers the sink's input pin: the first two bytes choose the major type
// and subtype, the rest is the format block, in a buffer of exactly its length so that a read
// past it is caught.
#include "sink/CTulvaneSink.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>

namespace {

const GUID* const kMajorTypes[] = {&MEDIATYPE_Audio, &MEDIATYPE_Video};
const GUID* const kSubtypes[] = {&MEDIASUBTYPE_PCM, &MEDIASUBTYPE_IEEE_FLOAT, &MEDIASUBTYPE_NULL};

CTulvaneSink* Sink() {
    static CTulvaneSink* pSink = [] {
        HRESULT hr = S_OK;
        auto* p = static_cast<CTulvaneSink*>(CTulvaneSink::CreateInstance(nullptr, &hr));
        p->AddRef();
        return p;
    }();
    return pSink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    if (cbData < 2) {
        return 0;
    }
    CMediaType mt;
    mt.SetType(kMajorTypes[pData[0] % 2]);
    mt.SetSubtype(kSubtypes[pData[1] % 3]);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    const ULONG cbFormat = static_cast<ULONG>(cbData - 2);
    if (cbFormat > 0) {
        BYTE* pFormat = mt.AllocFormatBuffer(cbFormat);
        if (!pFormat) {
            return 0;
        }
        std::copy(pData + 2, pData + cbData, pFormat);
    }
    Sink()->CheckMediaType(&mt);
    return 0;
}
