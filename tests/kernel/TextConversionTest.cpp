#include "platform/win32.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::wstring ToWide(const std::string& text) {
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(needed), L'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], needed), needed);
    out.resize(static_cast<size_t>(needed) - 1);
    return out;
}

std::string ToUtf8(const std::wstring& text) {
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], needed, nullptr, nullptr),
              needed);
    out.resize(static_cast<size_t>(needed) - 1);
    return out;
}

// ASCII, two- and three-byte characters; the counts include the terminating null with -1.
TEST(TextConversion, Utf8RoundTrips) {
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"AudioStream1", L"AudioStream1"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         L"Gr\u00FC\u00DFe"},
        {"\xE2\x82\xAC 5", L"\u20AC 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(ToUtf8(c.wide), c.utf8) << c.utf8;
    }
}

// A counted input converts exactly that many units and adds no null.
TEST(TextConversion, CountedInputHasNoTerminator) {
    wchar_t out[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 3, out, 8), 3);
    EXPECT_EQ(std::wstring(out, 4), L"abcx");
    char narrow[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", 2, narrow, 4, nullptr, nullptr), 2);
    EXPECT_EQ(std::string(narrow, 3), "abx");
}

TEST(TextConversion, TooSmallBufferFails) {
    wchar_t wide[3];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char narrow[3];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abcdef", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Ill-formed UTF-8 is refused when the caller asks for it to be.
TEST(TextConversion, InvalidUtf8IsReportedOnRequest) {
    const char* invalid[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF"};
    for (const char* text : invalid) {
        wchar_t out[8];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, 8), 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
}

// Without the flag, each ill-formed part becomes one U+FFFD and the text around it stays.
TEST(TextConversion, InvalidUtf8IsReplaced) {
    const struct {
        const char* text;
        std::wstring expected;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
        {"\xE2\x82"
         "a",
         L"\uFFFDa"},                  // a sequence cut short: one replacement
        {"\xC0\xAF", L"\uFFFD\uFFFD"}, // an overlong form: no sequence starts with C0
        {"\xE2\x82\xAC", L"\u20AC"},   // well formed, for contrast
    };
    for (const auto& c : cases) {
        wchar_t out[8];
        const int length = static_cast<int>(std::char_traits<char>::length(c.text));
        const int written = MultiByteToWideChar(CP_UTF8, 0, c.text, length, out, 8);
        EXPECT_EQ(std::wstring(out, static_cast<size_t>(written > 0 ? written : 0)), c.expected)
            << c.text;
    }
}

TEST(TextConversion, LstrlenWCountsWideCharacters) {
    EXPECT_EQ(lstrlenW(L""), 0);
    EXPECT_EQ(lstrlenW(L"X64AudioStream1"), 15);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

} // namespace
