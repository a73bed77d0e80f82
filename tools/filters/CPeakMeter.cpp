// The loudest sample of each channel, measured on a streaming thread and taken by the display.
#include "tools/filters/CPeakMeter.h"

#include "convert/CSampleCodec.h"

#include <cmath>

void CPeakMeter::SetFormat(const CWaveFormat& format) {
    CAutoLock lock(&m_csPeaks);
    m_format = format;
    m_peaks.assign(format.Channels(), 0.0);
    m_bMeasured = false;
}

void CPeakMeter::Measure(const BYTE* pData, size_t cb) {
    CAutoLock lock(&m_csPeaks);
    // Until SetFormat has given a valid format there is no frame size to step by, so the data is
    // ignored.
    if (!m_format.IsValid()) {
        return;
    }
    const CSampleCodec codec(m_format);
    const size_t cbFrame = m_format.BlockAlign();
    // Less than one whole frame does not count as a measurement. The loop likewise skips a
    // trailing partial frame: with 4-byte frames, 10 bytes give two frames and leave 2 bytes
    // unread.
    m_bMeasured = m_bMeasured || cb >= cbFrame;
    for (size_t offset = 0; offset + cbFrame <= cb; offset += cbFrame) {
        for (WORD c = 0; c < m_format.Channels(); ++c) {
            const double v = std::fabs(codec.Decode(pData + offset, c));
            if (v > m_peaks[c]) {
                m_peaks[c] = v;
            }
        }
    }
}

std::vector<double> CPeakMeter::TakePeaks() {
    CAutoLock lock(&m_csPeaks);
    std::vector<double> peaks = m_peaks;
    m_peaks.assign(m_peaks.size(), 0.0);
    m_bMeasured = false;
    return peaks;
}

bool CPeakMeter::TakeNewPeaks(std::vector<double>* pPeaks) {
    // Held over both the test and the take, so no Measure can fall between them. TakePeaks enters
    // the same lock again, which a critical section allows its owning thread.
    CAutoLock lock(&m_csPeaks);
    if (!m_bMeasured) {
        return false;
    }
    *pPeaks = TakePeaks();
    return true;
}
