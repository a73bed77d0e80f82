// Checks a recording against the tone that was played: the frequency its first channel
// crosses zero at, and whether every frame follows the tone exactly from wherever the
// recording began (a lost or repeated packet breaks the sequence).
#pragma once

#include "tools/tone/CToneGenerator.h"

#include <vector>

class CToneAnalysis {
public:
    CToneAnalysis(const CWaveFormat& format, DWORD dwFrequency);

    // pData holds whole frames of the tone's format.
    void Analyse(const std::vector<BYTE>& data);

    // Hertz from the upward zero crossings; 0 when there are fewer than two.
    double MeasuredFrequency() const { return m_dFrequency; }
    // The first frame that does not follow the tone, or -1 when all do.
    LONGLONG FirstBreak() const { return m_llFirstBreak; }
    // The frame of the tone (counted within its period) the recording begins with, -1 when its
    // first frames are nowhere in it.
    LONGLONG Start() const { return m_llStart; }
    LONGLONG Frames() const { return m_llFrames; }

private:
    // Where in the tone the recording begins; -1 when its first frames are nowhere in it.
    LONGLONG FindStart(const std::vector<BYTE>& data) const;
    void MeasureFrequency(const std::vector<BYTE>& data);

    CToneGenerator m_tone;
    LONGLONG m_llFrames = 0;
    double m_dFrequency = 0;
    LONGLONG m_llFirstBreak = -1;
    LONGLONG m_llStart = -1;
};
