#include "platform/win32.h"

#include <cwctype>
#include <string>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsUtf8CodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8;
}

bool IsScalarValue(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// The bytes a well-formed sequence may have after its lead byte: how many, and the range of
// the first of them (the rest are 0x80-0xBF). This excludes overlong forms, surrogates and
// values above 0x10FFFF at the earliest byte that shows them.
struct Utf8Lead {
    int trailing;
    unsigned char low;
    unsigned char high;
};

Utf8Lead LeadOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead == 0xE0)
        return {2, 0xA0, 0xBF};
    if (lead == 0xED)
        return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {2, 0x80, 0xBF};
    if (lead == 0xF0)
        return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {3, 0x80, 0xBF};
    if (lead == 0xF4)
        return {3, 0x80, 0x8F};
    return {-1, 0, 0}; // a byte no sequence starts with
}

// Decodes one UTF-8 sequence at text[*at]. An ill-formed one gives one kReplacement for its
// longest start that could have been well formed (at least one byte), as Windows does, and
// *valid = false.
char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t* at, bool* valid) {
    const unsigned char lead = text[(*at)++];
    *valid = true;
    if (lead < 0x80)
        return lead;
    const Utf8Lead form = LeadOf(lead);
    if (form.trailing < 0) {
        *valid = false;
        return kReplacement;
    }
    char32_t value = lead & (0x3F >> form.trailing);
    for (int i = 0; i < form.trailing; ++i) {
        const unsigned char low = i == 0 ? form.low : 0x80;
        const unsigned char high = i == 0 ? form.high : 0xBF;
        if (*at >= length || text[*at] < low || text[*at] > high) {
            *valid = false;
            return kReplacement;
        }
        value = (value << 6) | (text[(*at)++] & 0x3F);
    }
    return value;
}

void EncodeUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The common end of both conversions: the required count when the caller gave no room,
// else the copy, or ERROR_INSUFFICIENT_BUFFER.
template <class Char> int Deliver(const std::basic_string<Char>& converted, Char* out, int room) {
    const int needed = static_cast<int>(converted.size());
    if (room == 0)
        return needed;
    if (needed > room) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    converted.copy(out, converted.size());
    return needed;
}

} // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (!IsUtf8CodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 ||
        cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the string and its terminating null.
    const size_t length = cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1
                                            : static_cast<size_t>(cbMultiByte);
    const auto* text = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    std::wstring converted;
    for (size_t at = 0; at < length;) {
        bool valid = true;
        const char32_t c = DecodeUtf8(text, length, &at, &valid);
        if (!valid && (dwFlags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        converted.push_back(static_cast<WCHAR>(c));
    }
    return Deliver(converted, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    // UTF-8 has no default character: Windows refuses one for CP_UTF8.
    if (!IsUtf8CodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 ||
        cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr) || lpDefaultChar ||
        lpUsedDefaultChar) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = cchWideChar == -1 ? std::char_traits<WCHAR>::length(lpWideCharStr) + 1
                                            : static_cast<size_t>(cchWideChar);
    std::string converted;
    for (size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char32_t>(lpWideCharStr[i]);
        if (!IsScalarValue(c)) {
            if (dwFlags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            c = kReplacement;
        }
        EncodeUtf8(c, &converted);
    }
    return Deliver(converted, lpMultiByteStr, cbMultiByte);
}

int lstrlenW(LPCWSTR lpString) {
    return lpString ? static_cast<int>(std::char_traits<WCHAR>::length(lpString)) : 0;
}

int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
    const std::wstring a = lpString1 ? lpString1 : L"";
    const std::wstring b = lpString2 ? lpString2 : L"";
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
    std::wstring a = lpString1 ? lpString1 : L"";
    std::wstring b = lpString2 ? lpString2 : L"";
    for (auto* s : {&a, &b})
        for (auto& c : *s)
            c = static_cast<WCHAR>(std::towlower(static_cast<wint_t>(c)));
    return lstrcmpW(a.c_str(), b.c_str());
}

LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
    if (!lpString1 || !lpString2)
        return nullptr;
    std::char_traits<WCHAR>::copy(lpString1, lpString2,
                                  std::char_traits<WCHAR>::length(lpString2) + 1);
    return lpString1;
}

// Copies at most iMaxLength - 1 characters and always terminates, as Windows does.
LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (!lpString1 || !lpString2 || iMaxLength <= 0)
        return iMaxLength == 0 ? lpString1 : nullptr;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i]; ++i)
        lpString1[i] = lpString2[i];
    lpString1[i] = L'\0';
    return lpString1;
}
