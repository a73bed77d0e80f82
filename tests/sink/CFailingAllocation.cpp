#include "tests/sink/CFailingAllocation.h"

#include <atomic>
#include <new>

namespace {

thread_local std::size_t t_cbFailing = 0;
thread_local int t_cFailures = 0;
std::atomic<std::size_t> g_cbFailing{0};
std::atomic<int> g_cFailures{0};

bool ShouldFail(std::size_t cb) {
    if (t_cbFailing != 0 && cb == t_cbFailing) {
        ++t_cFailures;
        return true;
    }
    if (cb != 0 && cb == g_cbFailing) {
        ++g_cFailures;
        return true;
    }
    return false;
}

} // namespace

CFailingAllocation::CFailingAllocation(std::size_t cb, Threads threads) : m_threads(threads) {
    if (m_threads == Threads::This) {
        t_cbFailing = cb;
        t_cFailures = 0;
    } else {
        g_cFailures = 0;
        g_cbFailing = cb;
    }
}

CFailingAllocation::~CFailingAllocation() {
    if (m_threads == Threads::This) {
        t_cbFailing = 0;
    } else {
        g_cbFailing = 0;
    }
}

int CFailingAllocation::Failures() const {
    return m_threads == Threads::This ? t_cFailures : g_cFailures.load();
}

// These replace the library's versions for the whole test program. They go through the throwing
// operators, so the memory matches the ordinary operator delete (and the sanitizers' one).
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept {
    if (ShouldFail(cb)) {
        return nullptr;
    }
    try {
        return ::operator new(cb);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept {
    if (ShouldFail(cb)) {
        return nullptr;
    }
    try {
        return ::operator new[](cb);
    } catch (...) {
        return nullptr;
    }
}
