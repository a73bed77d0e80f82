#include "baseclasses/CMemAllocator.h"
#include "baseclasses/CAMEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr DWORD WAKE_LIMIT_MS = 5000;

class CMemAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateMemoryAllocator(&allocator), S_OK); }
    void TearDown() override {
        // Null when the test gave up the allocator itself. Otherwise the fixture holds the last
        // reference, so Release must return 0; any other value means something still refers to the
        // allocator.
        if (allocator != nullptr) {
            allocator->Decommit();
            EXPECT_EQ(allocator->Release(), 0u);
        }
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0) << "an allocator or sample leaked";
    }

    // Sizes and commits in the order the allocator demands. Alignment 1 without a prefix leaves
    // the buffer size as asked for.
    void Commit(LONG cBuffers, LONG cbBuffer) {
        ALLOCATOR_PROPERTIES request{cBuffers, cbBuffer, 1, 0}, actual{};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
    }

    IMemAllocator* allocator = nullptr;
};

struct PropertiesCase {
    ALLOCATOR_PROPERTIES request;
    HRESULT expected;
    // The size reported after success, unused for refused rows. Prefix plus buffer is rounded up
    // to a multiple of the alignment and the prefix taken off again: 1000 at 16 gives 1008; 10
    // with prefix 6 is exactly 16 and stays 10; 11 with prefix 6 is 17, goes to 24 and leaves 18.
    LONG actualBuffer;
    // The answer of any allocator that follows the documented rules; the rest is our rounding
    // and our strictness about alignments that are not powers of two, where Wine's allocator
    // is lenient (it takes the size as it is and any alignment but 0).
    bool portable;
};

// What the memory allocator makes of a request: alignment rules and the rounding of the size.
const PropertiesCase kPropertiesCases[] = {
    {{2, 1000, 1, 0}, S_OK, 1000, true},
    {{3, 4096, 4096, 0}, S_OK, 4096, true},
    {{0, 0, 1, 0}, S_OK, 0, true},
    {{2, 1000, 0, 0}, VFW_E_BADALIGN, 0, true},
    {{2, 1000, 16, 0}, S_OK, 1008, false},
    {{1, 10, 8, 6}, S_OK, 10, false},
    {{1, 11, 8, 6}, S_OK, 18, false},
    {{2, 1000, 3, 0}, VFW_E_BADALIGN, 0, false},
    {{2, 1000, 12, 0}, VFW_E_BADALIGN, 0, false},
};

// Runs the table against one allocator, ours or the system's. It never commits, so SetProperties
// may be called again for each row.
void CheckPropertiesTable(IMemAllocator* pAllocator, bool portableOnly) {
    for (const PropertiesCase& c : kPropertiesCases) {
        if (portableOnly && !c.portable) {
            continue;
        }
        ALLOCATOR_PROPERTIES request = c.request;
        // Starts from -1, which no row expects, so a field the call fails to fill in is noticed.
        ALLOCATOR_PROPERTIES actual{-1, -1, -1, -1};
        SCOPED_TRACE(::testing::Message()
                     << "cBuffers " << request.cBuffers << " cbBuffer " << request.cbBuffer
                     << " cbAlign " << request.cbAlign << " cbPrefix " << request.cbPrefix);
        EXPECT_EQ(pAllocator->SetProperties(&request, &actual), c.expected);
        // For a refused request just the result code is compared; the contents of actual are left
        // open.
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(actual.cBuffers, request.cBuffers);
            EXPECT_EQ(actual.cbBuffer, c.actualBuffer);
            EXPECT_EQ(actual.cbAlign, request.cbAlign);
            EXPECT_EQ(actual.cbPrefix, request.cbPrefix);
            // Reads the size back through the other call, to show that it was stored and not
            // merely reported.
            ALLOCATOR_PROPERTIES got{};
            EXPECT_EQ(pAllocator->GetProperties(&got), S_OK);
            EXPECT_EQ(got.cbBuffer, c.actualBuffer);
        }
    }
}

} // namespace

TEST_F(CMemAllocatorTest, SetPropertiesRoundsAndChecksAlignment) {
    CheckPropertiesTable(allocator, false);
}

