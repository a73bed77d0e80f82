// vacard status: the card's channel as its section shows it, without attaching as a reader.
#pragma once

#include "tools/card/CChannelSnapshot.h"
#include "tools/commands/CCommand.h"

#include <string>
#include <vector>

class CStatusCommand : public CCommand {
public:
    CStatusCommand();

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

    // The report's lines for a snapshot of the section named pszSection.
    static std::vector<std::wstring> Report(const std::wstring& section,
                                            const CChannelSnapshot& snapshot);

private:
    // One look: the lines to show, and whether the card had a stream.
    static bool Look(std::vector<std::wstring>* pLines);

    CommandSyntax m_syntax;
};
