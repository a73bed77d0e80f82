// Wave formats from format blocks, media types or numbers: checked, described, timed.
#include "convert/CWaveFormat.h"

#include "convert/Printf.h"

#include <cstring>
#include <cwchar>

namespace {

// Format blocks are checked field by field and kept as bytes in one of two normalised shapes,
// plain or extensible. Parse is the gate: FromMediaType hands it a media type's block, and Make
// hands it a block built from numbers, so both obey the same rules. The accessors, the media type
// and the description then read the stored bytes without checking them again. A refusal returns
// false, with a readable reason if the caller asked for one.
constexpr size_t kPlainHeaderBytes = 16; // a WAVEFORMATEX without its cbSize
constexpr WORD kExtensibleExtraBytes = 22;

// Tags of compressed formats people meet in WAV files, to name what they gave us.
struct TagName {
    WORD tag;
    const wchar_t* name;
};
const TagName kCompressedTags[] = {
    {0x0002, L"Microsoft ADPCM"},
    {0x0006, L"A-law"},
    {0x0007, L"mu-law"},
    {0x0011, L"IMA ADPCM"},
    {0x0031, L"GSM 6.10"},
    {0x0050, L"MPEG audio"},
    {0x0055, L"MP3"},
    {0x00FF, L"AAC"},
    {0x0161, L"Windows Media Audio"},
    {0x2000, L"AC-3"},
    {0xF1AC, L"FLAC"},
};

// Used once a tag has been refused; a tag without an entry is reported by its number alone.
std::wstring TagText(WORD tag) {
    for (const TagName& entry : kCompressedTags) {
        if (entry.tag == tag) {
            return Printf(L"format tag 0x%04X (%ls)", tag, entry.name);
        }
    }
    return Printf(L"format tag 0x%04X", tag);
}

std::wstring GuidText(const GUID& guid) {
    // A GUID in braces takes 38 characters and the terminator one more, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// The usual speaker positions for a channel count; none beyond 7.1.
DWORD DefaultChannelMask(WORD wChannels) {
    // Indexed by channel count, each mask having as many bits as there are channels: 4 gives 0x33,
    // the front and back pairs, and 6 gives 0x3F. Larger counts get 0, which names no speakers and
    // makes the channel mixer go by channel order.
    static const DWORD kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return wChannels < sizeof kMasks / sizeof kMasks[0] ? kMasks[wChannels] : 0;
}

// Returns false in each case so that checks can end in "|| Refuse(...)" or return it directly. A
// null pProblem just drops the text.
bool Refuse(std::wstring* pProblem, const std::wstring& problem) {
    if (pProblem) {
        *pProblem = problem;
    }
    return false;
}

// Has to pass before CheckLayout, which divides the bits by 8 and relies on whole bytes.
bool CheckBits(WORD wBits, bool bFloat, std::wstring* pProblem) {
    if (bFloat) {
        return wBits == 32 || wBits == 64 ||
               Refuse(pProblem, Printf(L"%u-bit float is not supported (32 or 64 bits)", wBits));
    }
    return wBits == 8 || wBits == 16 || wBits == 24 || wBits == 32 ||
           Refuse(pProblem, Printf(L"%u-bit PCM is not supported (8, 16, 24 or 32 bits)", wBits));
}

// The fields every wave format must agree on, whatever its tag.
bool CheckLayout(const WAVEFORMATEX& wfx, std::wstring* pProblem) {
    if (wfx.nChannels == 0) {
        return Refuse(pProblem, L"the format has no channels");
    }
    // The conversions between frames and time divide by the rate.
    if (wfx.nSamplesPerSec == 0) {
        return Refuse(pProblem, L"the sample rate is 0 Hz");
    }
    // Computed in 32 bits so that a frame too large for the 16-bit field shows as a mismatch:
    // 16384 channels of 32 bits make 65536, which no nBlockAlign can equal.
    const DWORD dwFrame = static_cast<DWORD>(wfx.nChannels) * (wfx.wBitsPerSample / 8);
    if (wfx.nBlockAlign != dwFrame) {
        return Refuse(pProblem,
                      Printf(L"block align %u does not match %u channels of %u bits (expected %u)",
                             wfx.nBlockAlign, wfx.nChannels, wfx.wBitsPerSample, dwFrame));
    }
    // 48000 Hz of 4-byte frames is 192000. The product is taken in 64 bits because a 32-bit one
    // could wrap round and match a wrong nAvgBytesPerSec.
    const unsigned long long ullRate =
        static_cast<unsigned long long>(wfx.nSamplesPerSec) * wfx.nBlockAlign;
    if (ullRate > 0xFFFFFFFFull) {
        return Refuse(pProblem, L"the data rate does not fit 32 bits");
    }
    if (wfx.nAvgBytesPerSec != ullRate) {
        return Refuse(pProblem,
                      Printf(L"%lu bytes per second do not match %lu Hz of %u-byte frames "
                             L"(expected %lu)",
                             static_cast<unsigned long>(wfx.nAvgBytesPerSec),
                             static_cast<unsigned long>(wfx.nSamplesPerSec), wfx.nBlockAlign,
                             static_cast<unsigned long>(ullRate)));
    }
    return true;
}

} // namespace

// Checks size first, then the tag, bits, layout and valid bits, since each step relies on the ones
// before it. *pFormat is assigned only at the end, so a refused block leaves the caller's format
// as it was.
bool CWaveFormat::Parse(const BYTE* pBlock, size_t cbBlock, CWaveFormat* pFormat,
                        std::wstring* pProblem) {
    if (pBlock == nullptr || cbBlock < kPlainHeaderBytes) {
        return Refuse(pProblem, Printf(L"the wave format has %u bytes; it needs at least 16",
                                       static_cast<unsigned>(cbBlock)));
    }
    WAVEFORMATEXTENSIBLE wfx = {};
    // Copying into a zeroed structure handles blocks of different lengths and alignments: a
    // 16-byte one leaves cbSize at 0, and bytes past the extensible structure are ignored.
    std::memcpy(&wfx, pBlock, cbBlock < sizeof wfx ? cbBlock : sizeof wfx);
    const WORD tag = wfx.Format.wFormatTag;
    bool bFloat = tag == WAVE_FORMAT_IEEE_FLOAT;
    WORD wValidBits = wfx.Format.wBitsPerSample;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // Both the bytes really present and the extra size claimed in the header must cover the
        // extension, before its fields are read.
        if (cbBlock < sizeof(WAVEFORMATEXTENSIBLE) || wfx.Format.cbSize < kExtensibleExtraBytes) {
            return Refuse(pProblem,
                          Printf(L"the extensible wave format is cut short (%u bytes; it needs 40)",
                                 static_cast<unsigned>(cbBlock)));
        }
        if (wfx.SubFormat == MEDIASUBTYPE_IEEE_FLOAT) {
            bFloat = true;
        } else if (wfx.SubFormat != MEDIASUBTYPE_PCM) {
            return Refuse(pProblem, L"the extensible format's sub-format " +
                                        GuidText(wfx.SubFormat) + L" is not PCM or IEEE float");
        }
        // May be below the container size, as with 24 valid bits in 32-bit samples.
        wValidBits = wfx.Samples.wValidBitsPerSample;
    } else if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) {
        return Refuse(pProblem,
                      TagText(tag) + L" is compressed audio; only PCM and IEEE float can be used");
    }
    if (!CheckBits(wfx.Format.wBitsPerSample, bFloat, pProblem) ||
        !CheckLayout(wfx.Format, pProblem)) {
        return false;
    }
    // Zero valid bits would give CSampleCodec a negative shift for its scale, and more than the
    // container holds a negative padding. Float samples have no padding, so the two sizes must
    // agree.
    if (wValidBits == 0 || wValidBits > wfx.Format.wBitsPerSample ||
        (bFloat && wValidBits != wfx.Format.wBitsPerSample)) {
        return Refuse(pProblem, Printf(L"%u valid bits do not fit %u-bit %ls samples", wValidBits,
                                       wfx.Format.wBitsPerSample, bFloat ? L"float" : L"PCM"));
    }
    CWaveFormat format;
    format.m_bFloat = bFloat;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        // Set to what is actually stored, since extra bytes after the known fields are not kept.
        // The block is thus 40 bytes when extensible and 18 otherwise, whatever length came in.
        wfx.Format.cbSize = kExtensibleExtraBytes;
        format.m_block.assign(reinterpret_cast<BYTE*>(&wfx),
                              reinterpret_cast<BYTE*>(&wfx) + sizeof(WAVEFORMATEXTENSIBLE));
    } else {
        wfx.Format.cbSize = 0;
        format.m_block.assign(reinterpret_cast<BYTE*>(&wfx.Format),
                              reinterpret_cast<BYTE*>(&wfx.Format) + sizeof(WAVEFORMATEX));
    }
    *pFormat = format;
    return true;
}

