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
    // The peaks (0 to 1) since the last take, one per channel.
    std::vector<double> TakePeaks();
    // As TakePeaks into *pPeaks, and true; false, leaving *pPeaks, when nothing was measured
    // since the last take: a player fills its buffers ahead of their playing, so its meter
    // shows the last audio it sent until it sends more.
    bool TakeNewPeaks(std::vector<double>* pPeaks);

private:
    CCritSec m_csPeaks;
    // Under m_csPeaks:
    CWaveFormat m_format;
    std::vector<double> m_peaks;
    bool m_bMeasured = false; // since the last take
};
