// What a process holds of the system, for tests that check it stays flat over a long run: its
// resident memory and its open handles (natively its open file descriptors, which every named
// object and every mapping of the stand-in holds; on Windows its handles).
#pragma once

#include <string>

namespace dv_test {

struct ProcessFigures {
    long long cbResident = -1; // bytes; -1 when it cannot be read
    long cHandles = -1;        // -1 when it cannot be read
};

ProcessFigures CurrentProcessFigures();

// "<resident bytes> <handles>", and back; false for a line that is not one.
std::string FormatFigures(const ProcessFigures& figures);
bool ParseFigures(const std::string& text, ProcessFigures* pFigures);

} // namespace dv_test
