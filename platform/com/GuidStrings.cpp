// GUIDs as text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "platform/linux/com.h"

namespace {

// 32 hex digits, 4 hyphens and 2 braces.
constexpr int kGuidChars = 38; // without the terminating null

constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";

// Writes value as `digits` upper-case hex digits, most significant first.
wchar_t* WriteHex(wchar_t* out, unsigned long long value, int digits) {
    // For 0x1A2B and 4 digits the shifts are 12, 8, 4 and 0, giving 1, A, 2, B. Leading zeros are
    // kept, so each field has a fixed width.
    for (int i = digits - 1; i >= 0; --i)
        *out++ = kHexDigits[(value >> (4 * i)) & 0xF];
    return out;
}

// Gives -1 for anything but a hex digit, the terminating null included, which is what stops
// ReadHex at the end of a short string.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Reads exactly `digits` hex digits; false on any other character.
bool ReadHex(const wchar_t*& in, int digits, unsigned long long& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(*in++);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return true;
}

// Moves past the character even on a mismatch, so the caller must give up after false.
bool Expect(const wchar_t*& in, wchar_t c) {
    return *in++ == c;
}

bool ParseGuid(const wchar_t* in, GUID& guid) {
    unsigned long long data1, data2, data3, byte;
    // The order matters: || stops at the first mismatch, so nothing beyond the terminating null is
    // read.
    if (!Expect(in, L'{') || !ReadHex(in, 8, data1) || !Expect(in, L'-') ||
        !ReadHex(in, 4, data2) || !Expect(in, L'-') || !ReadHex(in, 4, data3) || !Expect(in, L'-'))
        return false;
    for (int i = 0; i < 8; ++i) {
        // The fourth hyphen stands after the first two bytes of Data4, giving its groups of 4 and
        // 12 digits.
        if (i == 2 && !Expect(in, L'-'))
            return false;
        if (!ReadHex(in, 2, byte))
            return false;
        guid.Data4[i] = static_cast<BYTE>(byte);
    }
    // Text after the closing brace makes the whole string invalid.
    if (!Expect(in, L'}') || *in != L'\0')
        return false;
    guid.Data1 = static_cast<DWORD>(data1);
    guid.Data2 = static_cast<WORD>(data2);
    guid.Data3 = static_cast<WORD>(data3);
    return true;
}

} // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < kGuidChars + 1)
        return 0;
    wchar_t* out = lpsz;
    *out++ = L'{';
    out = WriteHex(out, rguid.Data1, 8);
    *out++ = L'-';
    out = WriteHex(out, rguid.Data2, 4);
    *out++ = L'-';
    out = WriteHex(out, rguid.Data3, 4);
    *out++ = L'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            *out++ = L'-';
        out = WriteHex(out, rguid.Data4[i], 2);
    }
    *out++ = L'}';
    *out = L'\0';
    return kGuidChars + 1;
}

// Only the braced form: nothing in the system names a class by a program identifier.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (pclsid == nullptr)
        return E_INVALIDARG;
    if (lpsz == nullptr) {
        *pclsid = CLSID_NULL;
        return S_OK;
    }
    // ParseGuid fills Data4 before it has checked the end, so a local keeps *pclsid unchanged when
    // the string is malformed.
    GUID parsed;
    if (!ParseGuid(lpsz, parsed))
        return CO_E_CLASSSTRING;
    *pclsid = parsed;
    return S_OK;
}
