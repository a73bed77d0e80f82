// What the capture pin lets a recorder have, given the channel's format (what plays, or the idle
// format of a card silent when idle): the capabilities IAMStreamConfig lists, in this order:
//   - the channel's format, exactly;
//   - the channel's rate in 16-, 24- and 32-bit PCM (16 to 32 bits in steps of 8), mono or
//     stereo (or the channel's own count beyond two);
//   - the formats a recorder may choose, which the pin converts what plays into: 16-, 24- and
//     32-bit integer PCM (one capability), then 32-bit float, each at 8000, 11025, 16000, 22050,
//     32000, 44100, 48000, 88200, 96000, 176400 and 192000 Hz (a capability a rate), mono or
//     stereo, and apart the channel's own count beyond two.
// A capability's type has its fewest bits and the channel's count where its range holds it.
// Programs take the first capability that holds what they ask for and may change its type's
// channels and rate within it (ffmpeg keeps the type's bits): one that asks only for 16 bits or
// another channel count keeps the player's rate. A format the converter cannot make from what
// plays is left out, so that a recorder learns so when it connects and never in the middle of
// its stream. Without a chosen format the pin offers the channel's format, then its rate and
// channel count in each choosable sample format (16 bits first), so that a downstream pin that
// refuses the player's sample format connects at the player's rate and channels, never at
// another rate or count it did not ask for.
#pragma once

#include "baseclasses/CMediaType.h"
#include "convert/CWaveFormat.h"

#include <vector>

class CCaptureCaps {
public:
    // pChannel: NULL while nothing plays and the card waits for a player.
    explicit CCaptureCaps(const CMediaType* pChannel);

    int Count() const { return static_cast<int>(m_ranges.size()) + (HasChannelFirst() ? 1 : 0); }
    // Capability i (0 <= i < Count()): its type (the channel's, or the range's default) and its
    // ranges. S_OK or E_OUTOFMEMORY.
    HRESULT Get(int i, CMediaType* pmt, AUDIO_STREAM_CONFIG_CAPS* pCaps) const;
    // Whether the type is one a recorder may have: the channel's (as it plays, byte for byte) or
    // a format within a capability's ranges. Types that do not parse as a wave format are
    // compared with the channel's only.
    BOOL Allows(const CMediaType& mt) const;
    BOOL Allows(const CWaveFormat& format) const;

    // The types the pin offers without a chosen format, best first.
    int OfferedCount() const {
        return static_cast<int>(m_offered.size()) + (HasChannelFirst() ? 1 : 0);
    }
    HRESULT GetOffered(int i, CMediaType* pmt) const;

private:
    // A capability other than the channel's own.
    struct Range {
        bool bFloat;
        DWORD dwRate;
        WORD wMinChannels;
        WORD wMaxChannels;
        WORD wMinBits;
        WORD wMaxBits;
    };
    static void FillCaps(const Range& range, AUDIO_STREAM_CONFIG_CAPS* pCaps);
    void AddRange(bool bFloat, DWORD dwRate, WORD wMinChannels, WORD wMaxChannels);
    void AddOffered();
    // A range's type: its rate, the channel's count where the range holds it, the fewest bits.
    CWaveFormat DefaultOf(const Range& range) const;
    static bool Contains(const Range& range, const CWaveFormat& format);
    // The converter can make this format of what plays (of anything, while nothing plays).
    bool CanMake(const CWaveFormat& format) const;
    // The channel's own capability comes first.
    bool HasChannelFirst() const { return m_pChannel != nullptr; }

    const CMediaType* m_pChannel;
    // The channel's format as a wave format; not valid when nothing plays or when the player's
    // format is not one the converter reads.
    CWaveFormat m_channel;
    // The capabilities after the channel's own.
    std::vector<Range> m_ranges;
    std::vector<CWaveFormat> m_offered;
};
