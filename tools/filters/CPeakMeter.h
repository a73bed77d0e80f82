// The loudest sample of each channel since the display last asked: fed on a streaming thread,
// read on the command's thread.
#pragma once

#include "baseclasses/CCritSec.h"
#include "convert/CWaveFormat.h"

#include <vector>

class CPeakMeter {
public:
    // Starts over with the channels of format.
    void SetFormat(const CWaveFormat& format);
    void Measure(const BYTE* pData, size_t cb);
    // The peaks (0 to 1) since the last call, one per channel.
    std::vector<double> TakePeaks();

private:
    CCritSec m_csPeaks;
    CWaveFormat m_format;
    std::vector<double> m_peaks;
};
