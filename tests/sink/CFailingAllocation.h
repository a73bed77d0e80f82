// Takes one allocation away: while an object of this type lives, every non-throwing operator new
// and new[] of its thread fails for allocations of exactly the given size. The objects of the
// system allocate with those, so a test can fail one part of a construction and no other.
#pragma once

#include <cstddef>

class CFailingAllocation {
public:
    explicit CFailingAllocation(std::size_t cb);
    ~CFailingAllocation();
    CFailingAllocation(const CFailingAllocation&) = delete;
    CFailingAllocation& operator=(const CFailingAllocation&) = delete;

    // How many allocations failed so far.
    int Failures() const;
};
