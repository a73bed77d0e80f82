/*
 * Starts a child process with its standard output and standard error joined in one pipe, and
 * gathers the bytes until the process ends or the time limit passes. RunProgram builds the quoted
 * command line, then alternates between emptying the pipe and a short wait on the process, so that
 * a child writing more than the pipe holds can go on. A result with bFinished false still carries
 * the output gathered up to then. HostFileForWindows turns a host path into one that such a
 * command can name.
 */
#include "tests/module/ConsoleProgram.h"

#include <algorithm>

namespace dv_test {

namespace {

// Quoting keeps a word with spaces whole: program a b.exe with argument /s becomes "a b.exe" "/s".
std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        line += L" \"" + argument + L"\"";
    }
    return line;
}

// Takes what the pipe holds without waiting, so that a child which keeps the pipe open through
// a process of its own never blocks us.
void Drain(HANDLE hPipe, std::string* pOutput) {
    DWORD cbAvailable = 0;
    while (PeekNamedPipe(hPipe, nullptr, 0, nullptr, &cbAvailable, nullptr) && cbAvailable > 0) {
        char chunk[4096];
        DWORD cbRead = 0;
        // With 5000 bytes waiting, the first pass reads 4096 and the next the remaining 904.
        const DWORD cbWanted = std::min<DWORD>(cbAvailable, sizeof(chunk));
        if (!ReadFile(hPipe, chunk, cbWanted, &cbRead, nullptr) || cbRead == 0) {
            return;
        }
        pOutput->append(chunk, cbRead);
    }
}

} // namespace

ProgramRun RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      DWORD dwTimeoutMs) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (!CreatePipe(&hRead, &hWrite, &inheritable, 0)) {
        return run;
    }
    // CreatePipe made both ends inheritable, but the child needs the write end alone.
    SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    // Programs that watch their console for keys get no input at all.
    HANDLE hInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hInput;
    startup.hStdOutput = hWrite;
    startup.hStdError = hWrite;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = CommandLine(program, arguments);
    // CreateProcessW may write into the command line, so it gets the local string's own buffer.
    const BOOL bStarted = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                         nullptr, nullptr, &startup, &process);
    CloseHandle(hWrite);
    if (hInput != INVALID_HANDLE_VALUE) {
        CloseHandle(hInput);
    }
    if (bStarted) {
        const DWORD dwStarted = GetTickCount();
        for (;;) {
            Drain(hRead, &run.output);
            if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
                // Takes what the child wrote between the last drain and its exit, which would
                // otherwise be lost.
                Drain(hRead, &run.output);
                run.bFinished = GetExitCodeProcess(process.hProcess, &run.dwExitCode) != FALSE;
                break;
            }
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 is 32 ms.
            if (GetTickCount() - dwStarted >= dwTimeoutMs) {
                TerminateProcess(process.hProcess, 1);
                // TerminateProcess only begins the ending, so this gives it up to five seconds to
                // complete.
                WaitForSingleObject(process.hProcess, 5000);
                break;
            }
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(hRead);
    return run;
}

std::wstring HostFileForWindows(const std::string& hostPath) {
    std::wstring path = L"Z:" + std::wstring(hostPath.begin(), hostPath.end());
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

} // namespace dv_test
