// Makes every non-throwing operator new of the test process fail while an object of this type
// lives, which is how the lists of the base classes allocate their nodes.
#pragma once

class CFailingNodeAllocation {
public:
    CFailingNodeAllocation();
    ~CFailingNodeAllocation();
    CFailingNodeAllocation(const CFailingNodeAllocation&) = delete;
    CFailingNodeAllocation& operator=(const CFailingNodeAllocation&) = delete;
};
