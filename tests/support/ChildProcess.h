// A helper executable started by a test, lying next to the test's own executable (".exe"
// appended on Windows; there a path with a drive letter names a program anywhere). The child
// reports progress as lines on its standard output, which the parent reads with a time limit, and
// may take commands as lines on its standard input; the destructor kills a child still running.
#pragma once

#include "platform/win32.h"

#include <memory>
#include <string>
#include <vector>

namespace dv_test {

class ChildProcess {
public:
    // With bErrorsToo the child's standard error comes through the same pipe as its output.
    ChildProcess(const std::string& helper, const std::vector<std::wstring>& arguments,
                 bool bErrorsToo = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // The child's next line of output without its line end; empty when none came in time or
    // the child closed its output.
    std::string ReadLine(DWORD milliseconds);
    // Writes one line to the child's standard input; false once the child has gone.
    bool WriteLine(const std::string& line);
    // True with the exit code once the child has ended within the time.
    bool Wait(DWORD milliseconds, DWORD* exitCode);
    // Ends the child at once (SIGKILL, TerminateProcess) and waits for it to be gone.
    void Kill();

    class Impl;

private:
    void StartReading();

    std::unique_ptr<Impl> m_impl;
};

// For the child: writes one line to standard output and flushes it.
void Report(const std::string& line);

} // namespace dv_test
