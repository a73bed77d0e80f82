/*
 * Works out which audio formats a capture caller may choose, given the type the channel carries,
 * if there is one. The constructor turns that type and a table of common rates into ranges,
 * keeping those whose default format the converter can make, and then derives a short list of
 * ready formats from them. Get and GetOffered hand out entries by index, with the channel's own
 * type placed ahead of the rest when there is one. Allows tests a proposed type against the same
 * ranges, so what is listed and what is accepted rest on one set of data.
 */
#include "source/CCaptureCaps.h"

#include "convert/CAudioConverter.h"
#include "convert/WaveFormat.h"

#include <cstring>

namespace {

// Each rate gets a range of its own, because a minimum, a maximum and a step can describe only
// evenly spaced values.
const DWORD CHOOSABLE_RATES[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                 48000, 88200, 96000, 176400, 192000};
constexpr WORD INTEGER_BITS_MIN = 16;
constexpr WORD INTEGER_BITS_MAX = 32;
constexpr WORD BITS_STEP = 8;
constexpr WORD FLOAT_BITS = 32;
// Mono and stereo are choosable whatever plays; the channel's own count beyond them as well.
constexpr WORD COMMON_CHANNELS_MAX = 2;

struct SampleFormat {
    WORD wBits;
    bool bFloat;
};
// The choosable sample formats, the one nearly every recorder takes first.
const SampleFormat CHOOSABLE_SAMPLES[] = {{16, false}, {24, false}, {32, false}, {32, true}};

void SetRange(ULONG* pMin, ULONG* pMax, ULONG* pStep, ULONG ulMin, ULONG ulMax, ULONG ulStep) {
    *pMin = ulMin;
    *pMax = ulMax;
    *pStep = ulStep;
}

} // namespace

// The caller's pointer is kept, not a copy: Get, GetOffered and Allows read the type through it
// later, so it must stay valid as long as this object is used.
CCaptureCaps::CCaptureCaps(const CMediaType* pChannel) : m_pChannel(pChannel) {
    if (pChannel != nullptr) {
        CWaveFormat::FromMediaType(*pChannel, &m_channel, nullptr);
    }
    // A player whose format the converter cannot read leaves nothing else to choose.
    if (pChannel != nullptr && !m_channel.IsValid()) {
        return;
    }
    // 0 without a channel, which keeps the comparison in the loop below false.
    const WORD wOwnChannels = m_channel.IsValid() ? m_channel.Channels() : 0;
    if (m_channel.IsValid()) {
        const bool bCommon = wOwnChannels <= COMMON_CHANNELS_MAX;
        // The channel's own rate may be absent from the table, so it gets an integer range first.
        // A stereo channel gives 1 to 2 channels here, a six-channel one exactly 6.
        AddRange(false, m_channel.Rate(), bCommon ? 1 : wOwnChannels,
                 bCommon ? COMMON_CHANNELS_MAX : wOwnChannels);
    }
    for (bool bFloat : {false, true}) {
        for (DWORD dwRate : CHOOSABLE_RATES) {
            AddRange(bFloat, dwRate, 1, COMMON_CHANNELS_MAX);
            if (wOwnChannels > COMMON_CHANNELS_MAX) {
                AddRange(bFloat, dwRate, wOwnChannels, wOwnChannels);
            }
        }
    }
    // Must follow the ranges: AddOffered filters through Allows, which searches them.
    AddOffered();
}

// A single rate steps by 1, so that a caller that counts the values of a range in its steps
// never divides by 0.
void CCaptureCaps::FillCaps(const Range& range, AUDIO_STREAM_CONFIG_CAPS* pCaps) {
    SetRange(&pCaps->MinimumChannels, &pCaps->MaximumChannels, &pCaps->ChannelsGranularity,
             range.wMinChannels, range.wMaxChannels, 1);
    SetRange(&pCaps->MinimumBitsPerSample, &pCaps->MaximumBitsPerSample,
             &pCaps->BitsPerSampleGranularity, range.wMinBits, range.wMaxBits, BITS_STEP);
    SetRange(&pCaps->MinimumSampleFrequency, &pCaps->MaximumSampleFrequency,
             &pCaps->SampleFrequencyGranularity, range.dwRate, range.dwRate, 1);
}

void CCaptureCaps::AddRange(bool bFloat, DWORD dwRate, WORD wMinChannels, WORD wMaxChannels) {
    const Range range = {bFloat,
                         dwRate,
                         wMinChannels,
                         wMaxChannels,
                         bFloat ? FLOAT_BITS : INTEGER_BITS_MIN,
                         bFloat ? FLOAT_BITS : INTEGER_BITS_MAX};
    // Only the range's default is tried here; Allows asks the converter again about the exact
    // format.
    if (CanMake(DefaultOf(range))) {
        m_ranges.push_back(range);
    }
}

