// The registry file of the Linux build: where it lives and what a damaged file does.
#ifndef _WIN32
#include "platform/win32.h"
#include "tests/runtime/RuntimeTestKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened reads as an empty string, the same result as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// registry call reads it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Swaps in a registry file of the test's own and puts the real one back afterwards.
class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFile = std::getenv("DRAVENHOLT_REGISTRY");
        HKEY key = nullptr;
        // Creating a key first makes sure the file exists and holds Kept\Sub. The copy is taken
        // after that, so the saved text contains the key that the tests look for.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Kept\\Sub", 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
        m_strSaved = ReadFile(m_strFile);
    }
    void TearDown() override {
        // The good file has to be back before the delete, because registry calls fail while a
        // damaged file is in place. The saved text still contains Kept, so the key is removed
        // last.
        WriteFile(m_strFile, m_strSaved);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Kept");
    }

    std::string m_strFile;
    std::string m_strSaved;
};

TEST_F(RegistryFileTest, WithoutTheVariableTheUserDataDirectoryIsUsed) {
    EXPECT_NE(std::string::npos, m_strSaved.find("DRAVENHOLT-REGISTRY"));
    const std::string directory = m_strFile.substr(0, m_strFile.rfind('/'));
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later
    // only compared with null, to tell an unset variable from an empty one.
    const std::string savedHome = saved != nullptr ? saved : "";
    unsetenv("DRAVENHOLT_REGISTRY");
    setenv("XDG_DATA_HOME", directory.c_str(), 1);
    HKEY key = nullptr;
    // Kept exists in the file of SetUp, so not finding it shows that a different file is now in
    // use.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Kept", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Elsewhere", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    const std::string other = directory + "/dravenholt/registry";
    EXPECT_NE(std::string::npos, ReadFile(other).find("DRAVENHOLT-REGISTRY"));
    // Removes the registry and its .lock file first, since the directory can be removed only when
    // it is empty.
    for (const char* name : {"", ".lock"}) {
        std::remove((other + name).c_str());
    }
    std::remove((directory + "/dravenholt").c_str());
    if (saved != nullptr) {
        setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    setenv("DRAVENHOLT_REGISTRY", m_strFile.c_str(), 1);
    // Finding Kept\Sub again shows that the variable is followed once more within the same process
    // and that the first file kept its content.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Kept\\Sub", 0, KEY_READ, &key));
    RegCloseKey(key);
}

TEST_F(RegistryFileTest, ADamagedFileIsReportedAndLeftAsItIs) {
    const std::string good = m_strSaved;
    const std::string damaged[] = {
        "",
        "not a registry\n",
        good.substr(0, good.size() / 2),                              // cut short: no trailer
        good.substr(0, good.size() - 4),                              // trailer missing
        good + "K =41\n",                                             // key after the trailer
        "DRAVENHOLT-REGISTRY 1\nK =4\nEND\n",                         // odd hex
        "DRAVENHOLT-REGISTRY 1\nK =6162\nV =61 99999999999 =\nEND\n", // type out of range
        "DRAVENHOLT-REGISTRY 1\nV =61 4 =01000000\nEND\n",            // value before any key
        "DRAVENHOLT-REGISTRY 1\nK =615c62\nEND\n",                    // "a\b" without "a"
        "DRAVENHOLT-REGISTRY 1\nK =ff\nEND\n",                        // not UTF-8
        std::string("DRAVENHOLT-REGISTRY 1\nK =61\n\0\nEND\n", 32),
    };
    for (const auto& text : damaged) {
        WriteFile(m_strFile, text);
        HKEY key = nullptr;
        // Opening reports the damage itself, not a missing key, even for the empty text.
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
                  RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Kept", 0, KEY_READ, &key))
            << text;
        // Creating a key would have to write the file, so this is the call that could replace the
        // damaged text with a fresh registry.
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"New", 0, nullptr, 0,
                                                          KEY_ALL_ACCESS, nullptr, &key, nullptr))
            << text;
        EXPECT_EQ(text, ReadFile(m_strFile)) << "a damaged file is never overwritten";
    }
}

} // namespace
#endif
