// Runs a Windows console program to its end, as a user's command would, and collects what it
// wrote to its standard output and standard error.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

namespace dv_test {

struct ProgramRun {
    bool bFinished = false; // false when it could not start or was ended at the time limit
    DWORD dwExitCode = 0;
    std::string output;
};

// The program is found as CreateProcess finds a command's first word. Arguments must not
// contain double quotes.
ProgramRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      DWORD dwTimeoutMs);

// The path under which Windows programs see a file of the host (Wine's drive Z: is its root).
std::wstring HostFileForWindows(const std::string& hostPath);

} // namespace dv_test
