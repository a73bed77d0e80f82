// vacard devices: the audio capture devices the system lists, the card's own marked.
#pragma once

#include "tools/commands/CCommand.h"

class CDevicesCommand : public CCommand {
public:
    CDevicesCommand();

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

private:
    CommandSyntax m_syntax;
};
