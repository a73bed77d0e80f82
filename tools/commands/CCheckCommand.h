// vacard check: whether a recording holds the tone that was played, in its format, at its
// frequency and without a gap.
#pragma once

#include "tools/commands/CCommand.h"

class CCheckCommand : public CCommand {
public:
    CCheckCommand();

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

private:
    CommandSyntax m_syntax;
};
