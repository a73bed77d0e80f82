// vacard's command line: picks the command, parses its arguments, answers --help and usage
// errors, and runs it.
#pragma once

#include "tools/commands/CCommand.h"

#include <memory>
#include <string>
#include <vector>

class CVacardTool {
public:
    CVacardTool();

    // The words after the program's name; the exit code.
    int Run(const std::vector<std::wstring>& words, COutput& out);

    std::wstring Usage() const;

private:
    CCommand* Find(const std::wstring& name) const;

    std::vector<std::unique_ptr<CCommand>> m_commands;
};
