#include "convert/Printf.h"

#include <cstdarg>
#include <cwchar>

std::wstring Printf(const wchar_t* format, ...) {
    wchar_t text[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(text, sizeof text / sizeof text[0], format, args);
    va_end(args);
    if (written < 0) {
        text[sizeof text / sizeof text[0] - 1] = L'\0';
    }
    return text;
}
