// The allocations of this test binary through operator new, counted between a start and a stop:
// the binary replaces the global operator new and delete with ones that count.
#pragma once

namespace dv_test {

void StartCountingAllocations();
// The allocations made since the start.
long StopCountingAllocations();

} // namespace dv_test
