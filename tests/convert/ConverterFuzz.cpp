// The converter fed the format blocks of two media types, as another process would write them,
// and then a run of steps: a byte 0xFF drains, 0xFE resets, any other byte b converts the next
// (b + 1) * 7 bytes. Every call writes into a buffer of exactly the bytes MaxOutputBytes gave
// (a write past it is caught) and returns whole frames within it.
#include "convert/CAudioConverter.h"
#include "tests/support/FuzzInput.h"

#include <algorithm>
#include <vector>

namespace {

// Buffers beyond this are left out, to keep the runs fast: the bound only shrinks with cb.
constexpr LONG kMaxBuffer = 1 << 22;

void Check(bool bHolds) {
    if (!bHolds) {
        __builtin_trap();
    }
}

void CheckWritten(const CAudioConverter& converter, LONG cbWritten, LONG cbBuffer) {
    Check(cbWritten >= 0 && cbWritten <= cbBuffer &&
          cbWritten % converter.Output().BlockAlign() == 0);
}

void Drain(CAudioConverter& converter) {
    std::vector<BYTE> buffer(static_cast<size_t>(converter.MaxOutputBytes(0)));
    const LONG cb = converter.Drain(buffer.empty() ? nullptr : buffer.data());
    CheckWritten(converter, cb, static_cast<LONG>(buffer.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t cbData) {
    FuzzInput input(pData, cbData);
    CMediaType mtIn;
    CMediaType mtOut;
    CWaveFormat in;
    CWaveFormat out;
    if (!input.TakeMediaType(&mtIn) || !input.TakeMediaType(&mtOut) ||
        !CWaveFormat::FromMediaType(mtIn, &in, nullptr) ||
        !CWaveFormat::FromMediaType(mtOut, &out, nullptr)) {
        return 0;
    }
    CAudioConverter converter;
    const HRESULT hr = converter.SetFormats(in, out);
    Check((hr == S_OK) == CAudioConverter::CanConvert(in, out));
    if (hr != S_OK) {
        Check(hr == E_INVALIDARG && !converter.Input().IsValid());
        return 0;
    }
    Check(converter.Input() == in && converter.Output() == out &&
          converter.IsPassThrough() == (in == out));
    const std::uint8_t* p = input.Rest();
    std::size_t cbLeft = input.RestLength();
    while (cbLeft > 0) {
        const std::uint8_t step = *p++;
        --cbLeft;
        if (step == 0xFF) {
            Drain(converter);
            continue;
        }
        if (step == 0xFE) {
            converter.Reset();
            continue;
        }
        LONG cb = static_cast<LONG>(std::min<std::size_t>(cbLeft, (step + 1u) * 7u));
        while (cb > 1 && converter.MaxOutputBytes(cb) > kMaxBuffer) {
            cb /= 2;
        }
        if (cb == 0 || converter.MaxOutputBytes(cb) > kMaxBuffer) {
            break;
        }
        std::vector<BYTE> buffer(static_cast<size_t>(converter.MaxOutputBytes(cb)));
        CheckWritten(converter, converter.Convert(p, cb, buffer.data()),
                     static_cast<LONG>(buffer.size()));
        p += cb;
        cbLeft -= static_cast<std::size_t>(cb);
    }
    Drain(converter);
    return 0;
}
