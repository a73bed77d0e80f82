#include "platform/win32.h"
#include "platform/objectnamespace.h"
#include "tests/support/UniqueName.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
// The stand-in's objects in the shared-memory directory whose names hold text.
std::vector<std::string> ShmEntriesHolding(const std::string& text) {
    std::vector<std::string> entries;
    if (DIR* pDir = opendir("/dev/shm")) {
        while (const dirent* pEntry = readdir(pDir)) {
            if (std::strstr(pEntry->d_name, text.c_str())) {
                entries.push_back(pEntry->d_name);
            }
        }
        closedir(pDir);
    }
    return entries;
}

// A name from another process becomes one file name of this user's, readable by nobody else,
// or is refused; an object of the name that others could reach is refused, not joined.
TEST(ObjectName, OutsideNamesMapToPrivateObjectsOrAreRefused) {
    // Letters and digits only, which the stand-in keeps as they are in its file names.
    std::wstring base = dv_test::UniqueName(L"dvOutside");
    for (WCHAR& c : base) {
        c = c == L'-' ? L'x' : c;
    }
    const std::string narrow(base.begin(), base.end());
    const struct {
        std::wstring name;
        DWORD error; // ERROR_SUCCESS: made
    } cases[] = {
        {base + L"/../../tmp/x", ERROR_SUCCESS},
        {base + L"\u00E9\u4E2D", ERROR_SUCCESS},    // non-ASCII
        {base + L"%C3%A9%E4%B8%AD", ERROR_SUCCESS}, // its escaped spelling: another object
        {base + L"a\xD800", ERROR_INVALID_NAME},    // half of a surrogate pair
        {base + std::wstring(300, L'a'), ERROR_FILENAME_EXCED_RANGE},
        {base + std::wstring(50, L'\u00E9'), ERROR_FILENAME_EXCED_RANGE}, // long once escaped
    };
    std::vector<HANDLE> made;
    for (const auto& c : cases) {
        SetLastError(ERROR_INVALID_HANDLE);
        HANDLE hMutex = CreateMutexW(nullptr, FALSE, c.name.c_str());
        EXPECT_EQ(c.error, GetLastError()) << made.size();
        EXPECT_EQ(c.error == ERROR_SUCCESS, hMutex != nullptr);
        SetLastError(ERROR_INVALID_HANDLE);
        HANDLE hSection = Create(c.name + L"s"); // a section may not share a mutex's name
        EXPECT_EQ(c.error, GetLastError());
        for (HANDLE h : {hMutex, hSection}) {
            if (h) {
                made.push_back(h);
            }
        }
    }
    // One file per object made, none elsewhere, each this user's alone.
    const std::vector<std::string> entries = ShmEntriesHolding(narrow);
    EXPECT_EQ(made.size(), entries.size());
    for (const std::string& entry : entries) {
        struct stat status {};
        ASSERT_EQ(0, stat(("/dev/shm/" + entry).c_str(), &status)) << entry;
        EXPECT_EQ(geteuid(), status.st_uid) << entry;
        EXPECT_EQ(0600u, status.st_mode & 0777) << entry;
    }
    for (HANDLE h : made) {
        CloseHandle(h);
    }

    // The file of a name, made open to others by someone else before any object of it.
    HANDLE hProbe = CreateMutexW(nullptr, FALSE, (base + L"open").c_str());
    ASSERT_NE(nullptr, hProbe);
    const std::vector<std::string> probe = ShmEntriesHolding(narrow + "open");
    ASSERT_EQ(1u, probe.size());
    CloseHandle(hProbe);
    const std::string posixName = "/" + probe[0];
    shm_unlink(posixName.c_str());
    const int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, fchmod(fd, 0666));
    SetLastError(0);
    EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, (base + L"open").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    close(fd);
    shm_unlink(posixName.c_str());
}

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
    EXPECT_EQ(UnusableObjectNamespace(), nullptr);
    // The check programs make up front refuses exactly what naming refuses.
    for (const char* bad : {"a/b", "a.b", "my-space", "0123456789012345678901234567890123"}) {
        setenv("DRAVENHOLT_NAMESPACE", bad, 1);
        SetLastError(0);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
        EXPECT_STREQ(UnusableObjectNamespace(), bad);
    }
    setenv("DRAVENHOLT_NAMESPACE", "Longest_name_space_of_32_letters", 1);
    HANDLE longest = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_NE(longest, nullptr);
    EXPECT_EQ(UnusableObjectNamespace(), nullptr);
    CloseHandle(longest);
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
