// The bytes of the throughput run: the stream is a run of 32-bit words counting up from 0 across
// every sample, so that a lost, repeated, reordered or damaged byte anywhere shows at the end.
#pragma once

#include "platform/win32.h"

#include <cstring>

// Fills cb bytes (a multiple of 4) with the words from *pulNext on, and moves it on.
inline void FillCounting(BYTE* pData, LONG cb, ULONG* pulNext) {
    ULONG ulWord = *pulNext;
    for (LONG i = 0; i + 4 <= cb; i += 4, ++ulWord) {
        std::memcpy(pData + i, &ulWord, sizeof ulWord);
    }
    *pulNext = ulWord;
}

// Whether cb bytes hold the words from *pulNext on; moves it on either way.
inline bool CheckCounting(const BYTE* pData, LONG cb, ULONG* pulNext) {
    ULONG ulWord = *pulNext;
    bool bRight = cb % 4 == 0;
    for (LONG i = 0; i + 4 <= cb; i += 4, ++ulWord) {
        ULONG ulRead;
        std::memcpy(&ulRead, pData + i, sizeof ulRead);
        bRight &= ulRead == ulWord;
    }
    *pulNext = ulWord;
    return bRight;
}

// A sample that only tells the capture side that audio flows: 8 bytes of all ones.
constexpr LONG PROBE_BYTES = 8;

inline bool IsProbe(const BYTE* pData, LONG cb) {
    static const BYTE ones[PROBE_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return cb == PROBE_BYTES && std::memcmp(pData, ones, PROBE_BYTES) == 0;
}
