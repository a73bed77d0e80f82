// Samples of a wave format as numbers from -1 to 1 and back: what the tone generator writes and
// the peak meter and the tone check read.
#pragma once

#include "convert/CWaveFormat.h"

class CSampleCodec {
public:
    explicit CSampleCodec(const CWaveFormat& format);

    // The sample of one channel of the frame at pFrame.
    double Decode(const BYTE* pFrame, WORD wChannel) const;
    // Writes v (clipped to -1..1) into one channel of the frame at pFrame.
    void Encode(double v, BYTE* pFrame, WORD wChannel) const;

private:
    WORD m_cbSample;   // bytes per sample
    WORD m_wValidBits; // bits of the signal, at the top of the sample
    bool m_bFloat;
};
