// Checking a recording against the tone: its measured frequency and the first frame that breaks it.
#include "tools/tone/CToneAnalysis.h"

#include "convert/CSampleCodec.h"

#include <cstring>

namespace {

// Frames compared before a place in the tone counts as the recording's start: enough that the
// repeated values around the tone's peaks cannot match by chance.
constexpr LONG kStartFrames = 64;
// Frames generated and compared at a time, so the buffer of expected audio stays this small
// however long the recording is.
constexpr LONG kCompareFrames = 4096;

} // namespace

CToneAnalysis::CToneAnalysis(const CWaveFormat& format, DWORD dwFrequency)
    : m_tone(format, dwFrequency) {}

// Tries each offset of one period in turn and returns the first that matches; later offsets would
// only repeat these. Relies on m_llFrames being set and above 0.
LONGLONG CToneAnalysis::FindStart(const std::vector<BYTE>& data) const {
    const size_t cbFrame = m_tone.Format().BlockAlign();
    // A recording shorter than kStartFrames is matched on all the frames it has.
    const LONG lFrames = m_llFrames < kStartFrames ? static_cast<LONG>(m_llFrames) : kStartFrames;
    std::vector<BYTE> expected(cbFrame * static_cast<size_t>(lFrames));
    for (LONGLONG llStart = 0; llStart < m_tone.Period(); ++llStart) {
        // One frame is generated first, so that most offsets are rejected without filling the
        // whole stretch.
        m_tone.Fill(llStart, 1, expected.data());
        if (std::memcmp(expected.data(), data.data(), cbFrame) != 0) {
            continue;
        }
        m_tone.Fill(llStart, lFrames, expected.data());
        if (std::memcmp(expected.data(), data.data(), expected.size()) == 0) {
            return llStart;
        }
    }
    return -1;
}

// Reads channel 0 only, and needs at least one frame, since the first is decoded before the loop.
void CToneAnalysis::MeasureFrequency(const std::vector<BYTE>& data) {
    const CSampleCodec codec(m_tone.Format());
    const size_t cbFrame = m_tone.Format().BlockAlign();
    double dFirst = -1;
    double dLast = -1;
    LONGLONG llCrossings = 0;
    double dPrevious = codec.Decode(data.data(), 0);
    for (LONGLONG i = 1; i < m_llFrames; ++i) {
        const double v = codec.Decode(data.data() + static_cast<size_t>(i) * cbFrame, 0);
        // The uneven test counts a sample of exactly 0 once: -0.2, 0, 0.2 is one crossing.
        if (dPrevious < 0 && v >= 0) {
            // Where the line between the two samples crosses zero.
            const double t = static_cast<double>(i - 1) + dPrevious / (dPrevious - v);
            dFirst = dFirst < 0 ? t : dFirst;
            dLast = t;
            ++llCrossings;
        }
        dPrevious = v;
    }
    // n crossings span n - 1 periods: 10 crossings from frame 48 to frame 480 at 48000 Hz give 9 *
    // 48000 / 432 = 1000 Hz.
    m_dFrequency =
        llCrossings >= 2 && dLast > dFirst
            ? static_cast<double>(llCrossings - 1) * m_tone.Format().Rate() / (dLast - dFirst)
            : 0.0;
}

void CToneAnalysis::Analyse(const std::vector<BYTE>& data) {
    const size_t cbFrame = m_tone.Format().BlockAlign();
    m_llFrames = static_cast<LONGLONG>(data.size() / cbFrame);
    m_dFrequency = 0;
    m_llStart = -1;
    // Stands if no start is found: a recording that is nowhere in the tone breaks at frame 0.
    m_llFirstBreak = m_llFrames > 0 ? 0 : -1;
    if (m_llFrames == 0) {
        return;
    }
    // Measured before the search, so a recording that does not match still gets its frequency.
    MeasureFrequency(data);
    m_llStart = FindStart(data);
    const LONGLONG llStart = m_llStart;
    if (llStart < 0) {
        return;
    }
    std::vector<BYTE> expected(cbFrame * kCompareFrames);
    for (LONGLONG llDone = 0; llDone < m_llFrames; llDone += kCompareFrames) {
        const LONG lFrames = m_llFrames - llDone < kCompareFrames
                                 ? static_cast<LONG>(m_llFrames - llDone)
                                 : kCompareFrames;
        // The position may run past the period, as the tone repeats exactly.
        m_tone.Fill(llStart + llDone, lFrames, expected.data());
        const BYTE* pActual = data.data() + static_cast<size_t>(llDone) * cbFrame;
        for (LONG i = 0; i < lFrames; ++i) {
            if (std::memcmp(expected.data() + i * cbFrame, pActual + i * cbFrame, cbFrame) != 0) {
                // Counted from the recording's start, not the tone's: i = 10 in the second block
                // gives 4106.
                m_llFirstBreak = llDone + i;
                return;
            }
        }
    }
    m_llFirstBreak = -1;
}
