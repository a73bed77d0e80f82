// vacard register and vacard unregister: the card's module entry points, as regsvr32 calls them.
#pragma once

#include "tools/CCommand.h"

class CRegisterCommand : public CCommand {
public:
    explicit CRegisterCommand(bool bRegister);

    const CommandSpec& Spec() const override { return m_spec; }
    int Run(const CArguments& args, COutput& out) override;

private:
    void ReportRegistered(const std::wstring& module, COutput& out) const;

    const bool m_bRegister;
    CommandSpec m_spec;
};
