// One of vacard's commands: what it takes, and running it.
#pragma once

#include "tools/commands/CArguments.h"
#include "tools/console/COutput.h"

// The program's exit codes.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1; // the command could not do its work; the message says why
constexpr int EXIT_USAGE = 2;  // the command line was wrong

class CCommand {
public:
    virtual ~CCommand() = default;

    virtual const CommandSyntax& Syntax() const = 0;
    // Runs with arguments that fit the syntax; the exit code.
    virtual int Run(const CArguments& args, COutput& out) = 0;
};
