// The baseline of every hand-off latency: a stamp sent as a line through a child's standard
// input and read there against the same clock.
#pragma once

#include "tests/support/ChildProcess.h"

#include <string>

namespace dv_bench {

// The child's side: reports "ready", reads n stamps and reports their Percentiles. Returns the
// process exit code.
int RunPipeHandOffReader(int n);

// The parent's side, with a child running RunPipeHandOffReader: n stamps, one every dwGapMs;
// the child's "p50 p99 max", or empty on a failure.
std::string SendPipeHandOffs(dv_test::ChildProcess& child, int n, DWORD dwGapMs);

} // namespace dv_bench
