// The formats the capture pin is offered through CheckMediaType and IAMStreamConfig's SetFormat,
// against a format a writer publishes in the channel. The input gives the published type and
// then the offered one (the published one again when the input ends first). The pin must offer
// exactly the published type when it offers one, accept exactly the type it offers, hold a type
// that SetFormat took as its own, and size its buffers from it when it connects.
#include "baseclasses/MediaTypeFunctions.h"
#include "source/CTulvaneSource.h"
#include "source/CTulvaneSourcePin.h"
#include "tests/filters/FakeInputPin.h"
#include "tests/support/FuzzInput.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

constexpr LPCWSTR CHANNEL_NAME = L"AudioStream1";

// What IAMStreamConfig reports of the offered type: the type itself, and capabilities of the
// same format type that span one point each. FALSE when the two disagree with it.
BOOL OfferMatches(CTulvaneSourcePin* pPin, const CMediaType& offered) {
    AM_MEDIA_TYPE* pmtCaps = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps = {};
    if (pPin->GetStreamCaps(0, &pmtCaps, reinterpret_cast<BYTE*>(&caps)) != S_OK) {
        return FALSE;
    }
    const BOOL bSame = CMediaType(*pmtCaps) == offered && caps.guid == offered.formattype &&
                       caps.MinimumChannels == caps.MaximumChannels &&
                       caps.MinimumBitsPerSample == caps.MaximumBitsPerSample &&
                       caps.MinimumSampleFrequency == caps.MaximumSampleFrequency;
    DeleteMediaType(pmtCaps);
    int iCount = 0;
    int iSize = 0;
    return bSame && pPin->GetNumberOfCapabilities(&iCount, &iSize) == S_OK && iCount == 1 &&
           iSize == sizeof(AUDIO_STREAM_CONFIG_CAPS);
}

// A connection with the type: at least three buffers of at least a byte.
BOOL ConnectsWithBuffers(CTulvaneSourcePin* pPin, const CMediaType& mt) {
    const ALLOCATOR_PROPERTIES noRequest = {0, 0, 0, 0};
    FakeInputPin downstream(noRequest);
    if (pPin->Connect(&downstream, &mt) != S_OK) {
        return FALSE;
    }
    ALLOCATOR_PROPERTIES actual = {};
    const BOOL bSized = downstream.m_pNotified != nullptr &&
                        downstream.m_pNotified->GetProperties(&actual) == S_OK &&
                        actual.cBuffers >= 3 && actual.cbBuffer > 0;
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

    AM_MEDIA_TYPE* pmtOffer = nullptr;
    const HRESULT hrOffer = pPin->GetFormat(&pmtOffer);
    CMediaType offer;
    if (hrOffer == S_OK) {
        offer.Set(*pmtOffer);
        DeleteMediaType(pmtOffer);
        Check(offer == published && OfferMatches(pPin, offer));
    }
    ALLOCATOR_PROPERTIES props = {};
    Check(pPin->GetAllocatorProperties(&props) == S_OK && props.cBuffers == 1 &&
          props.cbBuffer > 0);

    const bool bOffered = hrOffer == S_OK && offered == offer;
    const HRESULT hrCheck = pPin->CheckMediaType(&offered);
    Check((hrCheck == S_OK) == bOffered);
    const HRESULT hrSet = pPin->SetFormat(&offered);
    Check((hrSet == S_OK) == bOffered);
    if (hrSet == S_OK) {
        Check(pPin->CurrentMediaType() == offered && ConnectsWithBuffers(pPin, offered));
    }

    pSource->NonDelegatingRelease();
    writer.Close();
    return 0;
}
