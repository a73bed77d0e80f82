/*
 * Settles a sample's size in bytes from the kept suggestion, the input pin's request and the
 * format, and converts between bytes and time. Properties and SampleLength both go through
 * SampleBytes, so buffers and length agree when given the same type and request. BytesOf turns
 * such a length back into bytes, for a buffer of a given size.
 */
#include "source/CSampleSizing.h"

#include "convert/WaveFormat.h"

#include <algorithm>
#include <limits>

namespace {

constexpr LONGLONG UNITS_PER_SECOND = 10000000;

LONG BlockOf(const AM_MEDIA_TYPE& mt) {
    const WAVEFORMATEX* pwfx = WaveFormatOf(mt);
    // At least 1, since WholeBlocks divides by it.
    return pwfx != nullptr && pwfx->nBlockAlign != 0 ? pwfx->nBlockAlign : 1;
}

// cb down to whole blocks of cbBlock, but at least one.
LONG WholeBlocks(LONGLONG cb, LONG cbBlock) {
    return static_cast<LONG>(std::max<LONGLONG>(cb - cb % cbBlock, cbBlock));
}

// The suggested value where there is one, else the default.
LONG SuggestedOr(LONG lSuggested, LONG lDefault) {
    return lSuggested > 0 ? lSuggested : lDefault;
}

} // namespace

HRESULT CSampleSizing::Suggest(const ALLOCATOR_PROPERTIES& props) {
    if (props.cbBuffer == 0) {
        return E_INVALIDARG;
    }
    m_suggested = props;
    return S_OK;
}

ALLOCATOR_PROPERTIES CSampleSizing::Properties(const AM_MEDIA_TYPE& mt,
                                               const ALLOCATOR_PROPERTIES& request) const {
    ALLOCATOR_PROPERTIES props;
    props.cBuffers = std::max({MIN_BUFFERS, m_suggested.cBuffers, request.cBuffers});
    // A request above one second enlarges the buffer only; the sample's length stays capped.
    props.cbBuffer = std::max(SampleBytes(mt, request), request.cbBuffer);
    props.cbAlign = std::max({LONG{1}, m_suggested.cbAlign, request.cbAlign});
    props.cbPrefix = 0;
    return props;
}

REFERENCE_TIME CSampleSizing::SampleLength(const AM_MEDIA_TYPE& mt,
                                           const ALLOCATOR_PROPERTIES& request) const {
    return LengthOf(SampleBytes(mt, request), mt);
}

LONG CSampleSizing::SampleBytes(const AM_MEDIA_TYPE& mt,
                                const ALLOCATOR_PROPERTIES& request) const {
    const LONG cbBlock = BlockOf(mt);
    // In 64 bits: 192000 bytes a second times 100000 already passes 32 bits, and gives 1920 bytes.
    const LONGLONG cbDefault = LONGLONG{StreamByteRate(mt)} * DEFAULT_LENGTH / UNITS_PER_SECOND;
    const LONGLONG cbWanted = SuggestedOr(
        m_suggested.cbBuffer,
        SuggestedOr(request.cbBuffer, static_cast<LONG>(std::min<LONGLONG>(
                                          cbDefault, std::numeric_limits<LONG>::max()))));
    const WAVEFORMATEX* pwfx = WaveFormatOf(mt);
    const LONG cbSecond = pwfx != nullptr ? OneSecondOfAudio(*pwfx) : cbBlock;
    return WholeBlocks(std::min<LONGLONG>(cbWanted, cbSecond), cbBlock);
}

LONG CSampleSizing::BytesOf(REFERENCE_TIME rtLength, const AM_MEDIA_TYPE& mt, LONG cbBuffer) {
    const LONG cbBlock = BlockOf(mt);
    // WholeBlocks would round up to a block here and overrun the buffer.
    if (cbBuffer < cbBlock) {
        return cbBuffer;
    }
    // Rounded to the nearest byte: a length is itself a byte count rounded down.
    const LONGLONG cb = (rtLength * StreamByteRate(mt) + UNITS_PER_SECOND / 2) / UNITS_PER_SECOND;
    // At 176400 bytes a second, 8 bytes last 453 units, which come back as 7.99 bytes: cut to 7,
    // they would lose a 4-byte block.
    return std::min(WholeBlocks(cb, cbBlock), WholeBlocks(cbBuffer, cbBlock));
}

REFERENCE_TIME CSampleSizing::LengthOf(LONGLONG cb, const AM_MEDIA_TYPE& mt) {
    const DWORD dwByteRate = StreamByteRate(mt);
    return dwByteRate != 0 ? DurationOfBytes(cb, dwByteRate) : 0;
}
