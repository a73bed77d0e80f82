// vacard register and vacard unregister: the card's module entry points, as regsvr32 calls them.
#pragma once

#include "tools/commands/CCommand.h"

class CRegisterCommand : public CCommand {
public:
    explicit CRegisterCommand(bool bRegister);

    const CommandSyntax& Syntax() const override { return m_syntax; }
    int Run(const CArguments& args, COutput& out) override;

private:
    void ReportRegistered(const std::wstring& module, COutput& out) const;

    const bool m_bRegister;
    CommandSyntax m_syntax;
};
