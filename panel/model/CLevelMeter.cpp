// Peak, RMS and peak hold per channel, from the samples of the card's packets.
#include "panel/model/CLevelMeter.h"

#include "convert/CSampleCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Gathers each channel's peak and sum of squares from the packets, then turns them into decibels
// on request. SetFormat sizes the blocks, levels and holds alike, so one channel index serves all
// three. Measure may run several times before an Update, which converts the blocks, moves the
// holds and empties the blocks. An amplitude of 1.0 gives 0 dB and 0.5 about -6.02.
double Decibels(double amplitude) {
    return amplitude > 0 ? 20.0 * std::log10(amplitude) : CLevelMeter::SILENT_DB;
}

} // namespace

const double CLevelMeter::SILENT_DB = -std::numeric_limits<double>::infinity();

void CLevelMeter::SetFormat(const CWaveFormat& format) {
    m_format = format;
    const size_t cChannels = format.IsValid() ? format.Channels() : 0;
    m_blocks.assign(cChannels, Block());
    m_cFrames = 0;
    m_levels.assign(cChannels, ChannelLevel{SILENT_DB, SILENT_DB, SILENT_DB});
    m_holds.assign(cChannels, Hold{SILENT_DB, 0});
}

void CLevelMeter::Measure(const BYTE* pData, size_t cb) {
    if (m_blocks.empty()) {
        return;
    }
    const CSampleCodec codec(m_format);
    const size_t cbFrame = m_format.BlockAlign();
    // A partial frame at the end is left out: with 4-byte frames and cb = 10, the last 2 bytes are
    // not decoded.
    for (size_t offset = 0; offset + cbFrame <= cb; offset += cbFrame, ++m_cFrames) {
        for (WORD c = 0; c < m_blocks.size(); ++c) {
            const double v = codec.Decode(pData + offset, c);
            m_blocks[c].peak = std::max(m_blocks[c].peak, std::fabs(v));
            m_blocks[c].sumOfSquares += v * v;
        }
    }
}

void CLevelMeter::Update(DWORD dwNowMs) {
    for (size_t c = 0; c < m_blocks.size(); ++c) {
        ChannelLevel& level = m_levels[c];
        level.peakDb = Decibels(m_blocks[c].peak);
        // Samples 0.5 and -0.5 sum to 0.5 in squares; over 2 frames that is 0.25, whose root 0.5
        // gives -6.02 dB.
        level.rmsDb =
            m_cFrames > 0 ? Decibels(std::sqrt(m_blocks[c].sumOfSquares / m_cFrames)) : SILENT_DB;
        FollowPeak(&level, &m_holds[c], dwNowMs);
        m_blocks[c] = Block();
    }
    m_cFrames = 0;
}

void CLevelMeter::FollowPeak(ChannelLevel* pLevel, Hold* pHold, DWORD dwNowMs) {
    const DWORD dwHeldMs = dwNowMs - pHold->dwAt;
    // Falling from where it was set, so that the fall does not depend on the update rate.
    const double held = dwHeldMs <= HOLD_MS
                            ? pHold->db
                            : pHold->db - FALL_DB_PER_SECOND * (dwHeldMs - HOLD_MS) / 1000.0;
    // An equal peak also restarts the hold, so a steady tone keeps its mark still.
    if (pLevel->peakDb >= held) {
        *pHold = Hold{pLevel->peakDb, dwNowMs};
    }
    pLevel->holdDb = std::max(pLevel->peakDb, held);
}
