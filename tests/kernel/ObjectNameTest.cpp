#include "platform/win32.h"
#include "tests/support/UniqueName.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

HANDLE Create(const std::wstring& name, DWORD size = 64) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
}

unsigned char* Map(HANDLE section) {
    return static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

// Characters that mean something in a path are part of the name only: each name is its own
// object, and none reaches another's.
TEST(ObjectName, PathCharactersStayInTheName) {
    const std::wstring base = dv_test::UniqueName(L"dvPath");
    const std::wstring names[] = {base + L"/x", base + L"%2Fx", base + L"..", base + L"/../x",
                                  base + L".x", base + L"_x",   base + L"x"};
    HANDLE sections[7];
    unsigned char* views[7];
    for (int i = 0; i < 7; ++i) {
        SetLastError(ERROR_INVALID_HANDLE);
        sections[i] = Create(names[i], 64);
        ASSERT_NE(sections[i], nullptr) << i;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << i;
        views[i] = Map(sections[i]);
        ASSERT_NE(views[i], nullptr);
        views[i][0] = static_cast<unsigned char>(i + 1);
    }
    for (int i = 0; i < 7; ++i) {
        HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, names[i].c_str());
        ASSERT_NE(opened, nullptr) << i;
        unsigned char* view = Map(opened);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view[0], i + 1) << i;
        UnmapViewOfFile(view);
        CloseHandle(opened);
    }
    for (int i = 0; i < 7; ++i) {
        UnmapViewOfFile(views[i]);
        CloseHandle(sections[i]);
    }
}

// How a second create of a name relates to a first one of another spelling: the same object
// (ERROR_ALREADY_EXISTS), another one (ERROR_SUCCESS), or a refused name.
TEST(ObjectName, SpellingsMeetOrNotAsOnWindows) {
    const std::wstring base = dv_test::UniqueName(L"dvSpelling");
    const struct {
        std::wstring first;
        std::wstring second;
        DWORD secondError;
    } cases[] = {
        {base + L"a", L"Local\\" + base + L"a", ERROR_ALREADY_EXISTS},
        {base + L"b", L"Global\\" + base + L"b", ERROR_SUCCESS},
        {base + L"c", base + L"C", ERROR_SUCCESS}, // names are case-sensitive
        {L"", L"", ERROR_SUCCESS},                 // no name: a new unnamed object each time
    };
    for (const auto& c : cases) {
        // Mutexes, since a global section may need a privilege on Windows.
        SetLastError(ERROR_INVALID_HANDLE);
        HANDLE first = CreateMutexW(nullptr, FALSE, c.first.c_str());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_INVALID_HANDLE);
        HANDLE second = CreateMutexW(nullptr, FALSE, c.second.c_str());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(GetLastError(), c.secondError)
            << "'" << std::string(c.second.begin(), c.second.end()) << "'";
        CloseHandle(second);
        CloseHandle(first);
    }
}

TEST(ObjectName, NamesThatCannotBeUsedAreRefused) {
    const std::wstring base = dv_test::UniqueName(L"dvRefused");
    const struct {
        std::wstring name;
        DWORD error;
    } cases[] = {
        {base + L"\\x", ERROR_PATH_NOT_FOUND}, // a directory of objects that does not exist
        {L"Local\\", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(Create(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        SetLastError(0);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

#ifndef _WIN32
// The stand-in's namespace setting keeps build trees apart: one name in two namespaces is two
// objects, and a namespace that could change the POSIX name's shape is refused.
TEST(ObjectName, NamespaceSettingSeparatesObjects) {
    const char* saved = std::getenv("DRAVENHOLT_NAMESPACE");
    const std::string restore = saved ? saved : "";
    const std::wstring name = dv_test::UniqueName(L"dvSpace");
    setenv("DRAVENHOLT_NAMESPACE", "first", 1);
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    setenv("DRAVENHOLT_NAMESPACE", "second", 1);
    SetLastError(ERROR_INVALID_HANDLE);
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    for (const char* bad : {"a/b", "a.b", "0123456789012345678901234567890123"}) {
        setenv("DRAVENHOLT_NAMESPACE", bad, 1);
        SetLastError(0);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
    }
    setenv("DRAVENHOLT_NAMESPACE", "first", 1);
    SetLastError(ERROR_INVALID_HANDLE);
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(again);
    CloseHandle(second);
    CloseHandle(first);
    if (saved)
        setenv("DRAVENHOLT_NAMESPACE", restore.c_str(), 1);
    else
        unsetenv("DRAVENHOLT_NAMESPACE");
}
#endif

} // namespace
