// Helper process of the runtime tests: registers filters through the filter mapper and reports
// success through its exit code, so that tests can run it in several processes at once.
#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring Widen(const char* text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    }
    return wide;
}

// register-filters <category> <tag> <count>: enters <tag>-0 ... <tag>-<count - 1> into the
// category, each as its own instance.
int RegisterFilters(const std::wstring& categoryText, const std::wstring& tag, int count) {
    CLSID category;
    if (FAILED(CLSIDFromString(categoryText.c_str(), &category))) {
        return 2;
    }
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)))) {
        return 3;
    }
    const REGPINTYPES audio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL};
    const REGFILTERPINS2 pin = {REG_PINFLAG_B_OUTPUT, 1, 1, &audio, 0, nullptr, nullptr};
    REGFILTER2 record = {};
    record.dwVersion = 2;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins2 = 1;
    record.rgPins2 = &pin;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = tag + L"-" + std::to_wstring(i);
        if (FAILED(mapper->RegisterFilter(CLSID_FilterGraph, name.c_str(), nullptr, &category,
                                          name.c_str(), &record))) {
            ++failures;
        }
    }
    mapper->Release();
    return failures == 0 ? 0 : 4;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "register-filters") != 0) {
        return 1;
    }
    if (FAILED(CoInitialize(nullptr))) {
        return 5;
    }
    int result = RegisterFilters(Widen(argv[2]), Widen(argv[3]), std::atoi(argv[4]));
    CoUninitialize();
    return result;
}
