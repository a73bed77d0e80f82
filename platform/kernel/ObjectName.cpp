#include "ObjectName.h"

#include <climits>
#include <cwchar>
#include <unistd.h>

namespace dv_kernel {
namespace {

bool KeptAsIs(WCHAR c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'_';
}

bool IsScalarValue(WCHAR c) {
    const auto value = static_cast<std::uint32_t>(c);
    return value < 0xD800 || (value > 0xDFFF && value <= 0x10FFFF);
}

void AppendEscaped(WCHAR c, std::string* out) {
    char utf8[8];
    const WCHAR one[1] = {c};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, one, 1, utf8, sizeof(utf8), nullptr, nullptr);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        out->push_back('%');
        out->push_back(hex[byte >> 4]);
        out->push_back(hex[byte & 0x0F]);
    }
}

// The namespace a name's prefix chooses: "Local\" is the default one, "Global\" another.
// Both are the one user's here.
LPCWSTR SplitNamespace(LPCWSTR name, std::string* posix) {
    if (std::wcsncmp(name, L"Global\\", 7) == 0) {
        *posix += "global-"; // encoded names hold no '-', so this cannot meet a local name
        return name + 7;
    }
    if (std::wcsncmp(name, L"Local\\", 6) == 0)
        return name + 6;
    return name;
}

} // namespace

std::string PosixObjectName(LPCWSTR name) {
    std::string posix = "/dv-" + std::to_string(geteuid()) + "-";
    LPCWSTR c = SplitNamespace(name, &posix);
    if (!*c) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    for (; *c; ++c) {
        if (!IsScalarValue(*c)) {
            SetLastError(ERROR_INVALID_NAME);
            return {};
        }
        // Any other backslash names a directory of objects, and there are none.
        if (*c == L'\\') {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return {};
        }
        if (KeptAsIs(*c))
            posix.push_back(static_cast<char>(*c));
        else
            AppendEscaped(*c, &posix);
    }
    // The name after the leading '/' is one file name in the shared-memory directory.
    if (posix.size() - 1 > NAME_MAX) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    return posix;
}

} // namespace dv_kernel