void CCaptureCaps::AddOffered() {
    if (!m_channel.IsValid()) {
        return;
    }
    for (const SampleFormat& sample : CHOOSABLE_SAMPLES) {
        const CWaveFormat format =
            CWaveFormat::Make(m_channel.Rate(), m_channel.Channels(), sample.wBits, sample.bFloat);
        // The channel's own format is left out since GetOffered can give it as the first entry. At
        // a rate outside the table, such as 12000, the float format drops out too, as only an
        // integer range exists there.
        if (format != m_channel && Allows(format)) {
            m_offered.push_back(format);
        }
    }
}

// Prefers the channel's own count if the range holds it, else the largest: for a range of 1 to 2,
// a mono channel gives 1 and a six-channel one gives 2. Bits are the range's least, so 16 for
// integer and 32 for float.
CWaveFormat CCaptureCaps::DefaultOf(const Range& range) const {
    WORD wChannels = range.wMaxChannels;
    if (m_channel.IsValid() && m_channel.Channels() >= range.wMinChannels &&
        m_channel.Channels() <= range.wMaxChannels) {
        wChannels = m_channel.Channels();
    }
    return CWaveFormat::Make(range.dwRate, wChannels, range.wMinBits, range.bFloat);
}

bool CCaptureCaps::Contains(const Range& range, const CWaveFormat& format) {
    const WORD wBits = format.ContainerBits();
    return format.IsFloat() == range.bFloat && format.Rate() == range.dwRate &&
           format.Channels() >= range.wMinChannels && format.Channels() <= range.wMaxChannels &&
           wBits >= range.wMinBits && wBits <= range.wMaxBits && wBits % BITS_STEP == 0;
}

bool CCaptureCaps::CanMake(const CWaveFormat& format) const {
    // With no readable channel the format stands in as its own source, so the question becomes
    // whether the converter handles it at all.
    return CAudioConverter::CanConvert(m_channel.IsValid() ? m_channel : format, format);
}

// The index is not checked, so i must lie within the list. With the channel's type at 0, index 1
// is m_ranges[0].
HRESULT CCaptureCaps::Get(int i, CMediaType* pmt, AUDIO_STREAM_CONFIG_CAPS* pCaps) const {
    std::memset(pCaps, 0, sizeof(*pCaps));
    pCaps->guid = MEDIATYPE_Audio;
    if (HasChannelFirst() && i == 0) {
        const WAVEFORMATEX* pwfx = WaveFormatOf(*m_pChannel);
        if (pwfx != nullptr) {
            // Minimum equals maximum throughout, as this type is given unchanged. FillCaps does
            // not read the float flag, so false serves for any format.
            FillCaps({false, pwfx->nSamplesPerSec, pwfx->nChannels, pwfx->nChannels,
                      pwfx->wBitsPerSample, pwfx->wBitsPerSample},
                     pCaps);
        }
        return pmt->Set(*m_pChannel);
    }
    const Range& range = m_ranges[static_cast<size_t>(i - (HasChannelFirst() ? 1 : 0))];
    FillCaps(range, pCaps);
    return DefaultOf(range).ToMediaType(pmt);
}

BOOL CCaptureCaps::Allows(const CMediaType& mt) const {
    // Compared before parsing, so the channel's type is accepted even if CWaveFormat cannot read
    // it.
    if (m_pChannel != nullptr && mt == *m_pChannel) {
        return TRUE;
    }
    CWaveFormat format;
    return CWaveFormat::FromMediaType(mt, &format, nullptr) && Allows(format);
}

BOOL CCaptureCaps::Allows(const CWaveFormat& format) const {
    if (m_channel.IsValid() && format == m_channel) {
        return TRUE;
    }
    // A range's type is one the converter makes; the others of a range the converter may not.
    for (const Range& range : m_ranges) {
        if (Contains(range, format)) {
            // The first match settles it: CanMake depends on the format alone, so a later range
            // would give the same answer.
            return CanMake(format);
        }
    }
    return FALSE;
}

HRESULT CCaptureCaps::GetOffered(int i, CMediaType* pmt) const {
    if (HasChannelFirst() && i == 0) {
        return pmt->Set(*m_pChannel);
    }
    return m_offered[static_cast<size_t>(i - (HasChannelFirst() ? 1 : 0))].ToMediaType(pmt);
}
