// What the channel tests and their child process share. The packets the cross-process tests send:
// packet k has its own length and bytes, so that a reader can tell a lost, repeated, reordered or
// damaged packet from the right one.
#pragma once

#include "platform/win32.h"

inline UINT PatternLength(int k, UINT cbPacket) {
    return 1 + static_cast<UINT>(k * 977) % cbPacket;
}

inline BYTE PatternByte(int k, UINT i) {
    return static_cast<BYTE>(k * 31 + i * 7 + (i >> 8));
}