bool CWaveFormat::FromMediaType(const AM_MEDIA_TYPE& mt, CWaveFormat* pFormat,
                                std::wstring* pProblem) {
    if (mt.majortype != MEDIATYPE_Audio) {
        return Refuse(pProblem, L"the stream is not audio");
    }
    // The format type says what pbFormat points to, so it is checked before the block is read as a
    // wave format. The subtype is not consulted; the block's own tag decides.
    if (mt.formattype != FORMAT_WaveFormatEx) {
        return Refuse(pProblem, L"the audio stream has no wave format");
    }
    return Parse(mt.pbFormat, mt.cbFormat, pFormat, pProblem);
}

// Arguments that Parse refuses give back a default-constructed format rather than an error, so the
// caller has to check the result.
CWaveFormat CWaveFormat::Make(DWORD dwRate, WORD wChannels, WORD wBits, bool bFloat) {
    WAVEFORMATEXTENSIBLE wfx = {};
    wfx.Format.wFormatTag = bFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfx.Format.nChannels = wChannels;
    wfx.Format.nSamplesPerSec = dwRate;
    wfx.Format.wBitsPerSample = wBits;
    wfx.Format.nBlockAlign = static_cast<WORD>(wChannels * (wBits / 8));
    // A frame size or data rate too big for its field is cut here, and Parse then refuses it,
    // because it recomputes both in wider types.
    wfx.Format.nAvgBytesPerSec = dwRate * wfx.Format.nBlockAlign;
    size_t cbBlock = sizeof(WAVEFORMATEX);
    // More than two channels need a speaker mask, and PCM above 16 bits states its valid bits, so
    // both take the extensible form. Stereo 32-bit float stays plain.
    if (wChannels > 2 || (!bFloat && wBits > 16)) {
        wfx.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        wfx.Format.cbSize = kExtensibleExtraBytes;
        wfx.Samples.wValidBitsPerSample = wBits;
        wfx.dwChannelMask = DefaultChannelMask(wChannels);
        wfx.SubFormat = bFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
        cbBlock = sizeof(WAVEFORMATEXTENSIBLE);
    }
    CWaveFormat format;
    Parse(reinterpret_cast<const BYTE*>(&wfx), cbBlock, &format, nullptr);
    return format;
}

