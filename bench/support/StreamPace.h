// The stream every recorder benchmark sends, the card's and the floor's alike: 48 kHz 16-bit
// stereo in 10 ms packets at the pace of playback, with a margin of a second before and after
// the phase whose CPU time scripts/bench reads ("idle stream" and "done stream" on the standard
// output mark it), and the line that says how many recorders got all of it.
#pragma once

#include "tests/support/ChildProcess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dv_bench {

constexpr unsigned long STREAM_RATE = 48000;
constexpr long STREAM_FRAME_BYTES = 4;
constexpr int STREAM_PACKETS_PER_SECOND = 100;
constexpr long STREAM_PACKET_BYTES = STREAM_RATE / STREAM_PACKETS_PER_SECOND * STREAM_FRAME_BYTES;
constexpr int STREAM_MARGIN_SECONDS = 1;

// The packets of a stream whose measured phase lasts nSeconds.
int StreamPackets(int nSeconds);

// Calls send(i) for packets 0 to n - 1, each at its time from the first, announcing the phase
// between the margins.
void PaceStream(int n, const std::function<void(int)>& send);

// Whether a recorder's "<bytes> <ns of its last arrival> right|damaged" holds n whole packets
// in order, undamaged.
bool IsWholeStream(const std::string& result, int n);

// Reads each recorder's result, waiting up to dwLimitMs for each, and prints "stream recorders
// <n> complete <m>" for scripts/bench: how many got all n packets. A recorder that lost a packet
// waits for it until its own time limit: its result comes late.
void ReportStream(const std::vector<std::unique_ptr<dv_test::ChildProcess>>& recorders, int n,
                  DWORD dwLimitMs);

} // namespace dv_bench
