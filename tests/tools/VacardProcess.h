// vacard run in a process of its own, as a user's command: the test reads its lines, of its
// output and its errors, as they come and waits for its end.
#pragma once

#include "tests/support/ChildProcess.h"

#include <string>
#include <vector>

namespace dv_test {

class VacardProcess {
public:
    // program: the vacard executable beside the test's own, without ".exe"; a relative path
    // names one in a folder there.
    explicit VacardProcess(const std::vector<std::wstring>& arguments,
                           const std::string& program = "vacard");

    // Reads lines until one holds text; false when none did in time.
    bool Says(const std::string& text);
    // The same for the first of several texts: which one, or -1.
    int SaysOneOf(const std::vector<std::string>& texts);
    // The exit code, once the process has ended in time (-1 otherwise); the rest of its lines
    // are kept.
    long Finish();
    // Every line read so far.
    std::string Output() const;
    // Gives the process these bytes on its standard input, then its end.
    bool Feed(const std::vector<BYTE>& bytes);
    // Ends the process at once, as a crash would.
    void Kill() { m_child.Kill(); }
    // Holds the process where it is, and lets it go on.
    bool Suspend() { return m_child.Suspend(); }
    bool Resume() { return m_child.Resume(); }
    // A line on the process's standard input, for a program that takes commands there.
    bool Tell(const std::string& line) { return m_child.WriteLine(line); }
    // True with the exit code once the process has ended within the time; its lines are kept.
    bool Ended(DWORD milliseconds, long* pExitCode);

private:
    ChildProcess m_child;
    std::vector<std::string> m_lines;
};

} // namespace dv_test
