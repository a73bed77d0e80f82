/*
 * Reads the current process's resident memory and handle count, from Win32 calls on Windows and
 * from /proc elsewhere, and converts the pair to text and back. A figure whose source cannot be
 * read keeps the struct's initial -1. FormatFigures and ParseFigures have to agree on the order,
 * memory first.
 */
#include "tests/support/ProcessFigures.h"

#include "platform/win32.h"

#include <sstream>

#ifdef _WIN32
#include <psapi.h>
#else
#include <dirent.h>
#include <fstream>
#endif

namespace dv_test {

#ifdef _WIN32

namespace {

// Wine answers GetProcessHandleCount with 0: there the handles are counted one by one. Handle
// values are multiples of 4 given out from the lowest free one.
constexpr UINT_PTR HANDLE_VALUES_LOOKED_AT = 4 * 8192;

long CountHandlesOneByOne() {
    long cHandles = 0;
    // Looks at 4, 8 and so on up to 32764, which is 8191 values; a handle above that is not
    // counted.
    for (UINT_PTR value = 4; value < HANDLE_VALUES_LOOKED_AT; value += 4) {
        DWORD dwFlags = 0;
        // The call fails for a value that is no open handle, so its success is the test and the
        // flags are ignored.
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &dwFlags)) {
            ++cHandles;
        }
    }
    return cHandles;
}

} // namespace

ProcessFigures CurrentProcessFigures() {
    ProcessFigures figures;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        figures.cbResident = static_cast<long long>(counters.WorkingSetSize);
    }
    DWORD cHandles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &cHandles)) {
        figures.cHandles = cHandles > 0 ? static_cast<long>(cHandles) : CountHandlesOneByOne();
    }
    return figures;
}

#else

ProcessFigures CurrentProcessFigures() {
    ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // For "VmRSS: 1234 kB" the label's six characters are dropped, stoll skips the blanks
            // and stops at the unit, and 1234 * 1024 gives 1263616 bytes.
            figures.cbResident = std::stoll(line.substr(6)) * 1024;
        }
    }
    if (DIR* pDir = opendir("/proc/self/fd")) {
        long cEntries = 0;
        while (const dirent* pEntry = readdir(pDir)) {
            // Leaves out "." and ".."; descriptors are listed by number.
            if (pEntry->d_name[0] != '.') {
                ++cEntries;
            }
        }
        closedir(pDir);
        figures.cHandles = cEntries - 1; // not the descriptor of the listing itself
    }
    return figures;
}

#endif

std::string FormatFigures(const ProcessFigures& figures) {
    return std::to_string(figures.cbResident) + " " + std::to_string(figures.cHandles);
}

bool ParseFigures(const std::string& text, ProcessFigures* pFigures) {
    std::istringstream in(text);
    ProcessFigures figures;
    // Read into a local first, so the caller's figures stay as they were when either number is
    // missing.
    if (!(in >> figures.cbResident >> figures.cHandles)) {
        return false;
    }
    *pFigures = figures;
    return true;
}

} // namespace dv_test