// The system's own memory allocator (under Wine the real one) agrees on the documented rows.
TEST(SystemMemAllocator, SetPropertiesAnswersAsOurs) {
    // CoCreateInstance needs COM initialised on this thread, and the successful call has to be
    // balanced by CoUninitialize, on the skip path too.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    IMemAllocator* pSystem = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IMemAllocator, reinterpret_cast<void**>(&pSystem));
    // A missing class skips the test; any other failure goes on to the assertion below and fails
    // it.
    if (hr == REGDB_E_CLASSNOTREG) {
        CoUninitialize();
        GTEST_SKIP() << "this platform has no memory allocator class of its own";
    }
    ASSERT_EQ(hr, S_OK);
    CheckPropertiesTable(pSystem, true);
    // Must come before CoUninitialize, which may unload the library that holds the object's code.
    pSystem->Release();
    CoUninitialize();
}

TEST_F(CMemAllocatorTest, StateErrors) {
    ALLOCATOR_PROPERTIES props{2, 100, 1, 0}, actual{};
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->SetProperties(nullptr, &actual), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(&props, nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetProperties(nullptr), E_POINTER);
    // The allocator is not committed at this point, so E_POINTER shows that the argument is
    // checked before the state.
    EXPECT_EQ(allocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);

    ASSERT_EQ(allocator->SetProperties(&props, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK) << "committing twice";
    EXPECT_EQ(allocator->SetProperties(&props, &actual), VFW_E_ALREADY_COMMITTED);

    // With a sample out, the decommit can't finish: SetProperties is refused, now with a different
    // code than while committed, until that sample is back.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&props, &actual), VFW_E_BUFFERS_OUTSTANDING);
    EXPECT_EQ(allocator->Decommit(), S_OK) << "decommitting twice";
    sample->Release();
    EXPECT_EQ(allocator->SetProperties(&props, &actual), S_OK) << "all buffers are back";
}

TEST_F(CMemAllocatorTest, BuffersAreAlignedDistinctAndOfTheAgreedSize) {
    // Prefix and buffer make 108 bytes, rounded up to 128 for alignment 64; without the prefix 120
    // remain for the buffer.
    ALLOCATOR_PROPERTIES request{4, 100, 64, 8}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(actual.cbBuffer, 120);
    ASSERT_EQ(allocator->Commit(), S_OK);

    std::vector<IMediaSample*> samples;
    for (int i = 0; i < 4; ++i) {
        IMediaSample* sample = nullptr;
        // NOWAIT turns a pool that is too small into a failure here instead of a wait that never
        // ends.
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        samples.push_back(sample);
    }
    std::vector<BYTE*> buffers;
    for (IMediaSample* sample : samples) {
        BYTE* pData = nullptr;
        sample->GetPointer(&pData);
        EXPECT_EQ(sample->GetSize(), 120);
        // The alignment applies to the start of the prefix, so the data pointer itself lies 8
        // bytes past a multiple of 64.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pData - 8) % 64, 0u) << "prefix start aligned";
        for (BYTE* other : buffers) {
            EXPECT_TRUE(pData + 120 <= other || other + 120 <= pData) << "buffers overlap";
        }
        buffers.push_back(pData);
        std::fill(pData - 8, pData + 120, BYTE{0xA5}); // the prefix is ours to use too
    }
    IMediaSample* extra = nullptr;
    // With the four samples out, NOWAIT reports a timeout at once and leaves the output null.
    EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(extra, nullptr);
    for (IMediaSample* sample : samples) {
        sample->Release();
    }
}

TEST_F(CMemAllocatorTest, GetBufferWaitsForAReturnedSample) {
    Commit(1, 16);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    CAMEvent evReturned(TRUE);
    IMediaSample* second = nullptr;
    HRESULT hrSecond = E_FAIL;
    std::thread waiter([&] {
        hrSecond = allocator->GetBuffer(&second, nullptr, nullptr, 0);
        evReturned.Set();
    });
    Sleep(50);
    EXPECT_FALSE(evReturned.Check()) << "no buffer is free: GetBuffer must wait";
    held->Release();
    const bool bWoken = evReturned.Wait(WAKE_LIMIT_MS) != FALSE;
    if (!bWoken) {
        // A decommit ends the wait in any case, so that the waiter can be joined.
        allocator->Decommit();
    }
    waiter.join();
    ASSERT_TRUE(bWoken) << "the returned sample did not wake the waiting GetBuffer within "
                        << WAKE_LIMIT_MS << " ms";
    EXPECT_EQ(hrSecond, S_OK);
    EXPECT_EQ(second, held) << "the returned sample is handed out again";
    second->Release();
}

TEST_F(CMemAllocatorTest, DecommitReleasesAWaitingGetBuffer) {
    Commit(1, 16);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    // Non-null at first, so the null expected below must have been written by the failing call.
    IMediaSample* second = reinterpret_cast<IMediaSample*>(&second);
    HRESULT hrSecond = S_OK;
    std::thread waiter([&] { hrSecond = allocator->GetBuffer(&second, nullptr, nullptr, 0); });
    Sleep(50);
    // The sample is still held, so it is the decommit that ends the wait. A waiter that reaches
    // GetBuffer only after this gets the same answer.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(hrSecond, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(second, nullptr);

    // Committing again while the sample is still out takes the existing buffers back into use.
    ASSERT_EQ(allocator->Commit(), S_OK);
    held->Release();
    IMediaSample* again = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&again, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    EXPECT_EQ(again, held);
    again->Release();
}

TEST_F(CMemAllocatorTest, WaitFromBeforeADecommitEndsEvenIfCommittedAgain) {
    Commit(1, 16);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    CAMEvent done(TRUE);
    IMediaSample* second = nullptr;
    HRESULT hrSecond = S_OK;
    std::thread waiter([&] {
        hrSecond = allocator->GetBuffer(&second, nullptr, nullptr, 0);
        done.Set();
    });
    Sleep(50);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // Commits at once, so the waiter may wake to find the allocator committed again. Looking just
    // at the current state, it would go back to waiting; it has to notice that a decommit came in
    // between.
    ASSERT_EQ(allocator->Commit(), S_OK);
    // The outcome is recorded before the release below, since a returned sample would end the wait
    // as well. The time limit keeps a missed decommit from hanging the test.
    const BOOL bEnded = done.Wait(5000);
    held->Release(); // frees a waiter that missed the decommit, so that the test can end
    waiter.join();
    EXPECT_TRUE(bEnded) << "the wait must end with the decommit, not with the next free sample";
    EXPECT_EQ(hrSecond, VFW_E_NOT_COMMITTED);
    // Set only if the waiter got a sample after all; it must go back or teardown would report a
    // leak on top.
    if (second != nullptr) {
        second->Release();
    }
}

TEST_F(CMemAllocatorTest, OutstandingSampleKeepsTheAllocatorAlive) {
    Commit(2, 32);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    allocator->Decommit();
    allocator->Release();
    // Tells teardown that this reference is gone. What keeps the allocator alive from here is the
    // sample.
    allocator = nullptr;
    EXPECT_GT(CBaseObject::ObjectsActive(), 0) << "the sample's allocator is still there";

    BYTE* pData = nullptr;
    ASSERT_EQ(sample->GetPointer(&pData), S_OK);
    // The last byte of the 32-byte buffer.
    pData[31] = 1; // still valid memory (ASan checks)
    // This call also frees the allocator and its samples, so neither may be used afterwards.
    EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0) << "the last sample back frees the allocator";
}

