// The formats the capture pin is offered through CheckMediaType and IAMStreamConfig's SetFormat,
// against a format a writer publishes in the channel. The input gives the published type and
// then the offered one (the published one again when the input ends first). The pin must offer
// the published type first when it offers one, with a capability of that type spanning one
// point; accept exactly the types it offers; take the published type as a choice; after a
// choice offer that alone, a wave format that agrees with itself or the published type, and
// size its buffers from it when it connects; and after a refused one offer what it did before.
#include "baseclasses/MediaTypeFunctions.h"
#include "source/CTulvaneSource.h"
#include "convert/CWaveFormat.h"
#include "source/CTulvaneSourcePin.h"
#include "tests/filters/FakeInputPin.h"
#include "tests/support/FuzzInput.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

constexpr LPCWSTR CHANNEL_NAME = L"AudioStream1";

// What IAMStreamConfig reports first: the offered type itself, its capability spanning one
// point. FALSE when it disagrees with it.
BOOL OfferMatches(CTulvaneSourcePin* pPin, const CMediaType& offered) {
    AM_MEDIA_TYPE* pmtCaps = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps = {};
    if (pPin->GetStreamCaps(0, &pmtCaps, reinterpret_cast<BYTE*>(&caps)) != S_OK) {
        return FALSE;
    }
    const BOOL bSame = CMediaType(*pmtCaps) == offered && caps.guid == MEDIATYPE_Audio &&
                       caps.MinimumChannels == caps.MaximumChannels &&
                       caps.MinimumBitsPerSample == caps.MaximumBitsPerSample &&
                       caps.MinimumSampleFrequency == caps.MaximumSampleFrequency;
    DeleteMediaType(pmtCaps);
    int iCount = 0;
    int iSize = 0;
    return bSame && pPin->GetNumberOfCapabilities(&iCount, &iSize) == S_OK && iCount >= 1 &&
           iSize == sizeof(AUDIO_STREAM_CONFIG_CAPS);
}

// Whether the pin's enumeration holds mt.
BOOL IsOffered(CTulvaneSourcePin* pPin, const CMediaType& mt) {
    CMediaType mtOffered;
    for (int i = 0; pPin->GetMediaType(i, &mtOffered) == S_OK; ++i) {
        if (mtOffered == mt) {
            return TRUE;
        }
    }
    return FALSE;
}

// The type GetFormat gives into *pmt: whether it gives one.
bool FormatOf(CTulvaneSourcePin* pPin, CMediaType* pmt) {
    AM_MEDIA_TYPE* pmtFormat = nullptr;
    if (pPin->GetFormat(&pmtFormat) != S_OK) {
        return false;
    }
    pmt->Set(*pmtFormat);
    DeleteMediaType(pmtFormat);
    return true;
}

// A connection with the type: at least three buffers of at least a byte.
BOOL ConnectsWithBuffers(CTulvaneSourcePin* pPin, const CMediaType& mt) {
    const ALLOCATOR_PROPERTIES noRequest = {0, 0, 0, 0};
    FakeInputPin downstream(noRequest);
    if (pPin->Connect(&downstream, &mt) != S_OK) {
        return FALSE;
    }
    ALLOCATOR_PROPERTIES actual = {};
    ALLOCATOR_PROPERTIES told = {};
    const BOOL bSized = downstream.m_pNotified != nullptr &&
                        downstream.m_pNotified->GetProperties(&actual) == S_OK &&
                        actual.cBuffers >= 3 && actual.cbBuffer > 0 &&
                        pPin->GetAllocatorProperties(&told) == S_OK &&
                        told.cbBuffer == actual.cbBuffer && told.cBuffers == actual.cBuffers;
    pPin->Disconnect();
    downstream.Disconnect();
    return bSized;
}

void Check(bool bHolds) {
    if (!bHolds) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The source's channel name is fixed: a namespace of this process keeps it from meeting
    // any other run's channel.
    const std::string space = "source_format_fuzz_" + std::to_string(getpid());
    setenv("DRAVENHOLT_NAMESPACE", space.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    FuzzInput input(pData, cbData);
    CMediaType published;
    if (!input.TakeMediaType(&published)) {
        return 0;
    }
    CMediaType offered;
    if (!input.TakeMediaType(&offered) && FAILED(offered.Set(published))) {
        return 0;
    }
    CSharedMemory writer;
    if (FAILED(writer.SetMediaType(&published)) ||
        FAILED(writer.Open(CHANNEL_NAME, 16, 1, SHM_CREATE))) {
        return 0;
    }

    HRESULT hr = S_OK;
    CUnknown* pUnknown = CTulvaneSource::CreateInstance(nullptr, &hr);
    auto* pSource = static_cast<CTulvaneSource*>(pUnknown);
    pSource->NonDelegatingAddRef();
    auto* pPin = static_cast<CTulvaneSourcePin*>(pSource->GetPin(0));

    CMediaType offer;
    const bool bOffers = FormatOf(pPin, &offer);
    if (bOffers) {
        Check(offer == published && OfferMatches(pPin, offer));
    }
    // Until it connects the pin has no allocator to tell of.
    ALLOCATOR_PROPERTIES props = {};
    Check(pPin->GetAllocatorProperties(&props) == VFW_E_NOT_CONNECTED);

    const HRESULT hrCheck = pPin->CheckMediaType(&offered);
    Check((hrCheck == S_OK) == (bOffers && IsOffered(pPin, offered)));
    const HRESULT hrSet = pPin->SetFormat(&offered);
    Check(hrSet == S_OK || !bOffers || !(offered == published));
    CMediaType chosen;
    Check(FormatOf(pPin, &chosen) == (bOffers || hrSet == S_OK));
    if (hrSet == S_OK) {
        CWaveFormat format;
        Check(chosen == published || CWaveFormat::FromMediaType(chosen, &format, nullptr));
        CMediaType mtSecond;
        Check(pPin->GetMediaType(1, &mtSecond) == VFW_S_NO_MORE_ITEMS &&
              pPin->CheckMediaType(&chosen) == S_OK && ConnectsWithBuffers(pPin, chosen));
    } else if (bOffers) {
        Check(chosen == offer);
    }

    pSource->NonDelegatingRelease();
    writer.Close();
    return 0;
}
