// The process's standard output and error, written as the platform's terminals expect.
#include "tools/console/CConsole.h"

#include "tools/console/Text.h"

#include "platform/win32.h"

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

HANDLE ConsoleOf(std::FILE* pStream) {
    return GetStdHandle(pStream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

// GetConsoleMode fails for a pipe or a file, which is what tells them from a console.
bool IsConsole(std::FILE* pStream) {
    DWORD dwMode = 0;
    return GetConsoleMode(ConsoleOf(pStream), &dwMode) != FALSE;
}

size_t Columns(std::FILE* pStream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(ConsoleOf(pStream), &info)) {
        return 0;
    }
    // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool EnableRedraws(std::FILE* pStream) {
    HANDLE hOut = ConsoleOf(pStream);
    DWORD dwMode = 0;
    return GetConsoleMode(hOut, &dwMode) &&
           SetConsoleMode(hOut, dwMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
#else
bool IsConsole(std::FILE* pStream) {
    return isatty(fileno(pStream)) == 1;
}

size_t Columns(std::FILE* pStream) {
    winsize size{};
    return ioctl(fileno(pStream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool EnableRedraws(std::FILE*) {
    return true;
}
#endif

} // namespace

CConsole::CConsole() {
    UseForLines(stdout);
}

void CConsole::UseForLines(std::FILE* pStream) {
    m_pLines = pStream;
    m_bTerminal = IsConsole(pStream);
    m_bRedraws = m_bTerminal && EnableRedraws(pStream);
}

void CConsole::LeaveStandardOutputToData() {
    // Must come before the switch, so that the newline goes to the stream that shows the status
    // line.
    EndStatus();
    UseForLines(stderr);
}

void CConsole::Write(std::FILE* pStream, const std::wstring& text) {
#ifdef _WIN32
    // Asked for the stream at hand, since one of the two outputs can be redirected while the other
    // is still a console.
    if (IsConsole(pStream)) {
        DWORD dwWritten = 0;
        WriteConsoleW(ConsoleOf(pStream), text.c_str(), static_cast<DWORD>(text.size()), &dwWritten,
                      nullptr);
        return;
    }
#endif
    const std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), pStream);
    // Flushing at once shows a status line, which has no newline, and keeps lines and errors in
    // the order they were written.
    std::fflush(pStream);
}

// Moves off a status line still on show, so that the next text does not run into it.
void CConsole::EndStatus() {
    if (m_cchStatus > 0) {
        Write(m_pLines, L"\n");
        m_cchStatus = 0;
    }
}

void CConsole::Line(const std::wstring& text) {
    EndStatus();
    Write(m_pLines, text + L"\n");
}

void CConsole::Error(const std::wstring& text) {
    EndStatus();
    Write(stderr, text + L"\n");
}

size_t CConsole::StatusWidth() const {
    constexpr size_t kNarrowest = 20;
    const size_t columns = Columns(m_pLines);
    // One column stays free, so that a full line does not wrap: 120 columns give 119. An unknown
    // width (0) gives 79, and anything from 1 to 20 gives 19.
    return columns > kNarrowest ? columns - 1 : (columns == 0 ? 79 : kNarrowest - 1);
}

void CConsole::Status(const std::wstring& text) {
    if (!m_bTerminal) {
        return;
    }
    // Spaces over what is left of a longer line before.
    std::wstring line = L"\r" + text;
    // After a status of 30 characters, one of 22 gets 8 spaces to cover the rest.
    if (text.size() < m_cchStatus) {
        line.append(m_cchStatus - text.size(), L' ');
    }
    Write(m_pLines, line);
    // An empty status counts as 1, so that EndStatus still ends its line.
    m_cchStatus = text.size() > 0 ? text.size() : 1;
}

void CConsole::ClearScreen() {
    // No EndStatus here: the status line is wiped with the screen, or ended by the plain newline.
    m_cchStatus = 0;
    Write(m_pLines, m_bRedraws ? L"\x1b[H\x1b[2J" : L"\n");
}
