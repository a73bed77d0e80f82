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

// Where the child's standard error goes.
enum class ChildErrors {
    Shared,     // the test's own standard error
    WithOutput, // the same pipe as its output
    Apart,      // a pipe of its own, read with ReadErrorLine
};

class ChildProcess {
public:
    ChildProcess(const std::string& helper, const std::vector<std::wstring>& arguments,
                 ChildErrors errors = ChildErrors::Shared);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // The child's next line of output without its line end; empty when none came in time or
    // the child closed its output.
    std::string ReadLine(DWORD milliseconds);
    // The same of the child's standard error, when it is read apart.
    std::string ReadErrorLine(DWORD milliseconds);
    // All the output not read yet, once the child has closed it within the time; false, with
    // what came so far, otherwise.
    bool ReadToEnd(DWORD milliseconds, std::string* pOutput);
    // Writes one line to the child's standard input; false once the child has gone.
    bool WriteLine(const std::string& line);
    // Writes bytes as they are to the child's standard input.
    bool WriteBytes(const std::string& bytes);
    // Closes the child's standard input: it reads its end.
    void CloseInput();
    // True with the exit code once the child has ended within the time.
    bool Wait(DWORD milliseconds, DWORD* exitCode);
    // Ends the child at once (SIGKILL, TerminateProcess) and waits for it to be gone.
    void Kill();
    // Holds every thread of the child where it is (SIGSTOP; on Windows each thread suspended),
    // as a debugger or an overloaded machine does, until Resume lets it go on. False when the
    // child could not be held or let go.
    bool Suspend();
    bool Resume();

    class Impl;

private:
    void StartReading();

    std::unique_ptr<Impl> m_impl;
};

// For the child: writes one line to standard output and flushes it.
void Report(const std::string& line);

} // namespace dv_test