WORD CWaveFormat::ValidBits() const {
    if (!IsExtensible()) {
        return ContainerBits();
    }
    WAVEFORMATEXTENSIBLE wfx;
    // Copied out rather than cast, as a byte vector promises no alignment for the structure. The
    // IsExtensible test above ensures that there are enough bytes to copy.
    std::memcpy(&wfx, m_block.data(), sizeof wfx);
    return wfx.Samples.wValidBitsPerSample;
}

// A plain format has no mask and reports 0, the same as an extensible one that names no speakers.
DWORD CWaveFormat::ChannelMask() const {
    if (!IsExtensible()) {
        return 0;
    }
    WAVEFORMATEXTENSIBLE wfx;
    std::memcpy(&wfx, m_block.data(), sizeof wfx);
    return wfx.dwChannelMask;
}

// Plain PCM leaves out the trailing cbSize and takes 16 bytes; plain float takes 18 and an
// extensible format 40.
size_t CWaveFormat::FmtChunkSize() const {
    return Header().wFormatTag == WAVE_FORMAT_PCM ? kPlainHeaderBytes : m_block.size();
}

HRESULT CWaveFormat::ToMediaType(CMediaType* pmt) const {
    if (!IsValid()) {
        return E_UNEXPECTED;
    }
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    // Taken from m_bFloat rather than the tag, so an extensible block gets the same subtype as a
    // plain one.
    pmt->SetSubtype(m_bFloat ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetSampleSize(BlockAlign());
    // SetFormat allocates its own copy and returns null when it cannot, at which point the other
    // fields of *pmt are already set. The cast is needed only because its parameter is not const.
    if (!pmt->SetFormat(const_cast<BYTE*>(m_block.data()), static_cast<ULONG>(m_block.size()))) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

std::wstring CWaveFormat::Describe() const {
    if (!IsValid()) {
        return L"no format";
    }
    // Differing sizes imply PCM, because Parse refuses float with padding. A padded 5.1 format
    // reads "24-bit PCM in 32-bit samples, 48000 Hz, 6 channels (extensible, speakers 0x3F)".
    std::wstring text = ValidBits() != ContainerBits()
                            ? Printf(L"%u-bit PCM in %u-bit samples", ValidBits(), ContainerBits())
                            : Printf(L"%u-bit %ls", ContainerBits(), m_bFloat ? L"float" : L"PCM");
    text += Printf(L", %lu Hz, ", static_cast<unsigned long>(Rate()));
    if (Channels() == 1) {
        text += L"mono";
    } else if (Channels() == 2) {
        text += L"stereo";
    } else {
        text += Printf(L"%u channels", Channels());
    }
    if (IsExtensible()) {
        text += Printf(L" (extensible, speakers 0x%lX)", static_cast<unsigned long>(ChannelMask()));
    }
    return text;
}

REFERENCE_TIME CWaveFormat::FramesToTime(LONGLONG llFrames) const {
    // Seconds and the remainder apart, so that long recordings do not overflow.
    const LONGLONG llRate = Rate();
    // At 44100 Hz, 66150 frames are 1 second and 22050 frames over, giving 10000000 + 5000000. The
    // fraction of a 100 ns unit is cut off.
    return (llFrames / llRate) * 10000000 + (llFrames % llRate) * 10000000 / llRate;
}

LONGLONG CWaveFormat::TimeToFrames(REFERENCE_TIME rt) const {
    const LONGLONG llRate = Rate();
    // Split like FramesToTime, for the same reason, and also rounded towards zero. The two are
    // therefore not exact inverses: at 44100 Hz one frame becomes 226 units, and 226 units become
    // 0 frames.
    return (rt / 10000000) * llRate + (rt % 10000000) * llRate / 10000000;
}
