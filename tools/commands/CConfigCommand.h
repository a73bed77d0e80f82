// vacard config: shows and sets what the card does while nothing plays into it, for this user
// or (with --machine) as the machine's default.
#pragma once

#include "tools/commands/CCommand.h"

#include "platform/win32.h"

class CConfigCommand : public CCommand {
public:
    CConfigCommand();

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

private:
    // Writes the options given; false with the problem told.
    bool Write(const CArguments& args, HKEY hRoot, COutput& out);
    void Show(COutput& out);

    CommandSyntax m_syntax;
};
