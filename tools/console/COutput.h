// Where a command's words go: lines on standard output, errors on standard error, and on a
// terminal one status line redrawn in place (the meters) and whole-screen redraws (watching).
#pragma once

#include <string>

class COutput {
public:
    virtual ~COutput() = default;

    virtual void Line(const std::wstring& text) = 0;
    virtual void Error(const std::wstring& text) = 0;
    // Whether standard output is a terminal, where the status line and redraws make sense.
    virtual bool IsTerminal() const = 0;
    // The longest status line that does not wrap: the terminal's width less the last column.
    virtual size_t StatusWidth() const { return 79; }
    // Replaces the status line; the next Line starts below it.
    virtual void Status(const std::wstring& text) = 0;
    // Starts a fresh screen for the next lines.
    virtual void ClearScreen() = 0;
    // The command's data goes to standard output: from now on its lines and status line go to
    // standard error, as progress goes beside audio written to a pipe.
    virtual void LeaveStandardOutputToData() {}
};
