/*
 * Reads the audio format out of a media type and turns it into byte counts, working in 64 bits and
 * clamping before the result is narrowed.
 */
#include "source/WaveFormat.h"

#include <algorithm>

namespace {

constexpr LONGLONG LONG_LIMIT = 0x7FFFFFFF;
constexpr LONGLONG DWORD_LIMIT = 0xFFFFFFFF;

} // namespace

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt) {
    if (!IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || mt.pbFormat == nullptr ||
        mt.cbFormat < sizeof(WAVEFORMATEX)) {
        return nullptr;
    }
    // The pointer leads into mt's own format block, so it is valid only as long as that block is.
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
    // For 16-bit stereo at 48000 Hz with a block of 4 and an average of 0, the candidates are 0,
    // 192000 and 192000, so the empty average does not shrink the result.
    return static_cast<LONG>(std::min(std::max({cbAverage, cbBlocks, cbSamples}), LONG_LIMIT));
}
