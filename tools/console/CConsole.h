// The process's own standard output and error: the console's wide text on Windows, UTF-8
// anywhere else (pipes, files, Linux terminals). Lines go to standard output unless the command
// writes its data there.
#pragma once

#include "tools/console/COutput.h"

#include <cstdio>

class CConsole : public COutput {
public:
    CConsole();

    void Line(const std::wstring& text) override;
    void Error(const std::wstring& text) override;
    bool IsTerminal() const override { return m_bTerminal; }
    // Asked at every redraw, so that a resized terminal gets lines of its new width.
    size_t StatusWidth() const override;
    void Status(const std::wstring& text) override;
    void ClearScreen() override;
    void LeaveStandardOutputToData() override;

private:
    void UseForLines(std::FILE* pStream);
    void Write(std::FILE* pStream, const std::wstring& text);
    void EndStatus();

    std::FILE* m_pLines = nullptr; // where lines and the status line go
    bool m_bTerminal = false;
    bool m_bRedraws = false; // the terminal understands the sequences that clear it
    size_t m_cchStatus = 0;  // characters of the status line now shown
};
