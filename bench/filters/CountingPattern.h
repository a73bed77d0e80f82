// The bytes of the throughput run: the stream is a run of 32-bit words counting up from 0 across
// every sample, so that a lost, repeated, reordered or damaged byte anywhere shows at the end.
// The words are made in a small block of their own and copied or compared a block at a time,
// which the compiler turns into vector code: making and checking them must cost far less than
// the way through the filters that is being measured.
#pragma once

#include "platform/win32.h"

#include <cstring>

constexpr LONG COUNTING_BLOCK_WORDS = 1024;

// The words from ulFirst on, as many as fit.
inline void MakeCountingBlock(ULONG ulFirst, ULONG (&words)[COUNTING_BLOCK_WORDS]) {
    for (LONG i = 0; i < COUNTING_BLOCK_WORDS; ++i) {
        words[i] = ulFirst + static_cast<ULONG>(i);
    }
}

// Fills cb bytes (a multiple of 4) with the words from *pulNext on, and moves it on.
inline void FillCounting(BYTE* pData, LONG cb, ULONG* pulNext) {
    ULONG words[COUNTING_BLOCK_WORDS];
    for (LONG i = 0; i < cb; i += sizeof words) {
        const LONG cbBlock = cb - i < static_cast<LONG>(sizeof words) ? cb - i : sizeof words;
        MakeCountingBlock(*pulNext, words);
        std::memcpy(pData + i, words, static_cast<size_t>(cbBlock));
        *pulNext += static_cast<ULONG>(cbBlock) / 4;
    }
}

// Whether cb bytes hold the words from *pulNext on; moves it on either way.
inline bool CheckCounting(const BYTE* pData, LONG cb, ULONG* pulNext) {
    ULONG words[COUNTING_BLOCK_WORDS];
    bool bRight = cb % 4 == 0;
    for (LONG i = 0; i < cb; i += sizeof words) {
        const LONG cbBlock = cb - i < static_cast<LONG>(sizeof words) ? cb - i : sizeof words;
        MakeCountingBlock(*pulNext, words);
        bRight &= std::memcmp(pData + i, words, static_cast<size_t>(cbBlock)) == 0;
        *pulNext += static_cast<ULONG>(cbBlock) / 4;
    }
    return bRight;
}

// A sample that only tells the capture side that audio flows: 8 bytes of all ones.
constexpr LONG PROBE_BYTES = 8;

// A latency run's stamped packets: 10 ms of 44.1 kHz 16-bit stereo, the send time in the first
// eight bytes.
constexpr LONG STAMPED_BYTES = 1764;

// A throughput run's packets: a second of 44.1 kHz 16-bit stereo, each earning the player a credit
// once all of it has come.
constexpr LONG THROUGHPUT_BYTES = 176400;

inline bool IsProbe(const BYTE* pData, LONG cb) {
    static const BYTE ones[PROBE_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return cb == PROBE_BYTES && std::memcmp(pData, ones, PROBE_BYTES) == 0;
}
