/*
 * Checks how modules are loaded, counted, searched for exports, named and refused. The fixture
 * loads a small test module from the executable's directory and frees it afterwards; the module
 * counts its attach and detach notices, which makes the loader's reference counting visible. A
 * test that frees m_hModule itself must load it again or set it to null, or the fixture frees it
 * twice. The failure tests work without the fixture, on files that cannot be loaded and a pointer
 * that is no module handle.
 */
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using AttachCountEntry = LONG(WINAPI*)();
using InstanceEntry = HINSTANCE(WINAPI*)();
using WatchDetachEntry = void(WINAPI*)(LONG*);

// void (*)() is the conversion between function types that says the export's type is known.
template <class Entry> Entry ExportOf(HMODULE hModule, LPCSTR name) {
    // A missing export stays null through both casts, so callers can test the result. Entry must
    // match the export's real signature and calling convention, as the casts check neither.
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, name)));
}

// A length of 0 means failure and one of 4096 means that the path filled the buffer and may be
// cut, so both are ruled out.
std::wstring ExecutablePath() {
    WCHAR path[4096] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, 4096u);
    return std::wstring(path, length);
}

// A file next to this executable, named with the executable's own separator.
std::wstring BesideExecutable(const char* name) {
    const std::wstring self = ExecutablePath();
    const std::string narrow = name;
    // The + 1 keeps the separator: /t/app gives /t/ plus the name. Without a separator, npos + 1
    // wraps to 0 and the name stands alone. Widening char by char suits ASCII names only.
    return self.substr(0, self.find_last_of(L"\\/") + 1) +
           std::wstring(narrow.begin(), narrow.end());
}

// The test module, loaded; each test sees it fresh and leaves it unloaded.
class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        m_strPath = BesideExecutable(LOADER_TEST_MODULE);
        m_hModule = LoadLibraryW(m_strPath.c_str());
        ASSERT_NE(m_hModule, nullptr) << GetLastError();
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and then there is nothing to
        // free.
        if (m_hModule != nullptr) {
            EXPECT_TRUE(FreeLibrary(m_hModule));
        }
    }

    std::wstring m_strPath;
    HMODULE m_hModule = nullptr;
};

} // namespace

TEST_F(ModuleLoader, AttachesAtTheFirstLoadAndDetachesAtTheLastFree) {
    const auto attachCount = ExportOf<AttachCountEntry>(m_hModule, "LoaderTestAttachCount");
    const auto instance = ExportOf<InstanceEntry>(m_hModule, "LoaderTestInstance");
    const auto watchDetach = ExportOf<WatchDetachEntry>(m_hModule, "LoaderTestWatchDetach");
    ASSERT_TRUE(attachCount && instance && watchDetach);
    EXPECT_EQ(attachCount(), 1);
    EXPECT_EQ(instance(), m_hModule) << "DllMain is given the module's own handle";

    HMODULE hAgain = LoadLibraryExW(m_strPath.c_str(), nullptr, 0);
    EXPECT_EQ(hAgain, m_hModule);
    EXPECT_EQ(attachCount(), 1) << "a second load only counts a reference";

    // The counter lives in the test because the module's own variables cannot be read after the
    // unload. It must outlive the last free, when DllMain writes through the pointer.
    LONG cDetached = 0;
    watchDetach(&cDetached);
    ASSERT_TRUE(FreeLibrary(hAgain));
    EXPECT_EQ(cDetached, 0) << "one reference is left";
    EXPECT_EQ(attachCount(), 1) << "the module is still there";
    // This drops the last reference, so the three entry pointers above must not be called from
    // here on.
    ASSERT_TRUE(FreeLibrary(m_hModule));
    EXPECT_EQ(cDetached, 1);

    // Unloaded for real: a new load starts the module afresh and attaches it again.
    m_hModule = LoadLibraryW(m_strPath.c_str());
    ASSERT_NE(m_hModule, nullptr);
    // A count of 1, not 2, shows that the module's variables started over. The export is looked up
    // again because the old pointer belonged to the unloaded module.
    EXPECT_EQ(ExportOf<AttachCountEntry>(m_hModule, "LoaderTestAttachCount")(), 1);
}

