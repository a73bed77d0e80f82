// The version block of the module's file, read back as Explorer and installers read it.
#include "tests/module/ModuleFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace dv_test;

namespace {

// SetUp loads the whole version block into m_block, and the test then looks up both the strings
// and the fixed binary header in it. VerQueryValueW hands out pointers into that buffer, so it
// must not be resized while they are in use; String copies its result out. A failed load is a
// fatal assertion, which skips the test body.
class VersionResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = ModulePathBesideExecutable();
        DWORD dwHandle = 0;
        const DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
        ASSERT_GT(cb, 0u) << GetLastError();
        m_block.resize(cb);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, cb, m_block.data()));
    }

    // The string of the block's first language and code page; empty when there is none.
    std::wstring String(const std::wstring& name) {
        struct Translation {
            WORD wLanguage;
            WORD wCodePage;
        }* pTranslation = nullptr;
        UINT cb = 0;
        if (!VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&pTranslation), &cb) ||
            cb < sizeof(Translation)) {
            return {};
        }
        WCHAR szPath[128];
        // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\FileVersion. The
        // zero padding matters because a string table is named by exactly eight hex digits.
        swprintf(szPath, 128, L"\\StringFileInfo\\%04x%04x\\%ls", pTranslation->wLanguage,
                 pTranslation->wCodePage, name.c_str());
        WCHAR* pszValue = nullptr;
        UINT cch = 0;
        if (!VerQueryValueW(m_block.data(), szPath, reinterpret_cast<void**>(&pszValue), &cch)) {
            return {};
        }
        return pszValue;
    }

    std::vector<BYTE> m_block;
};

TEST_F(VersionResourceTest, NamesTheProductAndItsVersion) {
    const struct {
        const WCHAR* pszName;
        const WCHAR* pszValue;
    } strings[] = {
        {L"FileDescription", L"Shared Sink and Source Filters"},
        {L"FileVersion", L"11.1.2.0"},
        {L"ProductVersion", L"11.1.2.0"},
        {L"CompanyName", L"Dravenholt"},
        {L"ProductName", L"Dravenholt Virtual Audio Card"},
    };
    // A missing string comes back empty and so fails its comparison, while the loop still checks
    // the remaining names.
    for (const auto& s : strings) {
        EXPECT_EQ(s.pszValue, String(s.pszName)) << std::wstring(s.pszName);
    }

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\", reinterpret_cast<void**>(&pFixed), &cb));
    ASSERT_GE(cb, sizeof(VS_FIXEDFILEINFO));
    // Each DWORD packs two version parts, high word first: 0x000B and 0x0001 are 11 and 1, and
    // 0x0002 and 0x0000 below are 2 and 0, which agrees with the string 11.1.2.0.
    EXPECT_EQ(0x000B0001u, pFixed->dwFileVersionMS);
    EXPECT_EQ(0x00020000u, pFixed->dwFileVersionLS);
    EXPECT_EQ(0x000B0001u, pFixed->dwProductVersionMS);
    EXPECT_EQ(0x00020000u, pFixed->dwProductVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_DLL), pFixed->dwFileType);
}

} // namespace
