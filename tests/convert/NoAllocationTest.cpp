// Convert and Drain allocate nothing: a recorder's reader thread converts every packet, and every
// buffer the conversion needs is made once, by SetFormats.
#include "convert/CAudioConverter.h"
#include "tests/convert/AllocationCount.h"
#include "tests/convert/ConvertTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(NoAllocationTest, ConvertAndDrainAllocateNothing) {
    const CWaveFormat surround = CWaveFormat::Make(44100, 6, 16, false);
    const struct {
        CWaveFormat in;
        CWaveFormat out;
    } cases[] = {
        {surround, CWaveFormat::Make(48000, 2, 32, true)},
        {CWaveFormat::Make(48000, 1, 24, false), CWaveFormat::Make(22050, 2, 16, false)},
        {CWaveFormat::Make(22050, 2, 16, false), CWaveFormat::Make(192000, 2, 16, false)},
        {surround, CWaveFormat::Make(44100, 1, 8, false)},
        {surround, surround},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.Describe() + L" to " + c.out.Describe());
        // The tone has 4410 frames whatever the input rate: 100 ms at 44100 Hz, 200 ms at 22050
        // Hz.
        const std::vector<BYTE> input = dv_test::Tone(c.in, 44100 / 10, 997, 0.5);
        CAudioConverter converter;
        ASSERT_EQ(S_OK, converter.SetFormats(c.in, c.out));
        // Made before counting starts and sized for the largest packet, so the shorter last packet
        // and the drain can share it.
        std::vector<BYTE> output(static_cast<size_t>(converter.MaxOutputBytes(4099)));
        // Only the Convert and Drain calls belong between start and stop. The tone, the output
        // vector, SetFormats and the trace text may allocate, so they stay outside.
        dv_test::StartCountingAllocations();
        // 4099 is no multiple of the frame sizes here, so packets also end inside frames: with
        // 12-byte frames the first one leaves 7 bytes over.
        for (size_t offset = 0; offset < input.size(); offset += 4099) {
            const LONG cb = static_cast<LONG>(std::min<size_t>(4099, input.size() - offset));
            converter.Convert(input.data() + offset, cb, output.data());
        }
        converter.Drain(output.data());
        EXPECT_EQ(0, dv_test::StopCountingAllocations());
    }
}
