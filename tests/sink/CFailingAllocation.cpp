#include "tests/sink/CFailingAllocation.h"

#include <new>

namespace {

thread_local std::size_t t_cbFailing = 0;
thread_local int t_cFailures = 0;

bool ShouldFail(std::size_t cb) {
    if (t_cbFailing == 0 || cb != t_cbFailing) {
        return false;
    }
    ++t_cFailures;
    return true;
}

} // namespace

CFailingAllocation::CFailingAllocation(std::size_t cb) {
    t_cbFailing = cb;
    t_cFailures = 0;
}

CFailingAllocation::~CFailingAllocation() {
    t_cbFailing = 0;
}

int CFailingAllocation::Failures() const {
    return t_cFailures;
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
