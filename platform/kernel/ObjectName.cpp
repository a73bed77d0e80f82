#include "ObjectName.h"

#include "platform/objectnamespace.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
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

constexpr std::size_t MAX_NAMESPACE = 32;

// Characters kept as they are, at most 32: encoded names hold no '.', so "<namespace>." cannot
// meet a name, and the name space cannot change the POSIX name's shape.
bool IsUsableNamespace(const char* space) {
    const std::size_t length = std::strlen(space);
    if (length > MAX_NAMESPACE)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!KeptAsIs(static_cast<unsigned char>(space[i])))
            return false;
    return true;
}

// A program that never checked the variable learns why its objects fail, once.
void TellOfUnusableNamespace(const char* space) {
    static std::once_flag told;
    std::call_once(told, [space] {
        std::fprintf(stderr,
                     OBJECT_NAMESPACE_VARIABLE "=%s names no object (" OBJECT_NAMESPACE_RULE
                                               "): every named object fails\n",
                     space);
    });
}

// DRAVENHOLT_NAMESPACE, when set, puts every name into a namespace of its own, so that test
// runs of several build trees on one machine never meet each other's objects.
bool AppendNamespace(std::string* posix) {
    const char* space = std::getenv(OBJECT_NAMESPACE_VARIABLE);
    if (!space || !*space)
        return true;
    if (!IsUsableNamespace(space)) {
        TellOfUnusableNamespace(space);
        return false;
    }
    *posix += space;
    posix->push_back('.');
    return true;
}

} // namespace

std::string PosixObjectName(LPCWSTR name) {
    std::string posix = "/dv-" + std::to_string(geteuid()) + "-";
    if (!AppendNamespace(&posix)) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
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

const char* UnusableObjectNamespace() {
    const char* space = std::getenv(OBJECT_NAMESPACE_VARIABLE);
    return space && *space && !dv_kernel::IsUsableNamespace(space) ? space : nullptr;
}