TEST_F(ModuleLoader, GivesOnlyTheModulesOwnExports) {
    const char* const missing[] = {
        "LoaderTestMissing",
        "malloc", // in the module's runtime, which the module itself does not export
    };
    for (const char* name : missing) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetProcAddress(m_hModule, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    }
}

TEST_F(ModuleLoader, NamesTheFileItWasLoadedFrom) {
    WCHAR path[4096] = {};
    const DWORD length = GetModuleFileNameW(m_hModule, path, 4096);
    EXPECT_EQ(std::wstring(path), m_strPath);
    // The returned length leaves out the terminating null.
    EXPECT_EQ(length, m_strPath.size());

    const std::wstring self = ExecutablePath();
    EXPECT_NE(self.find(L"kernel_tests"), std::wstring::npos) << "NULL names the executable";
}

// A name that does not fit fills the buffer to its last character, unterminated, as the system
// loader does; nothing is written past nSize.
TEST_F(ModuleLoader, CutsAFileNameThatDoesNotFit) {
    const DWORD cchPath = static_cast<DWORD>(m_strPath.size());
    // For a path of 30 characters, a size of 31 holds it with its terminator and returns 30
    // without an error. A size of 30 also returns 30, but lacks room for the terminator and so
    // reports ERROR_INSUFFICIENT_BUFFER.
    const struct {
        DWORD nSize;
        DWORD expected;
        DWORD error; // set only when the name was cut
    } cases[] = {
        {cchPath + 1, cchPath, ERROR_SUCCESS}, {cchPath, cchPath, ERROR_INSUFFICIENT_BUFFER},
        {5, 5, ERROR_INSUFFICIENT_BUFFER},     {1, 1, ERROR_INSUFFICIENT_BUFFER},
        {0, 0, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        // The filler reveals which characters were written, and the 8 spare ones keep
        // buffer[c.nSize] in range for the largest size, cchPath + 1.
        std::wstring buffer(cchPath + 8, L'#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(m_hModule, &buffer[0], c.nSize), c.expected) << c.nSize;
        EXPECT_EQ(GetLastError(), c.error) << c.nSize;
        // The added null matters only for cchPath + 1, where the terminator is expected; for
        // smaller sizes the cut to nSize drops it again.
        const std::wstring written = m_strPath.substr(0, c.nSize) + std::wstring(1, L'\0');
        EXPECT_EQ(buffer.substr(0, c.nSize), written.substr(0, c.nSize)) << c.nSize;
        EXPECT_EQ(buffer[c.nSize], L'#') << c.nSize << ": nothing written past nSize";
    }
}

TEST(ModuleLoaderFailures, ReportsWhyAModuleCannotBeLoaded) {
    const std::wstring notAModule = BesideExecutable("loader-test-not-a-module.dll");
    {
        // The inner scope closes the file, so its text is on disk before the loader opens it.
        std::ofstream file(std::string(notAModule.begin(), notAModule.end()));
        file << "plain text, no module";
    }
    const struct {
        std::wstring path;
        DWORD error;
    } cases[] = {
        {BesideExecutable("loader-test-missing.dll"), ERROR_MOD_NOT_FOUND},
        {BesideExecutable("no-such-directory/loader-test-missing.dll"), ERROR_MOD_NOT_FOUND},
        {notAModule, ERROR_BAD_EXE_FORMAT},
        {BesideExecutable(REFUSING_TEST_MODULE), ERROR_DLL_INIT_FAILED},
    };
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryW(c.path.c_str()), nullptr) << c.path.c_str();
        EXPECT_EQ(GetLastError(), c.error) << c.path.c_str();
    }
    // The checks in the loop are not fatal, so the file is removed even when one fails.
    std::remove(std::string(notAModule.begin(), notAModule.end()).c_str());
}

TEST(ModuleLoaderFailures, RefusesHandlesOfNoModule) {
    int notAModule = 0;
    // Not null, because GetModuleFileNameW takes a null handle to mean the executable.
    const HMODULE hBogus = reinterpret_cast<HMODULE>(&notAModule);
    WCHAR path[16] = {};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(hBogus, path, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(hBogus, "LoaderTestAttachCount"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FreeLibrary(hBogus));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}
