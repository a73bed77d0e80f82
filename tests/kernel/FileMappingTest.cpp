/*
 * Checks named sections backed by the paging file: what creating, opening and mapping them return,
 * how long a name lasts, and that bytes are shared within and between processes. Each test takes
 * its own name from UniqueName, makes handles and views with Create and Map, and compares them or
 * reads the last error. The tests across processes run kernel_child, which answers with a "ready"
 * line or its exit code. Before a call whose last error a test checks, a different value is
 * planted, so a stale one cannot pass.
 */
#include "platform/win32.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UniqueName.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// With 4096-byte pages a view of it covers three pages, 12288 bytes.
constexpr DWORD kSize = 10000; // not a whole number of pages

// INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a file on disk. If the
// name already exists, the call still succeeds with a handle to the existing section, and only the
// last error tells the two cases apart.
HANDLE Create(const std::wstring& name, DWORD size = kSize) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
}

// Offset 0 and length 0 map the whole section. The caller unmaps each view by the address returned
// here.
unsigned char* Map(HANDLE section) {
    return static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

// Whether a name is free: opening it finds nothing.
bool NameIsFree(const std::wstring& name) {
    HANDLE section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    // Read before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    if (section)
        CloseHandle(section);
    // Other errors do not count as free: a name held by another kind of object gives
    // ERROR_INVALID_HANDLE.
    return !section && error == ERROR_FILE_NOT_FOUND;
}

// The child's "ready" line, or a failure naming what it reported instead.
void ExpectReady(dv_test::ChildProcess& child) {
    // A fatal assertion in this helper ends only the helper; the calling test goes on with its
    // next statement.
    ASSERT_TRUE(child.Started());
    const std::string line = child.ReadLine(20000);
    if (line != "ready") {
        DWORD code = 0;
        child.Wait(1000, &code);
        FAIL() << "child said '" << line << "', exit code " << code;
    }
}

TEST(FileMapping, CreateSetsLastErrorAndSharesTheExistingSection) {
    const std::wstring name = dv_test::UniqueName(L"dvSection");
    // The create has to clear this value itself to pass the check for ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_HANDLE);
    HANDLE first = Create(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    SetLastError(0);
    HANDLE second = Create(name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    SetLastError(0);
    HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);

    unsigned char* a = Map(first);
    unsigned char* b = Map(second);
    unsigned char* c = Map(opened);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b); // separate views of one memory
    for (DWORD i = 0; i < kSize; ++i)
        ASSERT_EQ(a[i], 0) << "a new section reads as zeros, byte " << i;
    // Both ends of the requested size are written through one view and read back through the other
    // two.
    a[0] = 0x5A;
    a[kSize - 1] = 0xA5;
    EXPECT_EQ(b[0], 0x5A);
    EXPECT_EQ(c[kSize - 1], 0xA5);
    for (unsigned char* view : {a, b, c})
        EXPECT_TRUE(UnmapViewOfFile(view));
    for (HANDLE handle : {first, second, opened})
        CloseHandle(handle);
}

TEST(FileMapping, OpenOfAMissingNameFails) {
    const std::wstring name = dv_test::UniqueName(L"dvMissing");
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// VirtualQuery tells the view's size in whole pages from the page of the address asked about.
TEST(FileMapping, VirtualQueryGivesTheViewSize) {
    HANDLE section = Create(dv_test::UniqueName(L"dvQuery"));
    ASSERT_NE(section, nullptr);
    unsigned char* view = Map(section);
    ASSERT_NE(view, nullptr);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    // Rounds up to whole pages: with 4096-byte pages, (10000 + 4095) / 4096 * 4096 = 3 * 4096 =
    // 12288.
    const SIZE_T whole = (kSize + page - 1) / page * page;
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(view, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.BaseAddress, view);
    EXPECT_EQ(info.AllocationBase, view);
    EXPECT_EQ(info.RegionSize, whole);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Type, MEM_MAPPED);
    // An address inside the second page is answered from that page's start, 5 bytes lower, and the
    // size counts only the pages from there on: 12288 - 4096 = 8192 with 4096-byte pages. The
    // allocation base remains the start of the view.
    ASSERT_EQ(VirtualQuery(view + page + 5, &info, sizeof(info)), sizeof(info));
    EXPECT_EQ(info.BaseAddress, view + page);
    EXPECT_EQ(info.AllocationBase, view);
    EXPECT_EQ(info.RegionSize, whole - page);
    UnmapViewOfFile(view);
    CloseHandle(section);
}

// The name lives while any handle to the section is open. A view keeps the memory, not the
// name: a section made afresh under the name is a new one.
TEST(FileMapping, NameIsFreeAfterTheLastHandleCloses) {
    const std::wstring name = dv_test::UniqueName(L"dvLifetime");
    HANDLE first = Create(name);
    HANDLE second = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_TRUE(first && second);
    unsigned char* view = Map(second);
    ASSERT_NE(view, nullptr);
    view[0] = 7;
    CloseHandle(first);
    EXPECT_FALSE(NameIsFree(name));
    CloseHandle(second);
    EXPECT_TRUE(NameIsFree(name));
    EXPECT_EQ(view[0], 7);

    SetLastError(ERROR_INVALID_HANDLE);
    HANDLE again = Create(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    unsigned char* fresh = Map(again);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[0], 0) << "the new section is a new, zeroed one";
    // Writing here and rereading the old view shows that the two sections share no memory.
    fresh[0] = 8;
    EXPECT_EQ(view[0], 7);
    UnmapViewOfFile(fresh);
    UnmapViewOfFile(view);
    CloseHandle(again);
}

TEST(FileMapping, BadArgumentsFail) {
    SetLastError(0);
    // With no file behind the section there is nothing to take a size from, so 0 is refused.
    EXPECT_EQ(Create(dv_test::UniqueName(L"dvEmpty"), 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(nullptr, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A readable address that is not part of a mapped view.
    int local = 0;
    SetLastError(0);
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

// A section and a mutex share one namespace: the name of one is not free for the other.
TEST(FileMapping, NameOfAMutexIsNotASection) {
    const std::wstring name = dv_test::UniqueName(L"dvKinds");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    SetLastError(0);
    EXPECT_EQ(Create(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    // ERROR_INVALID_HANDLE, unlike ERROR_FILE_NOT_FOUND, says that the name exists but belongs to
    // another kind of object.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(mutex);
}

TEST(FileMapping, BytesWrittenByOneProcessAreReadByAnother) {
    const std::wstring name = dv_test::UniqueName(L"dvShared");
    HANDLE section = Create(name);
    ASSERT_NE(section, nullptr);
    unsigned char* view = Map(section);
    ASSERT_NE(view, nullptr);
    // 0x3C is 60: it differs from the zero of a new section and from the child's failure codes,
    // 100 and 200 upwards, so the exit code below can only mean this byte.
    view[0] = 0x3C;
    {
        dv_test::ChildProcess reader("kernel_child", {L"read-section", name});
        ASSERT_TRUE(reader.Started());
        DWORD code = 0;
        ASSERT_TRUE(reader.Wait(20000, &code));
        EXPECT_EQ(code, 0x3Cu);
    }
    {
        // The child's create finds the existing section, and it fills all 10000 bytes with 201. It
        // reports "ready" after the fill, so the reads below cannot come too early.
        dv_test::ChildProcess writer("kernel_child", {L"hold-section", name, L"10000", L"201"});
        ExpectReady(writer);
        EXPECT_EQ(view[0], 201);
        EXPECT_EQ(view[kSize - 1], 201);
    }
    UnmapViewOfFile(view);
    CloseHandle(section);
}

// Creators, closers and openers racing on one name in several processes: every create and
// every view succeeds, every open finds the section or nothing, and the name is free once
// all are done.
TEST(FileMapping, RacingCreatesOpensAndClosesKeepTheName) {
    const std::wstring name = dv_test::UniqueName(L"dvChurn");
    std::vector<std::unique_ptr<dv_test::ChildProcess>> churners;
    for (int i = 0; i < 3; ++i) {
        churners.push_back(std::make_unique<dv_test::ChildProcess>(
            "kernel_child", std::vector<std::wstring>{L"churn-section", name, L"300"}));
        ASSERT_TRUE(churners.back()->Started());
    }
    int opened = 0;
    for (int i = 0; i < 2000; ++i) {
        SetLastError(0);
        HANDLE section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        // Between a child's close and the next create the name may be gone for a moment, so a miss
        // is normal as long as it has this one error.
        if (!section) {
            ASSERT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            continue;
        }
        ++opened;
        unsigned char* view = Map(section);
        ASSERT_NE(view, nullptr);
        UnmapViewOfFile(view);
        CloseHandle(section);
    }
    // The name can only be expected free once the children have exited, since each may hold a
    // handle until then.
    for (auto& churner : churners) {
        DWORD code = 0xFFFF;
        ASSERT_TRUE(churner->Wait(60000, &code));
        EXPECT_EQ(code, 0u) << "200 + n: error n";
    }
    EXPECT_TRUE(NameIsFree(name));
    // Recorded, not checked: timing decides how many opens succeed, and even 0 is valid.
    RecordProperty("opened", opened);
}

// A holder killed without a chance to close still gives the name back.
TEST(FileMapping, NameIsFreeAfterTheHoldingProcessIsKilled) {
    const std::wstring name = dv_test::UniqueName(L"dvKilled");
    dv_test::ChildProcess holder("kernel_child", {L"hold-section", name, L"4096", L"9"});
    ExpectReady(holder);
    HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    unsigned char* view = Map(opened);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 9);
    // This process must give up its view and handle before the kill, because its own open handle
    // would keep the name alive. The check that follows shows that the child's handle alone still
    // holds it.
    UnmapViewOfFile(view);
    CloseHandle(opened);
    EXPECT_FALSE(NameIsFree(name));

    holder.Kill();
    EXPECT_TRUE(NameIsFree(name));
    SetLastError(ERROR_INVALID_HANDLE);
    HANDLE again = Create(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

} // namespace
