// Takes one allocation away: while an object of this type lives, every non-throwing operator new
// and new[] of its thread (or of every thread) fails for allocations of exactly the given size.
// The objects of the system allocate with those, so a test can fail one part of a construction,
// or one buffer of a stream, and no other.
#pragma once

#include <cstddef>

class CFailingAllocation {
public:
    enum class Threads { This, All };

    explicit CFailingAllocation(std::size_t cb, Threads threads = Threads::This);
    ~CFailingAllocation();
    CFailingAllocation(const CFailingAllocation&) = delete;
    CFailingAllocation& operator=(const CFailingAllocation&) = delete;

    // How many allocations failed so far.
    int Failures() const;

private:
    const Threads m_threads;
};
