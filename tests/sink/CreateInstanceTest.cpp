// Creating the sink through the module's factory function, and a construction that cannot get
// its memory.
#include "tests/sink/CFailingAllocation.h"
#include "sink/CTulvaneSink.h"

#include <gtest/gtest.h>

#include <cwchar>

TEST(CreateInstanceTest, WithoutAResultPointerNothingIsMade) {
    // Counts are compared with a baseline because other objects may be alive in the test program.
    const LONG lBaseline = CBaseObject::ObjectsActive();
    EXPECT_EQ(nullptr, CTulvaneSink::CreateInstance(nullptr, nullptr));
    EXPECT_EQ(lBaseline, CBaseObject::ObjectsActive());
}

TEST(CreateInstanceTest, EachAllocationThatFailsIsReportedAsOutOfMemory) {
    struct AllocationCase {
        const char* name;
        size_t cb;
        bool bObjectReturned; // for the factory to delete
    };
    // The size selects which allocation fails. In the first two cases no object comes back; in the
    // last two one does, with the failure in hr, and it must still be deleted.
    const AllocationCase cases[] = {
        {"the object name", std::wcslen(TULVANE_SINK_NAME) + 1, false},
        {"the filter", sizeof(CTulvaneSink), false},
        {"the channel object", sizeof(CSharedMemory), true},
        {"the channel name", 50 * sizeof(WCHAR), true},
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LONG lBaseline = CBaseObject::ObjectsActive();
        HRESULT hr = S_OK;
        CUnknown* pObject = nullptr;
        {
            // Lives for the factory call only. Exactly one failure shows that the size matched a
            // single allocation.
            CFailingAllocation failing(c.cb);
            pObject = CTulvaneSink::CreateInstance(nullptr, &hr);
            EXPECT_EQ(1, failing.Failures());
        }
        EXPECT_EQ(E_OUTOFMEMORY, hr);
        EXPECT_EQ(c.bObjectReturned, pObject != nullptr);
        // Does nothing for the cases that returned null.
        delete pObject;
        EXPECT_EQ(lBaseline, CBaseObject::ObjectsActive());
    }
    // With no failure forced, the same call succeeds, so the cases above failed for want of memory
    // alone.
    HRESULT hr = S_OK;
    CUnknown* pObject = CTulvaneSink::CreateInstance(nullptr, &hr);
    EXPECT_EQ(S_OK, hr);
    EXPECT_NE(nullptr, pObject);
    delete pObject;
}
