#include "convert/WaveFormat.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace {

constexpr LONGLONG LONG_LIMIT = 0x7FFFFFFF;
constexpr LONGLONG DWORD_LIMIT = 0xFFFFFFFF;

// Makes the fields that follow from the channels, rate and bits agree with them.
void MakeDerivedFieldsAgree(WAVEFORMATEXTENSIBLE* pwfx, bool bExtensible) {
    WAVEFORMATEX& header = pwfx->Format;
    header.nBlockAlign = static_cast<WORD>(header.nChannels * (header.wBitsPerSample / 8));
    const LONGLONG cbRate = static_cast<LONGLONG>(header.nSamplesPerSec) * header.nBlockAlign;
    header.nAvgBytesPerSec = static_cast<DWORD>(std::min(cbRate, DWORD_LIMIT));
    if (!bExtensible) {
        return;
    }
    pwfx->Samples.wValidBitsPerSample = header.wBitsPerSample;
    const CWaveFormat usual =
        CWaveFormat::Make(header.nSamplesPerSec, header.nChannels, header.wBitsPerSample,
                          pwfx->SubFormat == MEDIASUBTYPE_IEEE_FLOAT);
    if (usual.IsValid() && std::bitset<32>(pwfx->dwChannelMask).count() != header.nChannels) {
        pwfx->dwChannelMask = usual.ChannelMask();
    }
}

} // namespace

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt) {
    if (!IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX)) {
        return nullptr;
    }
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

DWORD StreamByteRate(const AM_MEDIA_TYPE& mt) {
    const WAVEFORMATEX* pwfx = WaveFormatOf(mt);
    if (pwfx == nullptr) {
        return 0;
    }
    if (pwfx->nAvgBytesPerSec != 0) {
        return pwfx->nAvgBytesPerSec;
    }
    const LONGLONG cbBlocks = static_cast<LONGLONG>(pwfx->nBlockAlign) * pwfx->nSamplesPerSec;
    return static_cast<DWORD>(std::min(cbBlocks, DWORD_LIMIT));
}

LONG OneSecondOfAudio(const WAVEFORMATEX& wfx) {
    // In 64 bits: the fields come from another process and their products overflow 32. The
    // three-field product needs all 64 bits unsigned (up to 65535 x 65535 x 0xFFFFFFFF).
    const LONGLONG cbAverage = wfx.nAvgBytesPerSec;
    const LONGLONG cbBlocks = static_cast<LONGLONG>(wfx.nBlockAlign) * wfx.nSamplesPerSec;
    const LONGLONG cbSamples = static_cast<LONGLONG>(static_cast<ULONGLONG>(wfx.wBitsPerSample) *
                                                     wfx.nChannels * wfx.nSamplesPerSec / 8);
    return static_cast<LONG>(std::min(std::max({cbAverage, cbBlocks, cbSamples}), LONG_LIMIT));
}

bool RequestedWaveFormat(const AM_MEDIA_TYPE& mt, CWaveFormat* pFormat) {
    if (CWaveFormat::FromMediaType(mt, pFormat, nullptr)) {
        return true;
    }
    if (mt.majortype != MEDIATYPE_Audio || WaveFormatOf(mt) == nullptr) {
        return false;
    }
    WAVEFORMATEXTENSIBLE wfx = {};
    const size_t cbBlock = std::min<size_t>(mt.cbFormat, sizeof wfx);
    std::memcpy(&wfx, mt.pbFormat, cbBlock);
    MakeDerivedFieldsAgree(&wfx, wfx.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                                     cbBlock == sizeof wfx);
    return CWaveFormat::Parse(reinterpret_cast<const BYTE*>(&wfx), cbBlock, pFormat, nullptr);
}
