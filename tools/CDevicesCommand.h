// vacard devices: the audio capture devices the system lists, the card's own marked.
#pragma once

#include "tools/CCommand.h"

class CDevicesCommand : public CCommand {
public:
    CDevicesCommand();

    const CommandSpec& Spec() const override { return m_spec; }
    int Run(const CArguments& args, COutput& out) override;

private:
    CommandSpec m_spec;
};
