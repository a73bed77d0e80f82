// The floor's shared mapping: a ring of 10 ms packets and the count of packets committed, which
// the writer raises after each packet (a release store) and a recorder reads before it copies
// (an acquire load). Nothing else: no locks, no slot states, no roll of readers.
#pragma once

#include "bench/support/StreamPace.h"
#include "platform/win32.h"

#include <atomic>
#include <cstdint>
#include <string>

// 640 ms of packets: a recorder later than that has lost some, which its check shows.
constexpr std::uint32_t FLOOR_SLOTS = 64;

struct FloorSection {
    std::atomic<std::uint32_t> sequence; // packets committed; natively the futex word
    BYTE slots[FLOOR_SLOTS][dv_bench::STREAM_PACKET_BYTES];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a word that other processes share");

// The name of recorder i's wake-up event under Windows.
inline std::wstring FloorWakeName(const std::wstring& section, int i) {
    return section + L"Wake" + std::to_wstring(i);
}
