// A sine tone of a whole number of hertz, the same in every channel, at half of full scale.
// Frame n holds sin(2 pi ((f n) mod rate) / rate): computed from integers, the tone repeats
// exactly, so that a recording of it can be checked frame by frame.
#pragma once

#include "tools/wav/CAudioSource.h"
#include "convert/CSampleCodec.h"

class CToneGenerator : public CAudioSource {
public:
    static constexpr double AMPLITUDE = 0.5;

    CToneGenerator(const CWaveFormat& format, DWORD dwFrequency);

    const CWaveFormat& Format() const override { return m_format; }
    // Never ends.
    HRESULT Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) override;
    HRESULT Rewind() override;
    std::wstring Problem() const override { return std::wstring(); }

    // The frames from llFirst on, as Read gives them after llFirst frames.
    void Fill(LONGLONG llFirst, LONG lFrames, BYTE* pFrames) const;
    // How many frames until the tone repeats.
    LONGLONG Period() const;

private:
    CWaveFormat m_format;
    CSampleCodec m_codec;
    DWORD m_dwFrequency;
    LONGLONG m_llNext = 0; // the next frame Read gives
};