TEST_F(CMemAllocatorTest, AnswersIMemAllocatorAndIUnknown) {
    IUnknown* unknown = nullptr;
    ASSERT_EQ(allocator->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IMemAllocator* again = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, allocator);
    void* pv = &pv;
    EXPECT_EQ(unknown->QueryInterface(IID_IMediaSample, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    again->Release();
    unknown->Release();
}

// Threads that outnumber the buffers take and return them as fast as they can, so that samples
// come back while others are between their look at the free list and their wait. A wake-up lost
// there leaves a GetBuffer waiting for good; the decommit after the time limit ends such a wait
// with VFW_E_NOT_COMMITTED, which the count of successful takes then shows.
TEST_F(CMemAllocatorTest, ContendedGetBufferMissesNoReturnedSample) {
    // Four threads share two buffers, so takes regularly find the free list empty; together they
    // should make 8000.
    constexpr int kThreads = 4;
    constexpr int kTakes = 2000;
    Commit(2, 16);
    std::atomic<int> taken{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kTakes; ++i) {
                IMediaSample* sample = nullptr;
                // A failed take ends this thread's loop but still counts it as finished, so the
                // shortfall appears in taken.
                if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
                    break;
                }
                ++taken;
                // Gives up the processor while holding a buffer, one time in 16, which makes it
                // likelier that others run out and wait.
                if (i % 16 == 0) {
                    std::this_thread::yield();
                }
                sample->Release();
            }
            ++finished;
        });
    }
    // Polls with a limit instead of joining directly, because join would hang on a thread stuck in
    // GetBuffer.
    for (int waited = 0; finished < kThreads && waited < 30000; waited += 10) {
        Sleep(10);
    }
    EXPECT_EQ(finished.load(), kThreads) << "a GetBuffer still waited after 30 s";
    // Has to come before the joins: it ends waits that are still open, so that the threads can
    // return.
    allocator->Decommit();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(taken.load(), kThreads * kTakes);
}
