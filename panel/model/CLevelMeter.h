// The level of each channel of what plays, as the panel's meter shows it: the peak and the RMS
// of the audio measured since the last update, in dBFS (a full-scale sine has its peak at 0 and
// its RMS at -3.01), and each peak held for a while, then falling.
#pragma once

#include "convert/CWaveFormat.h"

#include <vector>

struct ChannelLevel {
    double peakDb;
    double rmsDb;
    double holdDb;
};

class CLevelMeter {
public:
    // The level of digital silence.
    static const double SILENT_DB;
    // How long a peak is held before it falls, and how fast it falls then.
    static constexpr DWORD HOLD_MS = 1500;
    static constexpr double FALL_DB_PER_SECOND = 20.0;

    // Starts over with the channels of format, every level silent.
    void SetFormat(const CWaveFormat& format);
    const CWaveFormat& Format() const { return m_format; }
    // Adds whole frames of the format to what the next update shows.
    void Measure(const BYTE* pData, size_t cb);
    // The audio measured since the last update becomes the levels (silent when there was
    // none), and each hold follows its peak: up at once, down only HOLD_MS after it was set.
    void Update(DWORD dwNowMs);
    const std::vector<ChannelLevel>& Levels() const { return m_levels; }

private:
    struct Block {
        double peak = 0;
        double sumOfSquares = 0;
    };
    struct Hold {
        double db;
        DWORD dwAt; // when it was set
    };
    static void FollowPeak(ChannelLevel* pLevel, Hold* pHold, DWORD dwNowMs);

    CWaveFormat m_format;
    std::vector<Block> m_blocks;
    size_t m_cFrames = 0;
    std::vector<ChannelLevel> m_levels;
    std::vector<Hold> m_holds;
};
