// Tones, constants, formats and converted streams for the converter's tests.
#include "tests/convert/ConvertTestSupport.h"

#include "convert/CSampleCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dv_test {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Copies the format's own block over a zeroed structure, so a plain 18-byte block fills only the
// leading WAVEFORMATEX. The valid bits and sub-format it lacks are then derived from the format,
// while the channel mask stays 0 unless the caller sets it. A block that is already extensible
// keeps its own three values.
WAVEFORMATEXTENSIBLE ExtensibleBlock(const CWaveFormat& format) {
    WAVEFORMATEXTENSIBLE wfx = {};
    std::memcpy(&wfx, format.Block().data(), format.Block().size());
    wfx.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The extension is what follows WAVEFORMATEX in the 40-byte structure: 40 - 18 = 22.
    wfx.Format.cbSize = 22;
    if (!format.IsExtensible()) {
        wfx.Samples.wValidBitsPerSample = format.ContainerBits();
        wfx.SubFormat = format.IsFloat() ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    }
    return wfx;
}

// Sends the edited block back through Parse, so a changed format has to pass the same checks as
// one read from outside. The expectation is non-fatal because the function returns a value: a
// refusal marks the test as failed, and the caller still gets format as Parse left it.
CWaveFormat Parsed(const WAVEFORMATEXTENSIBLE& wfx) {
    CWaveFormat format;
    std::wstring problem;
    EXPECT_TRUE(
        CWaveFormat::Parse(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx, &format, &problem))
        << problem.c_str();
    return format;
}

} // namespace

std::vector<BYTE> Tone(const CWaveFormat& format, LONG cFrames, double dFrequency,
                       double dAmplitude) {
    const CSampleCodec codec(format);
    std::vector<BYTE> bytes(static_cast<size_t>(cFrames) * format.BlockAlign());
    for (LONG i = 0; i < cFrames; ++i) {
        const double dCycles = dFrequency * i / format.Rate();
        // Whole cycles are dropped before the sine, which keeps its argument below one turn and
        // its precision the same late in a long tone. At 997 Hz and 44100 Hz, frame 100 is at
        // 2.2608 cycles, so only 0.2608 of a turn is passed on.
        const double v = dAmplitude * std::sin(kTwoPi * (dCycles - std::floor(dCycles)));
        for (WORD c = 0; c < format.Channels(); ++c) {
            codec.Encode(v, bytes.data() + static_cast<size_t>(i) * format.BlockAlign(), c);
        }
    }
    return bytes;
}

// values must hold at least one entry for each channel, as the index is not checked.
std::vector<BYTE> Constant(const CWaveFormat& format, LONG cFrames,
                           const std::vector<double>& values) {
    const CSampleCodec codec(format);
    std::vector<BYTE> bytes(static_cast<size_t>(cFrames) * format.BlockAlign());
    for (LONG i = 0; i < cFrames; ++i) {
        for (WORD c = 0; c < format.Channels(); ++c) {
            codec.Encode(values[c], bytes.data() + static_cast<size_t>(i) * format.BlockAlign(), c);
        }
    }
    return bytes;
}

std::vector<double> Samples(const CWaveFormat& format, const std::vector<BYTE>& bytes) {
    const CSampleCodec codec(format);
    // The division rounds down, so a partial frame at the end is left out: 10 bytes of 4-byte
    // frames give 2 frames.
    const size_t cFrames = bytes.size() / format.BlockAlign();
    std::vector<double> samples;
    samples.reserve(cFrames * format.Channels());
    for (size_t i = 0; i < cFrames; ++i) {
        for (WORD c = 0; c < format.Channels(); ++c) {
            samples.push_back(codec.Decode(bytes.data() + i * format.BlockAlign(), c));
        }
    }
    return samples;
}

CWaveFormat WithMask(const CWaveFormat& format, DWORD dwMask) {
    WAVEFORMATEXTENSIBLE wfx = ExtensibleBlock(format);
    wfx.dwChannelMask = dwMask;
    return Parsed(wfx);
}

CWaveFormat WithValidBits(const CWaveFormat& format, WORD wValidBits) {
    WAVEFORMATEXTENSIBLE wfx = ExtensibleBlock(format);
    wfx.Samples.wValidBitsPerSample = wValidBits;
    return Parsed(wfx);
}

std::vector<BYTE> ConvertStream(CAudioConverter& converter, const std::vector<BYTE>& input,
                                const std::function<LONG(size_t)>& packetBytes) {
    const LONG cbOutFrame = converter.Output().BlockAlign();
    std::vector<BYTE> output;
    size_t offset = 0;
    for (size_t index = 0; offset < input.size(); ++index) {
        const LONG cbLeft = static_cast<LONG>(input.size() - offset);
        const LONG cbWanted = packetBytes(index);
        // The packet is never longer than what is left and never empty, since 0 or less takes the
        // rest; each pass therefore moves offset forward and the loop ends.
        const LONG cbPacket = cbWanted > 0 ? std::min(cbWanted, cbLeft) : cbLeft;
        std::vector<BYTE> out(static_cast<size_t>(converter.MaxOutputBytes(cbPacket)));
        const LONG cbOut = converter.Convert(input.data() + offset, cbPacket, out.data());
        EXPECT_LE(cbOut, static_cast<LONG>(out.size())) << "packet " << index;
        EXPECT_EQ(0, cbOut % cbOutFrame) << "packet " << index;
        output.insert(output.end(), out.begin(), out.begin() + cbOut);
        offset += static_cast<size_t>(cbPacket);
    }
    // The drain comes after the last packet, and also when the input is empty. With no new input,
    // MaxOutputBytes(0) is the bound for what it may write.
    std::vector<BYTE> tail(static_cast<size_t>(converter.MaxOutputBytes(0)));
    const LONG cbTail = converter.Drain(tail.data());
    EXPECT_LE(cbTail, static_cast<LONG>(tail.size()));
    EXPECT_EQ(0, cbTail % cbOutFrame);
    output.insert(output.end(), tail.begin(), tail.begin() + cbTail);
    return output;
}

LONG OddPackets(size_t index) {
    // With 4-byte frames the first packet ends 1 byte into a frame, the second at byte 8 on a
    // joint, the third at byte 341, again 1 byte in, and the fourth at byte 4440 on a joint.
    static const LONG kSizes[] = {1, 7, 333, 4099};
    return kSizes[index % 4];
}

} // namespace dv_test
