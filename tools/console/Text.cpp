// Formatting and the conversions between wide strings, UTF-8 and the ANSI code page.
#include "tools/console/Text.h"

#include "platform/win32.h"

#include <cwchar>

namespace {

// Converts in two passes: the call without a buffer returns the length needed, the second fills
// the string. The -1 makes both count the terminating null, so "abc" asks for 4 characters and the
// last resize trims the string to 3.
std::wstring Widen(UINT codePage, const char* text) {
    const int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    // A failed conversion gives 0 and an empty text gives 1; both become an empty string here, so
    // a caller cannot tell them apart.
    if (needed <= 1) {
        return std::wstring();
    }
    std::wstring out(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, &out[0], needed);
    out.resize(static_cast<size_t>(needed) - 1);
    return out;
}

} // namespace

std::string ToUtf8(const std::wstring& text) {
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) {
        return std::string();
    }
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], needed, nullptr, nullptr);
    out.resize(static_cast<size_t>(needed) - 1);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    return Widen(CP_UTF8, text.c_str());
}

std::wstring FromAnsi(const char* text) {
    return Widen(CP_ACP, text);
}

std::wstring FormatDuration(long long rt) {
    // To the nearest tenth, as the seconds 'vacard check' shows round.
    const long long tenths = (rt + 500000) / 1000000;
    // Rounding comes before the split, so it carries into the minutes: 599,600,000 units (59.96 s)
    // are 600 tenths and read "1:00.0", not "0:60.0".
    return Printf(L"%lld:%02lld.%lld", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

std::wstring FormatWholeSeconds(long long rt) {
    // Cuts off instead of rounding: the same 59.96 s read "0:59" here.
    const long long seconds = rt / 10000000;
    return Printf(L"%lld:%02lld", seconds / 60, seconds % 60);
}
