// The replaced global operator new and delete, in a file of their own so that no new-expression
// of the tests is compiled beside them.
#include "tests/convert/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<long> g_cAllocations{0};

} // namespace

void* operator new(std::size_t cb) {
    if (g_bCounting) {
        ++g_cAllocations;
    }
    if (void* p = std::malloc(cb == 0 ? 1 : cb)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace dv_test {

void StartCountingAllocations() {
    g_cAllocations = 0;
    g_bCounting = true;
}

long StopCountingAllocations() {
    g_bCounting = false;
    return g_cAllocations;
}

} // namespace dv_test
