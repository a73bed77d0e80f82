#include "CFailingNodeAllocation.h"

#include <atomic>
#include <new>

namespace {
std::atomic<bool> g_bFailNothrowNew{false};
}

CFailingNodeAllocation::CFailingNodeAllocation() {
    g_bFailNothrowNew = true;
}

CFailingNodeAllocation::~CFailingNodeAllocation() {
    g_bFailNothrowNew = false;
}

// Replaces the library's version for the whole test program. It goes through the throwing
// operator new, so the memory matches the ordinary operator delete (and the sanitizers' one).
void* operator new(std::size_t cb, const std::nothrow_t&) noexcept {
    if (g_bFailNothrowNew) {
        return nullptr;
    }
    try {
        return ::operator new(cb);
    } catch (...) {
        return nullptr;
    }
}
