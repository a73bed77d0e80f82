/*
 * Drives the child process line by line. Each line read on the way to a wanted text is kept in
 * m_lines, which Output joins, so lines passed over by Says are not searched again by a later
 * call.
 */
#include "tests/tools/VacardProcess.h"

#include <gtest/gtest.h>

namespace dv_test {

namespace {

constexpr DWORD kLineMs = 20000;
constexpr DWORD kExitMs = 60000;

} // namespace

VacardProcess::VacardProcess(const std::vector<std::wstring>& arguments, const std::string& program)
    : m_child(program, arguments, dv_test::ChildErrors::WithOutput) {
    EXPECT_TRUE(m_child.Started()) << program;
}

bool VacardProcess::Says(const std::string& text) {
    return SaysOneOf({text}) == 0;
}

int VacardProcess::SaysOneOf(const std::vector<std::string>& texts) {
    for (;;) {
        // The time allowed is for each line, not for the whole search; an empty result ends it.
        const std::string line = m_child.ReadLine(kLineMs);
        if (line.empty()) {
            return -1;
        }
        m_lines.push_back(line);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (line.find(texts[i]) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
    }
}

bool VacardProcess::Ended(DWORD milliseconds, long* pExitCode) {
    DWORD code = 0;
    if (!m_child.Wait(milliseconds, &code)) {
        return false;
    }
    *pExitCode = static_cast<long>(code);
    return true;
}

long VacardProcess::Finish() {
    // Reads on until no line comes, before waiting, as a child with unread output may block.
    while (Says("\n")) {
    }
    DWORD code = 0;
    return m_child.Wait(kExitMs, &code) ? static_cast<long>(code) : -1;
}

bool VacardProcess::Feed(const std::vector<BYTE>& bytes) {
    const bool bWritten = m_child.WriteBytes(std::string(bytes.begin(), bytes.end()));
    // Closed even after a failed write, so the child still sees its input end.
    m_child.CloseInput();
    return bWritten;
}

std::string VacardProcess::Output() const {
    std::string text;
    for (const std::string& line : m_lines) {
        text += line + "\n";
    }
    return text;
}

} // namespace dv_test
