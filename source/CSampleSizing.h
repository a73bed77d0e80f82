// How long the capture pin's samples are, and what it asks of the allocator for them. The
// recorder's own suggestion (IAMBufferNegotiation) comes first, then the buffer size its input pin
// asks for, and 10 ms where neither says: a whole number of the format's blocks, at least one and
// at most a second (a suggestion outside that is held to it; GetAllocatorProperties shows what
// came of it). The buffers hold at least one sample, and as much as the input pin asks for; there
// are at least three, and as many as either asks for.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

class CSampleSizing {
public:
    static constexpr REFERENCE_TIME DEFAULT_LENGTH = 100000;
    static constexpr LONG MIN_BUFFERS = 3;

    // IAMBufferNegotiation::SuggestAllocatorProperties: S_OK, or E_INVALIDARG for a buffer size
    // of 0 (nothing is kept then). A negative member asks for the pin's default, as it did
    // before any suggestion.
    HRESULT Suggest(const ALLOCATOR_PROPERTIES& props);
    // What the pin asks the allocator for, for samples of mt (which has a wave format and a byte
    // rate) with the input pin's request (zeros where it asks nothing).
    ALLOCATOR_PROPERTIES Properties(const AM_MEDIA_TYPE& mt,
                                    const ALLOCATOR_PROPERTIES& request) const;
    // The sample's length those properties were chosen for.
    REFERENCE_TIME SampleLength(const AM_MEDIA_TYPE& mt, const ALLOCATOR_PROPERTIES& request) const;

    // The bytes a sample of rtLength holds in mt: whole blocks, at least one, at most cbBuffer.
    static LONG BytesOf(REFERENCE_TIME rtLength, const AM_MEDIA_TYPE& mt, LONG cbBuffer);
    // How long cb bytes of mt last; 0 for a type without a byte rate.
    static REFERENCE_TIME LengthOf(LONGLONG cb, const AM_MEDIA_TYPE& mt);

private:
    LONG SampleBytes(const AM_MEDIA_TYPE& mt, const ALLOCATOR_PROPERTIES& request) const;

    // What was suggested; a negative member: nothing.
    ALLOCATOR_PROPERTIES m_suggested = {-1, -1, -1, -1};
};
