// The soak's course, shared by its process and thread forms: the writer plays the counting
// stream in 10 ms packets for the soak's length, with a look at the figures once the first
// seconds have passed and again in the last second.
#pragma once

#include "tests/soak/CountingStream.h"
#include "tests/support/ProcessFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

// 20 s unless DV_SOAK_SECONDS says otherwise (300 for the long run).
inline DWORD SoakSeconds() {
    const char* pszSeconds = std::getenv("DV_SOAK_SECONDS");
    const long lSeconds = pszSeconds ? std::atol(pszSeconds) : 0;
    return lSeconds > 2 ? static_cast<DWORD>(lSeconds) : 20;
}

constexpr DWORD SOAK_WARM_UP_MS = 2000;
// A writer whose slots stay owed this long has a reader that stopped reading.
constexpr DWORD SOAK_SLOT_WAIT_MS = 5000;
// Growth of the resident memory that the allocator's and the system's own bookkeeping may
// explain; a leak of a few dozen bytes per packet exceeds it within the default run.
constexpr long long SOAK_RESIDENT_SLACK = 1 << 20;
// AddressSanitizer keeps freed blocks in a quarantine of up to 256 MB before reusing them, so
// there the resident memory grows with every allocation made and freed, leak or not; its leak
// check at the process's end stands in for the comparison.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SOAK_RESIDENT_COMPARABLE = false;
#else
constexpr bool SOAK_RESIDENT_COMPARABLE = true;
#endif

// The Windows build's threads runtime makes a mutex's event on its first contended lock and a
// condition variable's on its first wait, so a process with a lock per child's output (and the
// channel's own) may gain a few handles once, at whatever moment the first contention comes. A
// leak of one per packet or per pass exceeds this within the first second of the run.
#ifdef _WIN32
constexpr long SOAK_HANDLE_SLACK = 16;
#else
constexpr long SOAK_HANDLE_SLACK = 0;
#endif

// Readers that keep up leave the writer a free slot at once; one that sleeps through commits
// makes it wait for as long as it sleeps.
constexpr DWORD SOAK_LONGEST_WAIT_MS = 500;

// Writes for the soak's length; look() is called after the warm-up (bFirst) and at the end.
// The number of packets written, or -1 when the writer waited for a slot in vain.
template <typename Look> long long PlaySoak(CSharedMemory& writer, Look look) {
    CountingWriter stream;
    const DWORD dwStart = GetTickCount();
    const DWORD dwLength = SoakSeconds() * 1000;
    bool bLookedFirst = false;
    DWORD dwLongestWait = 0;
    while (GetTickCount() - dwStart < dwLength) {
        const DWORD dwWaitStart = GetTickCount();
        const HRESULT hr = stream.WriteNext(writer, SOAK_SLOT_WAIT_MS);
        if (hr != S_OK) {
            ADD_FAILURE() << "packet " << stream.Packets() << ": 0x" << std::hex << hr;
            return -1;
        }
        dwLongestWait = std::max(dwLongestWait, GetTickCount() - dwWaitStart);
        if (!bLookedFirst && GetTickCount() - dwStart >= SOAK_WARM_UP_MS) {
            look(true);
            bLookedFirst = true;
        }
        Sleep(10);
    }
    look(false);
    std::printf("the writer's longest wait for a slot: %lu ms\n",
                static_cast<unsigned long>(dwLongestWait));
    EXPECT_LE(dwLongestWait, SOAK_LONGEST_WAIT_MS);
    return static_cast<long long>(stream.Packets());
}

// The figures of one party at the warm-up's end and at the end are the same, within the slack.
inline void ExpectFlat(const std::string& who, const dv_test::ProcessFigures& first,
                       const dv_test::ProcessFigures& last) {
    std::printf("%s: resident %lld -> %lld KB, handles %ld -> %ld\n", who.c_str(),
                first.cbResident / 1024, last.cbResident / 1024, first.cHandles, last.cHandles);
    EXPECT_GT(first.cbResident, 0) << who;
    EXPECT_GT(first.cHandles, 0) << who;
    if (SOAK_RESIDENT_COMPARABLE) {
        EXPECT_LE(last.cbResident, first.cbResident + SOAK_RESIDENT_SLACK) << who;
    }
    EXPECT_LE(last.cHandles, first.cHandles + SOAK_HANDLE_SLACK) << who;
}
