// Samples that carry a media type of their own into the sink: the type goes to SetMediaType
// without the connection's CheckMediaType, and the sample's bytes are then written under it.
// A type the sink keeps must be the one a reader finds published; a type it refuses must come
// off the sample and leave no section behind; a type the input pin would accept must never be
// refused.
#include "baseclasses/CMediaSample.h"
#include "baseclasses/MediaTypeFunctions.h"
#include "sink/CTulvaneSink.h"
#include "tests/support/FuzzInput.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// The sink's sample writer without a graph around it.
class CWritingSink : public CTulvaneSink {
public:
    CWritingSink(HRESULT* phr) : CTulvaneSink("sample type fuzz", nullptr, phr) {}
    using CTulvaneSink::PrepareSample;
};

// The section the sink makes holds 1.28 s of the format. Formats of more than a MiB a second
// are left out: their sections cost the run real memory and time (the section is committed and
// cleared whole) and reach no code the small ones do not.
constexpr std::uint32_t kLargestSecond = 1 << 20;

// One second of the format as the sink sizes its packets: the largest of the three rates a
// WAVEFORMATEX gives, in unsigned 32-bit arithmetic.
std::uint32_t PacketSizeOf(const CMediaType& mt) {
    WAVEFORMATEX wfx = {};
    if (mt.Format() != nullptr) {
        std::memcpy(&wfx, mt.Format(), std::min<std::size_t>(mt.FormatLength(), sizeof wfx));
    }
    const std::uint32_t cbBlocks = static_cast<std::uint32_t>(wfx.nSamplesPerSec) * wfx.nBlockAlign;
    const std::uint32_t cbBits =
        static_cast<std::uint32_t>(wfx.nChannels) * wfx.wBitsPerSample * wfx.nSamplesPerSec / 8;
    return std::max({wfx.nAvgBytesPerSec, cbBlocks, cbBits});
}

// TRUE when a reader finds a section of the sink's channel and it publishes exactly mt.
BOOL IsPublishedToReaders(const CMediaType& mt) {
    CSharedMemory reader;
    if (FAILED(reader.OpenExisting(L"AudioStream1"))) {
        return FALSE;
    }
    AM_MEDIA_TYPE* pmtPublished = nullptr;
    BOOL bSame = FALSE;
    if (reader.GetMediaType(&pmtPublished) == S_OK) {
        bSame = CMediaType(*pmtPublished) == mt;
        DeleteMediaType(pmtPublished);
    }
    reader.Close();
    return bSame;
}

BOOL IsChannelPresent() {
    CSharedMemory reader;
    const BOOL bPresent = SUCCEEDED(reader.OpenExisting(L"AudioStream1"));
    reader.Close();
    return bPresent;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sink's channel name is fixed: a namespace of this process keeps it from meeting any
    // other run's channel.
    const std::string space = "sample_type_fuzz_" + std::to_string(getpid());
    setenv("DRAVENHOLT_NAMESPACE", space.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    FuzzInput input(pData, cbData);
    CMediaType carried;
    if (!input.TakeMediaType(&carried) || PacketSizeOf(carried) > kLargestSecond) {
        return 0;
    }
    // The rest is the sample's audio, in a buffer of exactly its length.
    const LONG cbAudio = static_cast<LONG>(input.RestLength());
    std::unique_ptr<BYTE[]> pAudio(new BYTE[cbAudio > 0 ? cbAudio : 1]);
    std::copy(input.Rest(), input.Rest() + cbAudio, pAudio.get());

    HRESULT hr = S_OK;
    CWritingSink* pSink = new CWritingSink(&hr);
    pSink->AddRef();
    pSink->GetPin(0); // the pin the writer asks whether samples are still wanted
    const HRESULT hrAccept = pSink->CheckMediaType(&carried);

    auto* pSample = new CMediaSample(L"carrying", nullptr, &hr, pAudio.get(), cbAudio);
    pSample->AddRef();
    pSample->SetActualDataLength(cbAudio);
    pSample->SetMediaType(&carried);
    if (pSink->PrepareSample(pSample) == S_OK) {
        pSink->DoRenderSample(pSample);
    }

    AM_MEDIA_TYPE* pmtLeft = nullptr;
    const bool bKept = pSample->GetMediaType(&pmtLeft) == S_OK;
    if (bKept) {
        if (CMediaType(*pmtLeft) != carried || !IsPublishedToReaders(carried)) {
            __builtin_trap();
        }
        DeleteMediaType(pmtLeft);
    } else if (hrAccept == S_OK || IsChannelPresent()) {
        __builtin_trap();
    }
    pSample->Release();
    pSink->Release();
    return 0;
}
